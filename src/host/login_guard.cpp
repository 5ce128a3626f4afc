/*
 * Checks HTTP Basic logins against the configured REST user and password hash on a single worker
 * thread, and locks out an address after repeated failures. check() blocks its caller until the
 * worker's verdict arrives through a promise. checkAhead() queues the same work without waiting
 * and calls back, and it keeps a refusal for the later check() of that request, so the refusal is
 * counted and logged only once. A login is identified by a keyed digest of user, password and
 * hash, with a key drawn at random for each process. Proven digests go into good_, failures are
 * counted per address within a one-minute window, and all state is guarded by mutex_, which
 * verify() releases during the slow password check.
 */
#include "host/login_guard.h"

#include <sodium.h>

#include <future>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/rest_login.h"
#include "ops/server_log.h"

namespace vel::host {

namespace {

using Clock = std::chrono::steady_clock;

// Failures further apart than this start a new count.
constexpr auto kFailureWindow = std::chrono::seconds(60);
// How long the outcome of a login checked ahead waits for its route to read it.
constexpr auto kKeepOutcome = std::chrono::seconds(30);
// When a table reaches its cap, stale entries go first, then arbitrary ones or the whole table.
constexpr size_t kMaxAddresses = 10000;    // failure counts kept
constexpr size_t kMaxGoodLogins = 1000;    // logins remembered as good
constexpr size_t kMaxKeptOutcomes = 4096;  // refusals waiting for their route

// The replace handler substitutes invalid UTF-8 instead of throwing, and ensure_ascii escapes the
// rest.
void answerError(http::HttpResponse& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", message}}.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace),
                    "application/json");
}

// Equal names compared in a time that does not depend on where they differ.
bool sameName(const std::string& a, const std::string& b) {
    // Hashing both names to 32 bytes lets sodium_memcmp compare equal lengths, even for names of
    // different lengths.
    unsigned char da[32], db[32];
    crypto_generichash(da, sizeof da, reinterpret_cast<const unsigned char*>(a.data()), a.size(), nullptr, 0);
    crypto_generichash(db, sizeof db, reinterpret_cast<const unsigned char*>(b.data()), b.size(), nullptr, 0);
    return sodium_memcmp(da, db, sizeof da) == 0;
}

const std::vector<unsigned char>& digestKey() {
    // The static local is initialised once, thread-safely. The random key means digests mean
    // nothing outside this process.
    static const std::vector<unsigned char> key = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
        std::vector<unsigned char> k(crypto_generichash_KEYBYTES);
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    return key;
}

long long secondsLeft(Clock::time_point until, Clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    // Rounds up, so 1500 ms gives 2 s and 1 ms gives 1 s. Zero or a past time gives 0, which
    // callers read as not locked.
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

void answerLocked(http::HttpResponse& res, long long seconds) {
    answerError(res, 429, "too many failed logins from this address; try again in " + std::to_string(seconds) + " s");
    res.set_header("Retry-After", std::to_string(seconds));
}

}  // namespace

std::optional<BasicLogin> basicLoginOf(const http::HttpRequest& req, std::string* why) {
    const std::string header = req.get_header_value("Authorization");
    // The six characters include the space, and the scheme is matched case-insensitively.
    if (header.size() < 6 || !equalsNoCase(std::string_view(header).substr(0, 6), "Basic ")) {
        if (why) *why = "login required (HTTP Basic)";
        return std::nullopt;
    }
    const std::string encoded = header.substr(6);
    // Base64 decodes to fewer bytes than its text, so the encoded length is always enough.
    std::string decoded(encoded.size(), '\0');
    size_t len = 0;
    // Spaces are skipped. Any other bad character or padding fails the login as malformed.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), encoded.c_str(), encoded.size(),
                          " ", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        if (why) *why = "malformed HTTP Basic login";
        return std::nullopt;
    }
    decoded.resize(len);
    const size_t colon = decoded.find(':');
    // Splits at the first colon, so "alice:pa:ss" gives user "alice" and password "pa:ss". With no
    // colon, the whole text is the user and the password is empty.
    BasicLogin login{colon == std::string::npos ? decoded : decoded.substr(0, colon),
                     colon == std::string::npos ? "" : decoded.substr(colon + 1)};
    sodium_memzero(decoded.data(), decoded.size());
    return login;
}

LoginGuard::LoginGuard() {
    // Creates the key, and with it sodium_init, here, so a failure throws from the constructor
    // rather than on the worker.
    digestKey();
    worker_ = std::thread([this] { run(); });
}

LoginGuard::~LoginGuard() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // Dropping queued tasks destroys their promises, so waiting check() calls get future_error
        // and answer busy.
        queue_.clear();
    }
    wake_.notify_all();
    // Waits for the task in progress, whose continuation still runs.
    worker_.join();
}

