// The front door over real sockets: cross-site requests run nothing (the simulator's record
// says whether a flow ran), logins are throttled per client address and checked one at a time,
// and --set-rest-login refuses short passwords.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite_backend.h"
#include "free_port.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "ops/server_log.h"
#include "raw_http.h"
#include "sim_process.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The fixture stores only the hash of this password; requests send it in clear as Basic
// credentials.
constexpr const char* kUser = "op";
constexpr const char* kPassword = "uma-senha-boa-2026";

// sodium_base64_ENCODED_LEN counts the terminating NUL, which the resize drops. For example, 4 raw
// bytes give 9, and 8 characters are kept.
std::string basic(const std::string& user, const std::string& password) {
    const std::string raw = user + ":" + password;
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return "Basic " + out;
}

// One GET from the client address `from` (a loopback address), with the headers given; the
// answer, or nullopt when none came in time.
std::optional<vel::test::HttpAnswer> get(int port, const std::string& path, const Headers& headers = {},
                                         const char* from = "127.0.0.1", const std::string& method = "GET",
                                         int timeoutMs = 20000) {
    // Connection: close makes the server end the answer by closing the socket. The extra headers
    // follow in the given order, and an empty line ends the head.
    std::string wire = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) wire += name + ": " + value + "\r\n";
    wire += "\r\n";
    // The client side of the socket uses `from` as its address, which is the address the login
    // guard locks on; the burst test gives each of its clients a different one.
    vel::test::RawConnection c(port, from);
    return c.request(wire, timeoutMs);
}

// The log sink is called from server threads while the test reads the lines, so every access goes
// through logMutex.
std::vector<std::string>& logLines() {
    static std::vector<std::string> lines;
    return lines;
}
std::mutex logMutex;
void keepLine(const std::string& line) {
    std::lock_guard lock(logMutex);
    logLines().push_back(line);
}

// A server on the demo ERP whose registry points at a simulator that holds one expense
// document (3001) for the queue; the ERP lacks its account, so the document fails until fixed.
class FrontDoor : public ::testing::Test {
protected:
    // The simulator's queue holds one transaction whose pkNumber01 is 3001, and getDespesas
    // returns one document with that advance number. Running updateDespesas therefore always
    // reaches the simulator with this document.
    void SetUp() override {
        vel::db::createEmbeddedErp(dir_.file("erp"), true, false);
        const json scenario = {
            {"auth", {{"user", "veltrano"}, {"password", "veltrano"}}},
            {"queue", json::array({{{"idTransacao", 2001}, {"idEvento", 6065}, {"status", 1}, {"tipoTransacao", 1},
                                    {"pkNumber01", 3001}, {"dataTransacao", "2026-12-01T08:00:00"}}})},
            {"documents",
             {{"getDespesas",
               json::array({{{"idSp", 9001}, {"numAdiantamento", 3001}, {"codArea", "3"}, {"numDocumento", "INV-2026-0077"},
                             {"dtEmissao", "2026-12-01T10:30:00"}, {"dataVencimento", "2026-12-20T15:00:00"},
                             {"esAdiantDespesasDetalhesCollection",
                              json::array({{{"seqAdiantamento", 1}, {"valorPrevisto", "10"}, {"atribFlexVcString2", "4501"},
                                            {"atribFlexVcString1", "31107"}}})}}})}}}};
        sim_ = std::make_unique<vel::test::SimProcess>(scenario.dump());
        auto erp = vel::db::openDatabase({"sqlite:" + dir_.file("erp"), "arven", ""});
        // Points the VELTRANO API entry of the ERP at the simulator, so any flow the host runs
        // shows up as a request there.
        erp->exec("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = :URL WHERE NOME = 'VELTRANO'",
                  {{"URL", vel::db::Value::text(sim_->baseUrl())}});
        config_ = dir_.file("config.ini");
        // LoginLockSeconds=2 keeps the lockout short enough for the lockout test to wait it out.
        std::ofstream(config_) << "[Server]\nDatabase=sqlite:" << dir_.file("erp") << "\nUser=arven\nLoginLockSeconds=2\n";
        vel::host::saveServerValue(config_, "RestUser", kUser);
        vel::host::saveServerValue(config_, "RestPasswordHash", vel::host::hashRestPassword(kPassword));
        // The templates directory lets the host serve its pages, which the page test requests.
        host_ = std::make_unique<vel::host::ServiceHost>(
            vel::host::HostSettings{config_, dir_.path(), "", {std::string(VELTRANO_SOURCE_DIR) + "/templates"}, ""});
        port_ = vel::test::freePort();
        host_->start(port_);
    }
    // Only the lockout test installs keepLine, and clearing it here keeps tests run later from
    // adding lines to logLines.
    void TearDown() override {
        vel::ops::setLogSink(nullptr);
        host_->stop();
    }

