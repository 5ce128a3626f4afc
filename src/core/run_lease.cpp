/*
 * Lets one run at a time hold each flow, through a lease row per flow in the ERP database. Acquire
 * calls TryTake for each flow in order until the flow is taken or the shared deadline passes;
 * between tries it polls, or wakes early on releases made in this process. TryTake tries a
 * conditional update first, reads the row only to report who holds it, and inserts the row when
 * the flow has none. Once all leases are held, a Renewer thread pushes their expiry forward, and
 * Release stops that thread before clearing the rows. A random token per RunLease guards every
 * renewal and release, so a run never clears a lease that another run has since taken.
 */
#include "core/run_lease.h"

#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "ops/server_log.h"

namespace vel::core {

namespace {

using Clock = std::chrono::steady_clock;

// A free row, or one whose lease has expired, is taken; a held one is left alone. On Oracle a
// second server's update of the same row waits for the first's commit and then matches nothing.
const SqlText kTake{R"sql(UPDATE ARVEN_MAT.VELTRANO_RUN_LEASE
SET HOLDER = :HOLDER, TOKEN = :TOKEN, TAKEN_AT = :AGORA, EXPIRES_AT = :EXPIRA
WHERE FLOW = :FLOW
AND (TOKEN IS NULL OR EXPIRES_AT IS NULL OR EXPIRES_AT < :AGORA))sql"};

// Runs only after the take matched no row. It tells a held row apart from a flow that has no row
// yet, and supplies holder and start time for the blocker report.
const SqlText kRead{R"sql(SELECT HOLDER, TAKEN_AT
FROM ARVEN_MAT.VELTRANO_RUN_LEASE
WHERE FLOW = :FLOW)sql"};

// The first run of a flow on this ERP makes its row.
const SqlText kInsert{R"sql(INSERT INTO ARVEN_MAT.VELTRANO_RUN_LEASE (FLOW, HOLDER, TOKEN, TAKEN_AT, EXPIRES_AT)
VALUES (:FLOW, :HOLDER, :TOKEN, :AGORA, :EXPIRA))sql"};

// Matches only while this run's token is still on the row, so a lease that expired and was then
// taken by another run is left alone. HOLDER and TAKEN_AT stay as they were.
const SqlText kRelease{R"sql(UPDATE ARVEN_MAT.VELTRANO_RUN_LEASE
SET TOKEN = NULL, EXPIRES_AT = NULL
WHERE FLOW = :FLOW
AND TOKEN = :TOKEN)sql"};

// Uses the same token guard: zero rows affected means this run no longer holds the lease.
const SqlText kRenew{R"sql(UPDATE ARVEN_MAT.VELTRANO_RUN_LEASE
SET EXPIRES_AT = :EXPIRA
WHERE FLOW = :FLOW
AND TOKEN = :TOKEN)sql"};

// An embedded ERP made by an older build has no lease table yet: the server makes its own table.
const SqlText kCreateTable{R"sql(CREATE TABLE ARVEN_MAT.VELTRANO_RUN_LEASE (
FLOW VARCHAR2(60) NOT NULL,
HOLDER VARCHAR2(200),
TOKEN VARCHAR2(64),
TAKEN_AT DATE,
EXPIRES_AT DATE,
PRIMARY KEY (FLOW)))sql"};

// Expiry times come from the database server's clock, so every server compares them against the
// same clock.
const SqlText kServerTime{R"sql(SELECT SYSDATE FROM DUAL)sql"};

// Waiters of this process are woken when a lease is released here, instead of at their next
// poll; leases released by another server are seen at the next poll.
std::mutex gReleasedMutex;
std::condition_variable gReleased;
// Bounds each wait, so leases freed by other servers, which send no notification here, are retried
// four times a second.
constexpr auto kPoll = std::chrono::milliseconds(250);

// Used by the Renewer, which works on its own connection rather than the module's. It accepts a
// native date or ISO text, whichever the backend returns, and throws when neither gives a time.
db::DateTime serverNow(db::Database& cnx) {
    auto st = cnx.prepare(kServerTime.text);
    st->execute();
    std::optional<db::DateTime> d;
    if (st->next()) {
        const db::Value v = st->column(0);
        d = v.kind() == db::Value::Kind::Date ? std::optional(v.asDate()) : db::DateTime::parseIso(v.asText());
    }
    st->close();
    if (!d) throw db::DatabaseError("the database server's time could not be read");
    return *d;
}

db::DateTime plusSeconds(const db::DateTime& t, int seconds) {
    // Serial dates count days, so 120 seconds add 120/86400 ≈ 0.00139 day. Integer division would
    // turn any lease shorter than a day into zero.
    return db::DateTime::fromSerial(t.serial() + seconds / 86400.0);
}

std::string brazilian(const db::DateTime& d) {
    char buf[32];
    // Gives dd/mm/yyyy hh:mm:ss for LeaseBlocker::since.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute, d.second);
    return buf;
}

std::string newToken() {
    unsigned char raw[16];
    // 16 random bytes become 32 hex characters, within the 64 that the TOKEN column holds.
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

// Needs the lease table's name as well as the not-found text of SQLite or Oracle, so a missing
// table of any other name is rethrown.
bool missingTable(const std::exception& e) {
    const std::string what = e.what();
    return what.find("VELTRANO_RUN_LEASE") != std::string::npos &&
           (what.find("no such table") != std::string::npos || what.find("ORA-00942") != std::string::npos);
}

// Matches the unique-violation texts of Oracle and SQLite, which appear when two servers insert
// the first row of a flow at the same moment.
bool duplicateKey(const std::exception& e) {
    const std::string what = e.what();
    return what.find("ORA-00001") != std::string::npos || what.find("UNIQUE constraint") != std::string::npos;
}

}  // namespace

const std::string& LeaseHolderName() {
    static const std::string name = [] {
        char host[256] = {0};
        // The buffer starts zeroed and one byte less is passed, so a truncated name still ends in
        // zero. If the call fails, the literal "host" is used, giving e.g. host:4242.
        if (gethostname(host, sizeof host - 1) != 0) std::snprintf(host, sizeof host, "%s", "host");
        return std::string(host) + ":" + std::to_string(getpid());
    }();
    return name;
}

// Renews the leases of one run on a connection of its own while the run goes, so a long run
// (a large batch, a slow peer) keeps its leases however long one statement or call of the run
// takes.
struct RunLease::Renewer {
    Renewer(TSMVeltrano& m, std::vector<std::string> flows, std::string token)
        : module(m), flows(std::move(flows)), token(std::move(token)) {
        // The thread starts in the constructor body, after every member it reads has been
        // initialised.
        thread = std::thread([this] { Run(); });
    }
    ~Renewer() {
        {
            // Setting stop under the mutex before notifying means Run cannot miss the wake-up
            // between testing stop and waiting. join then waits out any renewal still running.
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }

    void Run() {
        // The lease lasts at least 3 seconds, so the interval, a third of it, is at least 1
        // second. With the default 120 seconds, renewal comes every 40.
        const int leaseSeconds = std::max(3, module.Settings().runLeaseSeconds);
        const auto every = std::chrono::seconds(std::max(1, leaseSeconds / 3));
        std::unique_lock lock(mutex);
        auto next = Clock::now() + every;
        while (!stop) {
            // Returns true only when stop was set. On a timeout the mutex is dropped during Renew,
            // so the destructor can set stop without waiting on the database.
            if (!wake.wait_until(lock, next, [this] { return stop; })) {
                lock.unlock();
                const bool ok = Renew(leaseSeconds);
                lock.lock();
                // A failed renewal is tried again soon: the lease still has two thirds of its time.
                next = Clock::now() + (ok ? every : std::chrono::seconds(1));
            }
        }
    }

    // Opens its connection on first use. It moves every flow's expiry to server time plus the
    // lease length, under this run's token. A flow whose row no longer matches is logged, but the
    // call still returns true, so the normal pace continues.
    bool Renew(int leaseSeconds) {
        try {
            if (!cnx) cnx = module.OpenOwnConnection();
            const db::DateTime expires = plusSeconds(serverNow(*cnx), leaseSeconds);
            auto st = cnx->prepare(kRenew.text);
            for (const auto& flow : flows) {
                st->bind("EXPIRA", db::Value::date(expires));
                st->bind("FLOW", db::Value::text(flow));
                st->bind("TOKEN", db::Value::text(token));
                st->execute();
                if (st->rowsAffected() == 0)
                    ops::serverLog(ops::LogLevel::Error, "lease",
                                   "the run lease of " + flow + " expired before it was renewed and is no longer held by this run");
            }
            return true;
        } catch (const std::exception& e) {
            ops::serverLog(ops::LogLevel::Warn, "lease", "renewing the run lease failed, tried again shortly: " +
                                                              ops::logText(e.what()));
            // Dropping the connection makes the next attempt open a fresh one instead of reusing
            // one that may be broken.
            cnx.reset();
            return false;
        }
    }

    TSMVeltrano& module;
    const std::vector<std::string> flows;
    const std::string token;
    std::unique_ptr<db::Database> cnx;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

// Each RunLease gets its own token, so two RunLease objects in one process are distinct holders
// even though they share the holder name.
RunLease::RunLease(TSMVeltrano& m, std::vector<std::string> flows) : m_(m), flows_(std::move(flows)), token_(newToken()) {}

RunLease::~RunLease() {
    try {
        Release();
    } catch (const std::exception& e) {
        ops::serverLog(ops::LogLevel::Error, "lease", ops::logText(e.what()));
    }
}

// Works in a short transaction on the module's connection, committed or rolled back before it
// returns, so other servers see the row before the run does any work. Expiry is server time plus
// at least 3 seconds.
RunLease::Try RunLease::TryTake(const std::string& flow) {
    db::Database& cnx = m_.CNX_Veltrano();
    db::DateTime now, expires;
    // The take and the insert use the same five parameter names. The lambda captures now and
    // expires by reference, so it must run after they are set.
    auto bindAll = [&](db::Statement& st) {
        st.bind("FLOW", db::Value::text(flow));
        st.bind("HOLDER", db::Value::text(LeaseHolderName()));
        st.bind("TOKEN", db::Value::text(token_));
        st.bind("AGORA", db::Value::date(now));
        st.bind("EXPIRA", db::Value::date(expires));
    };
    try {
        now = m_.ServerNow();
        expires = plusSeconds(now, std::max(3, m_.Settings().runLeaseSeconds));
        cnx.begin();
        db::Statement& take = m_.Prepared(kTake);
        bindAll(take);
        take.execute();
        // One row means the row existed and was free or expired. Zero means the row is held or
        // there is no row at all, which the read tells apart.
        if (take.rowsAffected() == 1) {
            cnx.commit();
            return Try::Taken;
        }
        db::Statement& read = m_.Prepared(kRead);
        read.bind("FLOW", db::Value::text(flow));
        read.execute();
        if (read.next()) {
            const db::Value since = read.column(1);
            blocker_ = {flow, read.column(0).asText(),
                        since.kind() == db::Value::Kind::Date ? brazilian(since.asDate()) : since.asText()};
            read.close();
            cnx.commit();
            return Try::Held;
        }
        read.close();
        db::Statement& insert = m_.Prepared(kInsert);
        bindAll(insert);
        try {
            insert.execute();
        } catch (const db::DatabaseError& e) {
            // Another server made the row at the same moment: it holds the lease now.
            if (!duplicateKey(e)) throw;
            cnx.rollback();
            // The row is not read again, so the holder text is fixed and since is this attempt's
            // server time.
            blocker_ = {flow, "outro servidor", brazilian(now)};
            return Try::Held;
        }
        cnx.commit();
        return Try::Taken;
    } catch (const db::DatabaseBusy& e) {
        // A busy ERP counts as held rather than as an error, so Acquire keeps retrying until its
        // deadline. The blocker carries the busy message in place of a holder.
        if (cnx.inTransaction()) cnx.rollback();
        blocker_ = {flow, std::string("(não verificado: ERP ocupado: ") + e.what() + ")", ""};
        return Try::Held;
    } catch (const db::DatabaseError& e) {
        if (cnx.inTransaction()) cnx.rollback();
        if (!missingTable(e)) throw;
        // Only SQLite gets the table made here. Any other backend must already have it, so the
        // error is rethrown with directions.
        if (cnx.backendName() != "sqlite")
            throw db::DatabaseError(
                "the run lease table ARVEN_MAT.VELTRANO_RUN_LEASE does not exist in the ERP: create it with the DDL in "
                "the README (\"Runs that overlap\") (" + std::string(e.what()) + ")");
        cnx.exec(kCreateTable.text);
        // Once the table exists, the retry no longer takes this path.
        return TryTake(flow);
    } catch (...) {
        if (cnx.inTransaction()) cnx.rollback();
        throw;
    }
}

bool RunLease::Acquire() {
    // One deadline covers every flow: with 60 seconds and two flows, the second flow gets whatever
    // time the first left. A negative setting counts as 0, which means one attempt per flow.
    const auto deadline = Clock::now() + std::chrono::seconds(std::max(0, m_.Settings().runWaitSeconds));
    for (const auto& flow : flows_) {
        for (;;) {
            if (TryTake(flow) == Try::Taken) {
                held_.push_back(flow);
                break;
            }
            const auto now = Clock::now();
            if (now >= deadline) {
                // Leases already taken for earlier flows are given back, so a failed Acquire holds
                // none, and blocker_ keeps the last refusal.
                Release();
                return false;
            }
            std::unique_lock lock(gReleasedMutex);
            // Ends early on a Release in this process, or after 250 ms to catch releases by other
            // servers. A spurious wake-up only costs one extra try.
            gReleased.wait_until(lock, std::min(deadline, now + kPoll));
        }
    }
    // The renewer starts only once every lease is taken, and gets its own copy of the held list.
    if (!held_.empty()) renewer_ = std::make_unique<Renewer>(m_, held_, token_);
    return true;
}

void RunLease::Release() {
    // The renewer stops first, so it cannot extend a lease while the rows are being cleared. This
    // also happens when nothing is held.
    renewer_.reset();
    if (held_.empty()) return;
    db::Database& cnx = m_.CNX_Veltrano();
    // Whatever a failed run left uncommitted is not part of the release.
    if (cnx.inTransaction()) cnx.rollback();
    cnx.releaseCursors();
    std::string failed;
    for (const auto& flow : held_) {
        for (int attempt = 1;; ++attempt) {
            try {
                db::Statement& release = m_.Prepared(kRelease);
                release.bind("FLOW", db::Value::text(flow));
                release.bind("TOKEN", db::Value::text(token_));
                release.execute();
                break;
            } catch (const db::DatabaseError& e) {
                // A busy database is retried up to three attempts per flow. Any other error, or a
                // third busy one, is recorded, and the loop moves on to the next flow.
                if (attempt < 3 && dynamic_cast<const db::DatabaseBusy*>(&e)) continue;
                failed += (failed.empty() ? "" : ", ") + flow + " (" + e.what() + ")";
                break;
            }
        }
    }
    // Cleared even when some releases failed, so the destructor's later Release does nothing, and
    // the failed rows expire by themselves.
    held_.clear();
    // Wakes every waiter in this process, whatever flow it waits for; each one simply tries again.
    gReleased.notify_all();
    if (!failed.empty())
        ops::serverLog(ops::LogLevel::Error, "lease",
                       ops::logText("a run lease could not be released and will expire by itself: " + failed, 600));
}

}  // namespace vel::core