std::string LoginGuard::digestOf(const BasicLogin& login, const std::string& hash) {
    // The NUL separators keep "ab"+"c" and "a"+"bc" apart. Including the hash means a new password
    // makes old good_ entries useless.
    std::string material = login.user + '\0' + login.password + '\0' + hash;
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(material.data()), material.size(),
                       digestKey().data(), digestKey().size());
    sodium_memzero(material.data(), material.size());
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// The Locked suffix means the caller holds mutex_. An unknown address gives 0.
long long LoginGuard::lockedForLocked(const std::string& address, Clock::time_point now) {
    auto it = failures_.find(address);
    return it == failures_.end() ? 0 : secondsLeft(it->second.lockedUntil, now);
}

http::HttpResponse LoginGuard::busyAnswer() {
    http::HttpResponse res;
    answerError(res, 503, "too many logins are waiting to be checked; try again shortly");
    res.set_header("Retry-After", "1");
    return res;
}

bool LoginGuard::check(const http::HttpRequest& req, const ServerConfig& cfg, http::HttpResponse& res, bool challenge) {
    std::string why;
    auto login = basicLoginOf(req, &why);
    // An empty user name is treated as no login at all.
    if (login && login->user.empty()) {
        why = "login required: empty user name";
        login.reset();
    }
    if (!login) {
        if (challenge) res.set_header("WWW-Authenticate", "Basic realm=\"REST\"");
        answerError(res, 401, why);
        return false;
    }
    const std::string restUser = cfg.get("RestUser"), hash = cfg.get("RestPasswordHash");
    if (restUser.empty() || hash.empty()) {
        answerError(res, 403, "REST login is not configured on this server: set it with veltrano-server --set-rest-login <user>");
        return false;
    }
    const std::string digest = digestOf(*login, hash);
    std::future<std::pair<Outcome, long long>> outcome;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // A login the front door checked ahead: its refusal was counted and logged then (also
        // when that refusal is the one that locked the address).
        if (auto it = refused_.find(req.remote_addr + '\0' + digest); it != refused_.end()) {
            // A stale entry is erased too, and the login is then checked as usual.
            const bool fresh = it->second > now;
            refused_.erase(it);
            if (fresh) {
                answerError(res, 403, "wrong user name or password");
                return false;
            }
        }
        // Tested before good_, so even a known good login is refused while its address is locked.
        if (const long long left = lockedForLocked(req.remote_addr, now)) {
            ops::serverLog(ops::LogLevel::Debug, "login", "refused login from " + req.remote_addr + ": address locked");
            answerLocked(res, left);
            return false;
        }
        // A proven digest skips the worker and its slow check.
        if (good_.count(digest)) return true;
        if (queue_.size() >= kMaxWaitingChecks) {
            res = busyAnswer();
            return false;
        }
        auto promise = std::make_shared<std::promise<std::pair<Outcome, long long>>>();
        outcome = promise->get_future();
        // The configured limit and lock time are at least 1. keep is false because this caller
        // reads the outcome itself.
        Task task{req.remote_addr, digest, std::move(*login), restUser, hash,
                  static_cast<int>(std::max(1LL, cfg.getInt("LoginFailureLimit", 10))),
                  std::chrono::seconds(std::max(1LL, cfg.getInt("LoginLockSeconds", 60))), false, nullptr};
        // Runs on the worker without mutex_ held, so the Locked branch can take it to read the
        // remaining time, at least 1 s.
        task.then = [this, promise, address = req.remote_addr](Outcome o) {
            long long left = 0;
            if (o == Outcome::Locked) {
                std::lock_guard lock(mutex_);
                left = std::max(1LL, lockedForLocked(address, Clock::now()));
            }
            promise->set_value({o, left});
        };
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    std::pair<Outcome, long long> got;
    try {
        // Blocks the calling thread until the worker has decided.
        got = outcome.get();
    } catch (const std::future_error&) {  // dropped: the server stops
        res = busyAnswer();
        return false;
    }
    if (got.first == Outcome::Good) return true;
    if (got.first == Outcome::Locked) answerLocked(res, got.second);
    else answerError(res, 403, "wrong user name or password");
    return false;
}