    // A rise in this count between two calls shows that a request made the host run a flow.
    size_t simRequests() { return sim_->requestList().size(); }
    // The exact origin of this server: scheme, host and port all have to match, as the cases with
    // another port or scheme show.
    std::string own() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Appends the right Basic credentials to whatever headers are given, so each case differs only
    // in its browser headers.
    Headers login(Headers h = {}) const {
        h.emplace_back("Authorization", basic(kUser, kPassword));
        return h;
    }

    vel::test::TempDir dir_;
    std::unique_ptr<vel::test::SimProcess> sim_;
    std::string config_;
    std::unique_ptr<vel::host::ServiceHost> host_;
    int port_ = 0;
};

TEST_F(FrontDoor, CrossSiteRequestsRunNoMethodAndNoReprocess) {
    // The expense document fails once: its log row is what Reprocess sends again.
    auto first = get(port_, "/datasnap/rest/TSMVeltrano/updateDespesas/", login());
    ASSERT_TRUE(first);
    ASSERT_NE(first->body().find("Falha ao integrar"), std::string::npos) << first->body();
    auto erp = vel::db::openDatabase({"sqlite:" + dir_.file("erp"), "arven", ""});
    // rows() returns text, so failed[0] is the newest failing log id, ready to be put into the
    // reprocess path.
    const auto failed = vel::test::rows(*erp,
                                        "SELECT MAX(ID_INTEGRACAO_LOG) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE RESOLVE_INTEGRACAO = 1 "
                                        "AND SITUACAO IS NOT NULL");
    ASSERT_EQ(failed.size(), 1u);
    const std::string reprocess = "/datasnap/rest/TSMVeltrano/updateDespesas/" + failed[0] + "/";
    const std::string method = "/datasnap/rest/TSMVeltrano/updateProduto/S/0";

    struct Case {
        const char* what;
        Headers headers;
        bool runs;
    };
    // A request runs when it has no browser headers, when its Origin equals this server's origin
    // exactly, or when Sec-Fetch-Site is same-origin or none. Any other Origin, including null, or
    // any other Sec-Fetch-Site value, including same-site, is refused. Adding the page's own
    // X-Veltrano-Request header does not help a cross-site request.
    const std::vector<Case> cases = {
        {"no browser headers (a scheduler, curl)", {}, true},
        {"Origin of another host", {{"Origin", "http://evil.example"}}, false},
        {"Origin null (sandboxed or redirected page)", {{"Origin", "null"}}, false},
        {"Origin of this server", {{"Origin", own()}}, true},
        {"Origin of this host on another port", {{"Origin", "http://127.0.0.1:1"}}, false},
        {"Origin of this server with another scheme", {{"Origin", "https://127.0.0.1:" + std::to_string(port_)}}, false},
        {"Sec-Fetch-Site cross-site", {{"Sec-Fetch-Site", "cross-site"}}, false},
        {"Sec-Fetch-Site same-site", {{"Sec-Fetch-Site", "same-site"}}, false},
        {"Sec-Fetch-Site same-origin", {{"Sec-Fetch-Site", "same-origin"}}, true},
        {"Sec-Fetch-Site none (address typed in)", {{"Sec-Fetch-Site", "none"}}, true},
        {"a link on another site",
         {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}}, false},
        {"our page's own call",
         {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"}, {"Origin", own()}, {"X-Veltrano-Request", "1"}},
         true},
        {"our page's header sent from another site",
         {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}, {"X-Veltrano-Request", "1"}}, false},
    };
    // Each case is run against the plain method and against the reprocess of the failed row,
    // because both trigger a call to the simulator.
    for (const std::string& path : {method, reprocess}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(path + ": " + c.what);
            const size_t before = simRequests();
            auto r = get(port_, path, login(c.headers));
            ASSERT_TRUE(r);
            // Whether a flow ran is judged from the simulator's request record, not from the HTTP
            // answer, so a refusal that still ran a flow would be caught.
            const bool ran = simRequests() > before;
            EXPECT_EQ(ran, c.runs);
            if (c.runs) {
                EXPECT_EQ(r->result_int(), 200u) << r->body();
            } else {
                // Every refusal is a 403 whose JSON error names the cross-site rule.
                EXPECT_EQ(r->result_int(), 403u);
                const json body = json::parse(r->body());
                EXPECT_NE(body.value("error", "").find("cross-site request refused"), std::string::npos) << r->body();
            }
        }
    }
}

