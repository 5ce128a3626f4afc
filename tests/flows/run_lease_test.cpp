// Runs that overlap: two sessions of one server, two server processes on one embedded ERP, a
// lease holder killed mid-run, and an ERP locked by another process for longer than the lock
// wait. Every document is sent or booked once; nothing is acknowledged failed because the ERP
// was busy; a sent document left unmarked is named in the server log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/tsm_veltrano.h"
#include "flows/method_table.h"
#include "free_port.h"
#include "http_client.h"
#include "ops/server_log.h"
#include "sim_process.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;
using Rows = std::vector<std::string>;
using Args = std::vector<std::optional<std::string>>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads and parses the demo scenario from the source tree on every call, so each caller gets its
// own copy that scenarioFor can change without touching another site's scenario.
json demoScenario() {
    std::ifstream in(std::string(VELTRANO_SOURCE_DIR) + "/sim/scenarios/demo.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// A flow family and the services whose answers are held back so that two runs overlap.
struct Family {
    // Name of the module method, used both for callMethod in process and as the last segment of
    // the REST path in ServerProcess::call.
    const char* method;
    // Arguments in call order; in a REST call an empty optional becomes an empty path segment
    // through value_or("").
    Args args;
    // Services whose answers scenarioFor delays; updateExpedicao names four, so a run of that
    // family is slowed at each of them.
    std::vector<const char*> slowServices;
};

// Built once on first use and returned by reference, so the Family references held by the tests
// stay valid; later tests pick orders as index 0 and expenses as index 4 by position.
const std::vector<Family>& families() {
    static const std::vector<Family> f = {
        {"updateOrdem_Venda", {""}, {"PrcEsOrdemWSImpl"}},
        {"updateFaturamento", {""}, {"PrcEsNotaFiscalWSImpl"}},
        {"updateExpedicao", {""}, {"PrcEsOrdemWSImpl", "PrcEsProcessoWSImpl", "PrcEsInvoiceWSImpl", "PrcEsEmbalagemWSImpl"}},
        {"updateProduto", {"N", "0"}, {"PrcProdutoWSImpl"}},
        {"updatePagamento_Contas", {""}, {"PrcEsDespesaWSImpl"}},
    };
    return f;
}

// The demo scenario with the family's answers held back: every call, or only the first call
// of each service.
json scenarioFor(const Family& f, int delayMs, bool firstCallOnly = false) {
    json s = demoScenario();
    // Assigning replaces whatever answer the demo scenario had for the service. With firstCallOnly
    // and 4000 ms the entry becomes {"calls": {"1": {"delayMs": 4000}}}, so only the first call
    // waits; otherwise {"delayMs": 4000} delays every call.
    for (const char* service : f.slowServices)
        s["answers"][service] = firstCallOnly ? json{{"calls", {{"1", {{"delayMs", delayMs}}}}}} : json{{"delayMs", delayMs}};
    return s;
}

// One site: the demo ERP and a simulator with the registry pointed at it.
struct Site {
    // erp is declared before sim, so the ERP exists before the simulator starts even though only
    // sim is in the initializer list; the body then points the VELTRANO registry row at the
    // simulator, and every session made later reads that URL.
    explicit Site(const json& scenario) : sim(scenario.dump()) {
        erp.db().exec("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = :URL WHERE NOME = 'VELTRANO'",
                      {{"URL", vel::db::Value::text(sim.baseUrl())}});
    }
    // Each call builds a new module on the same SQLite folder, so two sessions of one Site share
    // the ERP files and contend for the run lease.
    std::unique_ptr<vel::core::TSMVeltrano> session(vel::core::ModuleSettings s = {}) {
        return std::make_unique<vel::core::TSMVeltrano>(
            vel::core::SessionValues{"sqlite:" + erp.folder(), "arven", ""}, std::move(s));
    }
    // What reached Veltrano: documents sent (per service and operation) and acknowledgements
    // (per status); reads are left out, since a second run reads the queue again by rule.
    std::map<std::string, int> deliveries() {
        std::map<std::string, int> out;
        for (const auto& r : sim.requestList()) {
            const std::string operation = r.value("operation", ""), service = r.value("service", "");
            // rfind at position 0 is a prefix test: only operations starting with
            // processaInterface count, keyed as service, a dot and operation, one count per send.
            if (operation.rfind("processaInterface", 0) == 0) ++out[service + "." + operation];
        }
        // Acknowledgements come from the simulator's queue endpoint and are counted under "ack
        // status <status>", so comparing maps catches a document acknowledged twice or with
        // another status.
        for (const auto& a : json::parse(sim.get("/_sim/queue"))["acknowledgements"])
            ++out["ack status " + a["acknowledgement"]["status"].get<std::string>()];
        return out;
    }
    // What the ERP holds of the runs: queue-row statuses and the document rows logged.
    Rows erpState() {
        // Queue rows come in id order and log situations in resource order, so two states compare
        // equal only when the same rows appear in the same order.
        Rows r = vel::test::rows(erp.db(), "SELECT TABELA, CHAVE, STATUS_INTEGRACAO FROM ARVEN_VEN.INTEGRACAO_KOVA "
                                           "ORDER BY ID_INTEGRACAO_KOVA");
        for (const auto& x : vel::test::rows(erp.db(), "SELECT ID_INTEGRACAO_RECURSO, SITUACAO, COUNT(*) FROM "
                                                        "ARVEN_MAT.INTEGRACAO_LOG WHERE SITUACAO IS NOT NULL GROUP BY "
                                                        "ID_INTEGRACAO_RECURSO, SITUACAO ORDER BY 1, 2"))
            r.push_back(x);
        // Pushed last, so erpState().back(), which the lock test compares alone, is this payables
        // count.
        for (const auto& x : vel::test::rows(erp.db(), "SELECT COUNT(*) FROM ARVEN_FIN.TITULO_PAGAR")) r.push_back(x);
        return r;
    }
    vel::test::ErpFixture erp{true};
    vel::test::SimProcess sim;
};

// Calls `call(i)` for i = 0..n-1 on n threads released at the same moment; returns how long
// each took.
template <class Call>
std::vector<std::chrono::milliseconds> atOnce(int n, Call call) {
    // Every thread blocks in arrive_and_wait until all n have arrived, so the calls start together
    // and thread start-up is left out of the timings.
    std::latch go(n);
    // One slot per thread index; each thread writes only its own, and join makes the writes
    // visible before the vector is returned.
    std::vector<std::chrono::milliseconds> took(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            const auto t0 = Clock::now();
            call(i);
            took[static_cast<size_t>(i)] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        });
    for (auto& t : threads) t.join();
    return took;
}

// Delay of each slowed answer: when the second run waits for the first, the slower call is
// expected to take at least 2 × 700 = 1400 ms.
constexpr int kDelayMs = 700;

TEST(RunLease, TwoSessionsOfOneServerRunAFlowOnceAtATime) {
    for (const Family& f : families()) {
        SCOPED_TRACE(f.method);
        // What one run alone sends and books.
        Site alone(scenarioFor(f, 0));
        // Reference run with no delay on its own ERP and simulator; its answer, deliveries and ERP
        // state are what the overlapping runs must reproduce.
        const std::string answerAlone = vel::flows::callMethod(*alone.session(), f.method, f.args);

        Site site(scenarioFor(f, kDelayMs));
        std::vector<std::unique_ptr<vel::core::TSMVeltrano>> sessions;
        for (int i = 0; i < 2; ++i) sessions.push_back(site.session());
        std::vector<std::string> answers(2);
        const auto took = atOnce(2, [&](int i) { answers[static_cast<size_t>(i)] = vel::flows::callMethod(*sessions[static_cast<size_t>(i)], f.method, f.args); });

        EXPECT_EQ(site.deliveries(), alone.deliveries()) << "every document sent or acknowledged once";
        EXPECT_EQ(site.erpState(), alone.erpState());
        // Both calls were answered, one of them after waiting for the other's run.
        EXPECT_FALSE(answers[0].empty() && answers[1].empty());
        // Only one of the two answers has to match the lone run's; the other is not compared.
        EXPECT_TRUE(answers[0] == answerAlone || answers[1] == answerAlone);
        // The slower call covers both runs back to back, so it takes at least 1400 ms; two runs
        // overlapping would both end near 700 ms.
        EXPECT_GE(std::max(took[0], took[1]), std::chrono::milliseconds(2 * kDelayMs));
    }
}

// A veltrano-server process on the site's ERP, with a REST login.
class ServerProcess {
public:
    // Starts veltrano-server on a free port with a config written into its own temp dir: first the
    // REST login is set by piping the password to --set-rest-login, then the server is launched
    // headless in the background.
    ServerProcess(Site& site, const std::string& extraSettings = "") : port_(vel::test::freePort()) {
        const std::string ini = dir_.file("config.ini");
        std::ofstream(ini) << "[Server]\nPort=" << port_ << "\nDatabase=sqlite:" << site.erp.folder()
                           << "\nUser=arven\nLogLevel=error\n" << extraSettings;
        const std::string setLogin = "printf '%s\\n' 'lease-test-password' | '" VELTRANO_SERVER_BIN
                                     "' --set-rest-login erp --config '" + ini + "' >/dev/null 2>&1";
        if (std::system(setLogin.c_str()) != 0) throw std::runtime_error("--set-rest-login failed");
        // exec replaces the shell, so the pid that echo $! prints is the server's own, which kill
        // later signals.
        const std::string cmd = "HOME='" + dir_.path() + "' exec '" VELTRANO_SERVER_BIN "' --headless --config '" + ini +
                                "' > /dev/null 2> '" + dir_.file("stderr") + "' & echo $!";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p || fscanf(p, "%d", &pid_) != 1) throw std::runtime_error("cannot start veltrano-server");
        pclose(p);
        vel::test::HttpClient c("127.0.0.1", port_);
        // Polls /health up to 200 times 25 ms, about 5 s; if the server never answers, the loop
        // just ends without throwing.
        for (int i = 0; i < 200 && !c.Get("/health"); ++i) std::this_thread::sleep_for(25ms);
    }
    // Sends SIGTERM and waits up to 5 s; kill with signal 0 only tests whether the pid still
    // exists. Skipped when killNow has set pid_ to 0.
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 200 && kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(25ms);
        }
    }
    // SIGKILL gives the server no chance to end its run, which is what the expiry test needs;
    // setting pid_ to 0 keeps the destructor from signalling that pid again.
    void killNow() {
        kill(pid_, SIGKILL);
        for (int i = 0; i < 200 && kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
        pid_ = 0;
    }
    // Calls a REST method; the answer's text, or "HTTP <status>" / the transport error.
    std::string call(const Family& f) {
        std::string path = std::string("/datasnap/rest/TSMVeltrano/") + f.method;
        for (const auto& a : f.args) path += "/" + a.value_or("");
        vel::test::HttpClient c("127.0.0.1", port_);
        c.set_basic_auth("erp", "lease-test-password");
        // A 120 s read timeout so a call waiting for another run's lease is not cut off.
        c.set_read_timeout(120);
        auto r = c.Get(path);
        if (!r) return r.error();
        if (r->status != 200) return "HTTP " + std::to_string(r->status) + " " + r->body;
        return json::parse(r->body)["result"][0].get<std::string>();
    }

private:
    // Holds config.ini, the stderr file and HOME; declared first, so it exists before the
    // constructor body writes into it.
    vel::test::TempDir dir_;
    int port_;
    int pid_ = 0;
};