void LoginGuard::checkAhead(const http::HttpRequest& req, const ServerConfig& cfg, std::function<void(Ahead)> then) {
    auto login = basicLoginOf(req);
    const std::string restUser = cfg.get("RestUser"), hash = cfg.get("RestPasswordHash");
    // Nothing to verify, so the route itself answers 401 or 403.
    if (!login || login->user.empty() || restUser.empty() || hash.empty()) return then(Ahead::Ready);
    const std::string digest = digestOf(*login, hash);
    {
        std::lock_guard lock(mutex_);
        if (lockedForLocked(req.remote_addr, Clock::now()) > 0 || good_.count(digest)) {
            // The route answers: 429 for a locked address, or the login known good.
        } else if (queue_.size() >= kMaxWaitingChecks) {
            ops::serverLog(ops::LogLevel::Warn, "login",
                           "refused login from " + req.remote_addr + ": too many logins waiting to be checked");
            login.reset();
        } else {
            Task task{req.remote_addr, digest, std::move(*login), restUser, hash,
                      static_cast<int>(std::max(1LL, cfg.getInt("LoginFailureLimit", 10))),
                      std::chrono::seconds(std::max(1LL, cfg.getInt("LoginLockSeconds", 60))), true,
                      [then](Outcome) { then(Ahead::Checked); }};
            queue_.push_back(std::move(task));
            wake_.notify_one();
            return;
        }
    }
    // A login still present means ready, and a reset one means the queue was full.
    then(login ? Ahead::Ready : Ahead::Busy);
}

void LoginGuard::drain() {
    std::unique_lock lock(mutex_);
    queue_.clear();
    // Tasks dropped here break their promises. The wait ends once no task is being verified.
    idle_.wait(lock, [this] { return !running_; });
}

void LoginGuard::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        // The lock is released for verify and the continuation, both of which take mutex_
        // themselves.
        lock.unlock();
        const Outcome outcome = verify(task);
        try {
            task.then(outcome);
        } catch (...) {
            // The caller's continuation failed: its own answer handling reports it.
        }
        // Wipes the worker's copy of the password once the continuation has run.
        sodium_memzero(task.login.password.data(), task.login.password.size());
        lock.lock();
        running_ = false;
        // Wakes drain(), which waits for running_ to turn false.
        idle_.notify_all();
    }
}

LoginGuard::Outcome LoginGuard::verify(const Task& task) {
    {
        // Checks queued before this one may have locked the address, or proved this login.
        std::lock_guard lock(mutex_);
        // Tested again, since tasks queued earlier may have locked the address or proved this
        // login meanwhile.
        if (lockedForLocked(task.address, Clock::now()) > 0) return Outcome::Locked;
        if (good_.count(task.digest)) return Outcome::Good;
    }
    // The password is checked whatever the user name, so an unknown name costs the same time.
    const bool passwordOk = verifyRestPassword(task.hash, task.login.password);
    ++checks_;
    const bool good = sameName(task.login.user, task.restUser) && passwordOk;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (good) {
        // A full table is emptied, so those logins are verified again.
        if (good_.size() >= kMaxGoodLogins) good_.clear();
        good_.insert(task.digest);
        // Success forgets the address's failures, including a lock.
        failures_.erase(task.address);
        return Outcome::Good;
    }
    if (task.keep) {
        // Expired outcomes go first, and if none had expired, all are dropped.
        if (refused_.size() >= kMaxKeptOutcomes) std::erase_if(refused_, [&](const auto& e) { return e.second <= now; });
        if (refused_.size() >= kMaxKeptOutcomes) refused_.clear();
        refused_[task.address + '\0' + task.digest] = now + kKeepOutcome;
    }
    // Only a new address can overflow the table. Idle entries are evicted first, then one
    // arbitrary entry.
    if (failures_.size() >= kMaxAddresses && !failures_.count(task.address)) {
        std::erase_if(failures_, [&](const auto& e) {
            return e.second.lockedUntil <= now && now - e.second.windowStart > kFailureWindow;
        });
        if (failures_.size() >= kMaxAddresses) failures_.erase(failures_.begin());
    }
    Failures& f = failures_[task.address];
    // Failures at 0 s and at 70 s count as 1 each, because the second starts a new window.
    if (f.count == 0 || now - f.windowStart > kFailureWindow) {
        f.count = 0;
        f.windowStart = now;
    }
    ++f.count;
    ops::serverLog(ops::LogLevel::Warn, "login", "refused login from " + task.address + ": wrong user name or password");
    // With a limit of 10, the tenth failure within the window locks the address. The count
    // restarts, so a new run of failures is needed after the lock ends.
    if (f.count >= task.limit) {
        f.lockedUntil = now + task.lock;
        ops::serverLog(ops::LogLevel::Warn, "login",
                       "logins from " + task.address + " locked for " + std::to_string(task.lock.count()) + " s after " +
                           std::to_string(f.count) + " failed logins within a minute");
        f.count = 0;
    }
    return Outcome::Wrong;
}

}  // namespace vel::host