// A top-level navigation from a link may open a page. Framing, cross-site scripts, foreign POSTs,
// data, health, metrics, API calls and CORS preflights are refused with 403. A same-origin call
// that carries the page header and a login gets its data.
TEST_F(FrontDoor, PagesOpenFromALinkButTheirDataAndPreflightsAreRefused) {
    const Headers link{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};
    const Headers framed{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}};
    const Headers script{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "script"}};
    const Headers preflight{{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "GET"},
                            {"Access-Control-Request-Headers", "x-veltrano-request"}};
    struct Case {
        const char* method;
        const char* path;
        Headers headers;
        unsigned status;
    };
    const std::vector<Case> cases = {
        {"GET", "/Integracoes", link, 200},
        {"GET", "/", link, 200},
        {"GET", "/Integracoes", framed, 403},
        {"GET", "/js/serverfunctions.js", script, 403},
        {"POST", "/Integracoes", {{"Origin", "http://evil.example"}}, 403},
        {"GET", "/Integracoes/dados", login(link), 403},
        {"GET", "/Integracoes/xml?id=1", login({{"Origin", "http://evil.example"}}), 403},
        {"GET", "/health", {{"Origin", "http://evil.example"}}, 403},
        {"GET", "/metrics", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"GET", "/api/anything", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"OPTIONS", "/datasnap/rest/TSMVeltrano/updateProduto/S/0", preflight, 403},
        {"OPTIONS", "/Integracoes/dados", preflight, 403},
        {"GET", "/Integracoes/dados", login({{"Sec-Fetch-Site", "same-origin"}, {"X-Veltrano-Request", "1"}}), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        auto r = get(port_, c.path, c.headers, "127.0.0.1", c.method);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result_int(), c.status) << r->body();
        // No answer, refused or not, carries a CORS allow header, so a browser never exposes a
        // body to another site.
        EXPECT_TRUE((*r)["Access-Control-Allow-Origin"].empty());
        if (c.status == 403) {
            EXPECT_TRUE(json::parse(r->body()).contains("error")) << r->body();
        }
    }
    // No page may be shown inside a page of another site.
    auto page = get(port_, "/Integracoes");
    ASSERT_TRUE(page);
    // X-Frame-Options DENY keeps any page of this server out of frames on other sites.
    EXPECT_EQ((*page)["X-Frame-Options"], "DENY");
}