// Same checks as the two-session test, but across two server processes, so the lease has to hold
// between processes sharing the SQLite files.
TEST(RunLease, TwoServerProcessesOnOneErpRunAFlowOnceAtATime) {
    for (const Family& f : families()) {
        SCOPED_TRACE(f.method);
        Site alone(scenarioFor(f, 0));
        vel::flows::callMethod(*alone.session(), f.method, f.args);

        Site site(scenarioFor(f, kDelayMs));
        ServerProcess a(site), b(site);
        std::vector<std::string> answers(2);
        atOnce(2, [&](int i) { answers[static_cast<size_t>(i)] = (i == 0 ? a : b).call(f); });
        // Any non-200 answer from call starts with "HTTP", which this prefix test rejects,
        // printing the answer.
        for (const auto& answer : answers) EXPECT_EQ(answer.rfind("HTTP", 0), std::string::npos) << answer;
        EXPECT_EQ(site.deliveries(), alone.deliveries()) << "every document sent or acknowledged once";
        EXPECT_EQ(site.erpState(), alone.erpState());
    }
}

// The holder's answers are slowed 2500 ms; the waiter starts 300 ms later with a 1 s run wait, so
// its wait ends near 1.3 s while the holder still runs.
TEST(RunLease, AWaitThatRunsOutRunsNothingAndLogsTheHolder) {
    const Family& orders = families()[0];
    Site site(scenarioFor(orders, 2500));
    auto holder = site.session();
    vel::core::ModuleSettings impatient;
    impatient.runWaitSeconds = 1;
    auto waiter = site.session(impatient);
    std::string held, waited;
    atOnce(2, [&](int i) {
        if (i == 0) held = vel::flows::callMethod(*holder, orders.method, orders.args);
        else {
            std::this_thread::sleep_for(300ms);
            waited = vel::flows::callMethod(*waiter, orders.method, orders.args);
        }
    });
    EXPECT_EQ(waited, vel::flows::kTextoFalha);
    // Exactly one row under the run-control identifier: the refused start, whose message names the
    // flow, the holder and since when.
    const Rows row = vel::test::rows(site.erp.db(), "SELECT IDENTIFICADOR, SITUACAO, MENSAGEM_RETORNO, INFORMACOES FROM "
                                                    "ARVEN_MAT.INTEGRACAO_LOG WHERE IDENTIFICADOR = 'WSDL - Controle de Execução'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_NE(row[0].find("Falha na Execução|Execução não iniciada: o fluxo ORDEM_VENDA está em execução por "), std::string::npos)
        << row[0];
    // Both sessions run in this test process, so the holder named in the message carries this
    // process's pid.
    EXPECT_NE(row[0].find(":" + std::to_string(getpid()) + " desde "), std::string::npos) << row[0];
    EXPECT_NE(row[0].find("|Fluxo: ORDEM_VENDA"), std::string::npos) << row[0];
    // Only the holder's run sent anything.
    Site alone(scenarioFor(orders, 0));
    vel::flows::callMethod(*alone.session(), orders.method, orders.args);
    EXPECT_EQ(site.deliveries(), alone.deliveries());
}

TEST(RunLease, AKilledHoldersLeaseExpiresAndTheNextRunSendsWhatWasLeft) {
    const Family& orders = families()[0];
    Site alone(scenarioFor(orders, 0));
    const std::string answerAlone = vel::flows::callMethod(*alone.session(), orders.method, orders.args);
    // Only the first call of each slowed service waits 4000 ms and the server's lease lasts 3 s,
    // so the kill lands while the first send is held.
    Site site(scenarioFor(orders, 4000, true));
    ServerProcess doomed(site, "RunLeaseSeconds=3\n");
    std::thread call([&] { doomed.call(orders); });
    // Killed while Veltrano holds its first send.
    for (int i = 0; i < 400 && site.sim.requestList().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(site.sim.requestList().empty());
    doomed.killNow();
    call.join();
    const Rows pending = vel::test::rows(site.erp.db(), "SELECT COUNT(*) FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = "
                                                        "'ORDEM_VENDA' AND STATUS_INTEGRACAO = 'P'");
    // Order rows still pending: the killed run left work for the next one.
    ASSERT_NE(pending, Rows{"0"});

    vel::core::ModuleSettings s;
    // A 10 s run wait outlasts the dead holder's 3 s lease, so the next run can wait for expiry
    // instead of being refused.
    s.runWaitSeconds = 10;
    const auto t0 = Clock::now();
    EXPECT_EQ(vel::flows::callMethod(*site.session(s), orders.method, orders.args), answerAlone);
    EXPECT_GE(Clock::now() - t0, 1s) << "waited for the dead holder's lease to expire";
    EXPECT_EQ(site.erpState(), alone.erpState()) << "what the dead run left was sent and marked";
}

// Server log lines captured from a test.
std::mutex gLogMutex;
std::vector<std::string> gLog;
void captureLog(const std::string& line) {
    std::lock_guard lock(gLogMutex);
    gLog.push_back(line);
}
// Concatenates matching lines with no separator; callers only search the result.
std::string logLinesWith(const std::string& text) {
    std::lock_guard lock(gLogMutex);
    std::string out;
    for (const auto& l : gLog)
        if (l.find(text) != std::string::npos) out += l;
    return out;
}

// Holds an exclusive lock on one file of the embedded ERP from another process for a while.
class ForeignLock {
public:
    // Runs the sqlite3 shell in the background: an exclusive transaction, a sleep of hold in
    // seconds (6000 ms gives "6.000000"), then a commit. The constructor returns at once, with the
    // lock held until the sleep ends.
    ForeignLock(const std::string& file, std::chrono::milliseconds hold) {
        const std::string cmd = "(echo 'BEGIN EXCLUSIVE;'; sleep " + std::to_string(hold.count() / 1000.0) +
                                "; echo 'COMMIT;') | sqlite3 '" + file + "' & echo $!";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p || fscanf(p, "%d", &pid_) != 1) throw std::runtime_error("cannot start sqlite3");
        pclose(p);
    }
    // Waits up to 10 s for sqlite3 to exit and never kills it, so the lock is gone before the
    // Site's files are used again.
    ~ForeignLock() {
        for (int i = 0; i < 1000 && kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
    }

private:
    int pid_ = 0;
};

// The 1 s ERP lock wait is shorter than the 6 s foreign lock; the 3 s lease and 15 s run wait let
// the second run wait out whatever the first left.
TEST(RunLease, AnErpLockedLongerThanTheWaitLeavesEntriesWaitingAndNamesUnmarkedSends) {
    vel::ops::setLogSink(captureLog);
    vel::core::ModuleSettings s;
    s.erpLockWaitSeconds = 1;
    s.runLeaseSeconds = 3;
    s.runWaitSeconds = 15;
    struct Case {
        const Family& family;
        const char* lockedFile;
    };
    for (const Case& c : {Case{families()[4], "ARVEN_FIN.db"}, Case{families()[0], "ARVEN_VEN.db"}}) {
        SCOPED_TRACE(c.family.method);
        // Only the first call of each slowed service waits 1000 ms, so the run is holding a send
        // when the lock is taken.
        Site site(scenarioFor(c.family, 1000, true));
        auto session = site.session(s);
        std::string first;
        {
            std::thread run([&] { first = vel::flows::callMethod(*session, c.family.method, c.family.args); });
            std::this_thread::sleep_for(400ms);  // the run has its lease and waits for Veltrano
            // Taken 400 ms into the run and held 6 s; leaving the block destroys it after the
            // join, which waits for sqlite3 to exit.
            ForeignLock lock(site.erp.folder() + "/" + c.lockedFile, 6s);
            run.join();
        }
        EXPECT_EQ(first, vel::flows::kTextoFalha);
        const auto during = site.deliveries();
        EXPECT_EQ(during.count("ack status 4"), 0u) << "no good document acknowledged as failed";
        // Only orders are checked for unmarked sends: the log must name them under "not marked"
        // and their queue rows must still be pending.
        if (c.family.method == std::string("updateOrdem_Venda")) {
            EXPECT_NE(logLinesWith("not marked").find("Ordem"), std::string::npos) << "the sent orders are named";
            EXPECT_NE(vel::test::rows(site.erp.db(), "SELECT COUNT(*) FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = "
                                                     "'ORDEM_VENDA' AND STATUS_INTEGRACAO = 'P'"),
                      Rows{"0"});
        }

        // Afterwards the server serves normally: the next run does what was left.
        const std::string second = vel::flows::callMethod(*site.session(s), c.family.method, c.family.args);
        // Reference run with no delay or lock; its answer and payables count are what the second
        // run must reach.
        Site alone(scenarioFor(c.family, 0));
        const std::string answerAlone = vel::flows::callMethod(*alone.session(), c.family.method, c.family.args);
        EXPECT_EQ(second, answerAlone);
        // Only the payables count is compared; the site's earlier rows also carry the failed first
        // run.
        EXPECT_EQ(site.erpState().back(), alone.erpState().back());
        EXPECT_EQ(site.deliveries().count("ack status 4"), alone.deliveries().count("ack status 4"));
    }
    // Undoes the setLogSink call at the start of this test.
    vel::ops::setLogSink(nullptr);
}

}  // namespace