TEST_F(FrontDoor, FailedLoginsLockTheirAddressForAWhileOnly) {
    vel::ops::setLogSink(keepLine);
    const std::string path = "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1";
    const Headers wrong{{"Authorization", basic(kUser, "nao-e-a-senha")}};
    for (int i = 1; i <= 10; ++i) {
        auto r = get(port_, path, wrong);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->result_int(), 403u) << "failure " << i << ": " << r->body();
    }
    // passwordChecks counts real password verifications, which shows whether a refused login cost
    // a check.
    auto& guard = host_->rest().loginGuard();
    const size_t checks = guard.passwordChecks();
    struct Case {
        const char* what;
        const char* from;
        const char* path;
        Headers headers;
        unsigned status;
    };
    // While the address is locked, even the right password and the log page's data get 429. A
    // request with no credentials still gets 401, since there is nothing to check. Another address
    // is unaffected.
    const std::vector<Case> cases = {
        {"the 11th failure", "127.0.0.1", path.c_str(), wrong, 429},
        {"the right password from the locked address", "127.0.0.1", path.c_str(), login(), 429},
        {"the log page's data from the locked address", "127.0.0.1", "/Integracoes/dados", login(), 429},
        {"no login from the locked address (nothing to check)", "127.0.0.1", path.c_str(), {}, 401},
        {"the right password from another address", "127.0.0.2", path.c_str(), login(), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = get(port_, c.path, c.headers, c.from);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result_int(), c.status) << r->body();
        if (c.status == 429) {
            // With a 2 s lock, Retry-After must lie between 1 and 2 seconds.
            const int retry = std::stoi(std::string((*r)["Retry-After"]));
            EXPECT_GE(retry, 1);
            EXPECT_LE(retry, 2);
        }
    }
    // The locked address's attempts were refused without a password check (the other
    // address's good login took one).
    EXPECT_EQ(guard.passwordChecks(), checks + 1);

    // The lock ends after LoginLockSeconds (2 s here).
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    auto after = get(port_, path, login());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->result_int(), 200u) << after->body();

    // Holds logMutex while reading, because server threads may still call keepLine.
    std::lock_guard lock(logMutex);
    int refusedLines = 0, lockLines = 0;
    for (const auto& line : logLines()) {
        refusedLines += line.find("refused login from 127.0.0.1: wrong user name or password") != std::string::npos;
        lockLines += line.find("logins from 127.0.0.1 locked for 2 s after 10 failed logins") != std::string::npos;
        // No log line may contain the wrong password that was sent.
        EXPECT_EQ(line.find("nao-e-a-senha"), std::string::npos) << line;
    }
    // One refused line for each of the ten failures, and a single lock line when the tenth failure
    // locks the address.
    EXPECT_EQ(refusedLines, 10);
    EXPECT_EQ(lockLines, 1);
}

// An unknown user costs one password check and gets the same 403 body as a wrong password, so the
// answer does not reveal which user names exist. A right login costs one check the first time and
// none when repeated.
TEST_F(FrontDoor, AnUnknownUserIsCheckedLikeAWrongPassword) {
    auto& guard = host_->rest().loginGuard();
    struct Case {
        const char* what;
        std::string user, password;
        unsigned status;
        size_t checks;  // password checks the login costs
    };
    const std::vector<Case> cases = {
        {"unknown user", "ninguem", kPassword, 403, 1},
        {"unknown user, wrong password", "ninguem", "outra-senha-qualquer", 403, 1},
        {"wrong password", kUser, "outra-senha-qualquer", 403, 1},
        {"right login, first time", kUser, kPassword, 200, 1},
        {"right login again (remembered)", kUser, kPassword, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = guard.passwordChecks();
        auto r = get(port_, "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1",
                     {{"Authorization", basic(c.user, c.password)}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result_int(), c.status) << r->body();
        EXPECT_EQ(guard.passwordChecks() - before, c.checks);
        if (c.status == 403) {
            // The body is compared in full, so the unknown-user and wrong-password answers must
            // match byte for byte.
            EXPECT_EQ(r->body(), R"({"error":"wrong user name or password"})");
        }
    }
}

TEST_F(FrontDoor, ABurstOfWrongLoginsDoesNotHoldUpCallers) {
    // A scheduler's session and a login already known good, from before the burst.
    auto opened = get(port_, "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", login(), "127.0.0.2");
    ASSERT_TRUE(opened);
    const std::string pragma(opened->at("Pragma"));
    // "dssession=" is 10 characters, and the id runs up to the first comma. For example,
    // "dssession=ab12,x" gives "ab12". With no comma, find returns npos and substr takes the rest
    // of the header.
    const std::string sid = pragma.substr(10, pragma.find(',') - 10);

    // 100 wrong logins at once, each from its own address (no lock-out helps here).
    constexpr int kBurst = 100;
    std::atomic<int> answered{0}, ok{0}, busy{0}, refused{0};
    std::vector<std::thread> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.emplace_back([&, i] {
            const std::string from = "127.0.1." + std::to_string(i + 1);
            auto r = get(port_, "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1",
                         {{"Authorization", basic(kUser, "errada-" + std::to_string(i))}}, from.c_str(), "GET", 120000);
            if (r && r->result_int() == 200) ++ok;
            // Busy means a 503 with Retry-After 1, the answer given to logins beyond the waiting
            // room.
            if (r && r->result_int() == 503 && (*r)["Retry-After"] == "1") ++busy;
            if (r && r->result_int() == 403) ++refused;
            ++answered;
        });
    }
    // Once the burst is in (the first answers are the ones beyond the waiting room), the real
    // callers are served while wrong logins still wait for their checks.
    for (int i = 0; i < 1000 && busy == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto bySession = get(port_, "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", {{"Pragma", "dssession=" + sid}});
    auto byKnownLogin = get(port_, "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", login(), "127.0.0.2");
    // Snapshot taken right after both real callers were served. If it is under 100, they were
    // answered while burst requests were still waiting.
    const int answeredWhenServed = answered;
    for (auto& t : burst) t.join();
    ASSERT_TRUE(bySession);
    ASSERT_TRUE(byKnownLogin);
    EXPECT_EQ(bySession->result_int(), 200u) << bySession->body();
    EXPECT_EQ(byKnownLogin->result_int(), 200u) << byKnownLogin->body();
    EXPECT_LT(answeredWhenServed, kBurst);
    EXPECT_EQ(ok, 0);
    // Every burst login ends as busy or as a 403 refusal, and none gets in.
    EXPECT_EQ(busy + refused, kBurst);
    EXPECT_GT(busy, 0);  // beyond the waiting room, answered at once
}

// Runs the server binary with --set-rest-login, feeding the password on stdin through printf, and
// keeps stderr for the checks.
TEST(RestLoginCommand, RefusesShortPasswords) {
    vel::test::TempDir dir;
    const std::string config = dir.file("config.ini");
    std::ofstream(config) << "[Server]\n";
    auto run = [&](const std::string& password, std::string* err) {
        const std::string cmd = "printf '%s\\n' '" + password + "' | " VELTRANO_SERVER_BIN " --set-rest-login erp --config " +
                                config + " 2>" + dir.file("err.txt") + " >/dev/null";
        const int status = std::system(cmd.c_str());
        std::ifstream in(dir.file("err.txt"));
        err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Gives the exit code, or -1 when the process did not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    struct Case {
        const char* password;
        int exit;
    };
    // The 12-character minimum counts characters, not bytes: "çãoçãoçãoçã" is 22 bytes but only 11
    // characters, so it is refused.
    const std::vector<Case> cases = {
        {"x", 1},
        {"onze-letras", 1},            // 11 characters
        {"çãoçãoçãoçã", 1},            // 11 characters in 22 bytes
        {"doze-letras!", 0},           // 12
        {"çãoçãoçãoção", 0},           // 12 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // The config is reset for every case, so a hash saved by an earlier success cannot make a
        // refused case look stored.
        std::ofstream(config) << "[Server]\n";
        std::string err;
        EXPECT_EQ(run(c.password, &err), c.exit) << err;
        const auto cfg = vel::host::loadServerConfig(config);
        if (c.exit == 0) {
            EXPECT_TRUE(vel::host::verifyRestPassword(cfg.get("RestPasswordHash"), c.password));
        } else {
            EXPECT_NE(err.find("at least 12 characters"), std::string::npos) << err;
            // A refused password leaves RestPasswordHash empty.
            EXPECT_TRUE(cfg.get("RestPasswordHash").empty());
        }
    }
}

}  // namespace
