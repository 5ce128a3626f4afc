// The operator's side of the front end over real HTTP: /health, /metrics access, the
// integration log's data (login, filters, paging, XML), and the program's pages when it is
// started from an empty folder.
#include <gtest/gtest.h>
#include "http_client.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/sqlite_backend.h"
#include "free_port.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "ops/server_log.h"
#include "test_support.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Each test starts from nothing: a new embedded ERP database in a temporary folder, a config file
// that points at it and holds the REST login, 120 log rows, and a ServiceHost listening on a free
// port. TearDown stops the host, so the next test can start its own.
class Operator : public ::testing::Test {
protected:
    void SetUp() override {
        vel::db::createEmbeddedErp(dir_.file("erp"), true, false);
        config_ = dir_.file("config.ini");
        // std::ofstream truncates the file, so the [Server] section has to be written before
        // saveServerValue adds RestUser and RestPasswordHash. Written in the other order, the two
        // values would be erased.
        std::ofstream(config_) << "[Server]\nDatabase=sqlite:" << dir_.file("erp") << "\nUser=arven\n";
        vel::host::saveServerValue(config_, "RestUser", "op");
        // Only the hash goes into the config. The tests log in with the plain "s3gredo" through
        // client(), and the logging test checks that this text never appears in a log line.
        vel::host::saveServerValue(config_, "RestPasswordHash", vel::host::hashRestPassword("s3gredo"));
        // The test keeps a connection of its own to insert rows, to empty the registry, and to let
        // go of the file before it is moved.
        erp_ = vel::db::openDatabase({"sqlite:" + dir_.file("erp"), "arven", ""});
        // Log rows 1..120: every third a failure of the expense flow (resource 112) that needs
        // attention, the rest successes of the product flow; row 7's request is XML with markup.
        for (int id = 1; id <= 120; ++id) {
            // id % 3 == 1 picks 1, 4, 7, … 118, which is 40 failures with 118 the newest. Rows
            // 1..60 share the first day and rows 61..120 the second, so failures on the first day
            // are 1..58 (20 rows) and failures on the second day are 61..118.
            const bool failure = id % 3 == 1;
            // JSON_RETORNO is bound as NULL. The XML test expects it to come back as an empty
            // "retorno".
            erp_->exec(
                "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, "
                "TIMESTAMP_LOG, IDENTIFICADOR, CHAVE, SITUACAO, MENSAGEM_RETORNO, JSON_ENVIO, JSON_RETORNO, INFORMACOES) "
                "VALUES (:ID, :REC, :RES, :TS, :IDENT, :CHAVE, :SIT, :MSG, :ENVIO, NULL, :INFO)",
                {{"ID", vel::db::Value::number(id)},
                 {"REC", vel::db::Value::number(failure ? 112 : 101)},
                 {"RES", vel::db::Value::number(failure ? 1 : 0)},
                 {"TS", vel::db::Value::date(vel::db::DateTime{2026, 12, id <= 60 ? 1 : 2, 10, 0, 0})},
                 {"IDENT", vel::db::Value::text(failure ? "WSDL - Despesas" : "WSDL - Produtos (Empresa: 1)")},
                 {"CHAVE", vel::db::Value::number(2000 + id)},
                 {"SIT", vel::db::Value::text(failure ? "Falha na Execução" : "Executado")},
                 {"MSG", vel::db::Value::text(failure ? "<b>conta</b> não informada" : "")},
                 {"ENVIO", vel::db::Value::text(id == 7 ? "<a><b x=\"1\">&lt;script&gt;</b></a>" : "")},
                 {"INFO", vel::db::Value::text("Nº Documento: " + std::to_string(id))}});
        }
        // The host is started last, once the database and config are complete. freePort supplies
        // the port that client() and the raw HttpClient instances connect to.
        host_ = std::make_unique<vel::host::ServiceHost>(vel::host::HostSettings{config_, dir_.path(), "", {}, ""});
        port_ = vel::test::freePort();
        host_->start(port_);
    }
    void TearDown() override { host_->stop(); }

    // With login left true, the client sends Basic credentials op / s3gredo. client(false) sends
    // no Authorization header, which is how the anonymous answers are checked.
    vel::test::HttpClient client(bool login = true) {
        vel::test::HttpClient c("127.0.0.1", port_);
        if (login) c.set_basic_auth("op", "s3gredo");
        return c;
    }
    // Sends a logged-in GET to /Integracoes/dados with the query as given and expects 200. When no
    // response arrives, it records the failure and returns an empty json. Otherwise it returns the
    // parsed page, which has "linhas" and "mais".
    json rowsOf(const std::string& query) {
        auto c = client();
        auto r = c.Get("/Integracoes/dados?" + query);
        EXPECT_TRUE(r);
        if (!r) return json();
        EXPECT_EQ(r->status, 200) << r->body;
        return json::parse(r->body);
    }
    // The row ids come back as strings, e.g. "120", in the order the page lists them.
    static std::vector<std::string> ids(const json& page) {
        std::vector<std::string> out;
        for (const auto& r : page["linhas"]) out.push_back(r["id"]);
        return out;
    }

    vel::test::TempDir dir_;
    std::string config_;
    std::unique_ptr<vel::db::Database> erp_;
    std::unique_ptr<vel::host::ServiceHost> host_;
    int port_ = 0;
};

// Anonymous callers learn up or down and the time; the REST login also gets what was checked
// and why it failed.
TEST_F(Operator, HealthNamesWhatFailedOnlyWithTheLogin) {
    auto anonymous = client(false), operatorClient = client();
    // An anonymous body must have exactly two keys, status and a UTC time ending in Z. It must
    // leak neither the temporary folder path nor any table name.
    auto expectAnonymous = [&](int status, const char* state) {
        auto r = anonymous.Get("/health");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, status);
        const auto body = json::parse(r->body);
        EXPECT_EQ(body.size(), 2u) << r->body;
        EXPECT_EQ(body["status"], state);
        EXPECT_TRUE(std::regex_match(body["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << r->body;
        EXPECT_EQ(r->body.find(dir_.path()), std::string::npos) << r->body;
        EXPECT_EQ(r->body.find("INTEGRACAO"), std::string::npos) << r->body;
    };
    // With the seeded database both checks pass, so the anonymous answer is 200 "ok". The
    // logged-in answer also lists erp and registry as "ok".
    expectAnonymous(200, "ok");
    auto ok = operatorClient.Get("/health");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(json::parse(ok->body)["checks"], (json{{"erp", "ok"}, {"registry", "ok"}}));

    // The registry emptied: the connection works, the registry check names itself.
    erp_->exec("DELETE FROM ARVEN_MAT.INTEGRACAO_RECURSO");
    expectAnonymous(503, "failed");
    auto noRegistry = operatorClient.Get("/health");
    ASSERT_TRUE(noRegistry);
    EXPECT_EQ(noRegistry->status, 503);
    auto body = json::parse(noRegistry->body);
    EXPECT_EQ(body["checks"]["erp"], "ok");
    // Only the logged-in caller sees the failure text, and it names the table the check read.
    EXPECT_NE(body["checks"]["registry"].get<std::string>().find("INTEGRACAO_RECURSO"), std::string::npos);

    // The ERP folder gone: 503; its path only for the login.
    erp_.reset();
    const std::string moved = dir_.file("erp-moved");
    // Both requests, the logged-in one and the wrong-password one, are made while the file is
    // missing. It is renamed back before any ASSERT, because a failed ASSERT returns early and
    // would otherwise leave the database moved.
    fs::rename(dir_.file("erp"), moved);
    expectAnonymous(503, "failed");
    auto missing = operatorClient.Get("/health");
    vel::test::HttpClient wrong("127.0.0.1", port_);
    wrong.set_basic_auth("op", "not-the-s3gredo");
    auto refused = wrong.Get("/health");
    fs::rename(moved, dir_.file("erp"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 503);
    body = json::parse(missing->body);
    EXPECT_EQ(body["status"], "failed");
    // The logged-in answer names the file path the host tried to open, i.e. the original location.
    EXPECT_NE(body["checks"]["erp"].get<std::string>().find(dir_.file("erp")), std::string::npos) << missing->body;
    ASSERT_TRUE(refused);
    // A wrong password gets 403, not the details, and its body must not contain the folder path
    // either.
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body.find(dir_.path()), std::string::npos) << refused->body;
}

// /metrics needs no login here. The refused REST call before it opens no session, so the
// open-sessions gauge must still read 0. The Content-Type is the Prometheus text exposition
// format.
TEST_F(Operator, MetricsAnswerLoopbackInTheTextFormat) {
    auto c = client(false);
    c.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");  // refused: no login
    auto r = c.Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_NE(r->body.find("# TYPE veltrano_rest_calls_total counter"), std::string::npos);
    EXPECT_NE(r->body.find("veltrano_open_sessions 0"), std::string::npos);
}

// A function-local static, so the vector exists before any sink call. Nothing in this file clears
// it, which is why the logging test expects exactly its own four lines.
std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
}
// The sink may be called from the host's request threads. Every push and the final read take this
// mutex.
std::mutex capturedMutex;
void capture(const std::string& line) {
    std::lock_guard lock(capturedMutex);
    captured().push_back(line);
}

TEST_F(Operator, EveryRestCallIsLoggedWithoutItsPassword) {
    vel::ops::setLogSink(capture);
    client().Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");
    vel::test::HttpClient wrong("127.0.0.1", port_);
    wrong.set_basic_auth("op", "not-the-s3gredo");
    wrong.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");
    // A fresh logged-in client calls a method that does not exist. The expected fourth line is
    // status 500 with "Method updateNada not found".
    client().Get("/datasnap/rest/TSMVeltrano/updateNada/");
    vel::ops::setLogSink(nullptr);
    std::lock_guard lock(capturedMutex);
    const std::vector<std::regex> expected = {
        std::regex(R"( INFO rest: updateAtualiza_Processo session [0-9a-f]{8} status 200 \d+ ms \{"result":\[""\]\}\n$)"),
        std::regex(R"( WARN login: refused login from 127\.0\.0\.1: wrong user name or password\n$)"),
        std::regex(R"( WARN rest: unknown session - status 403 \d+ ms \{"error":"wrong user name or password"\}\n$)"),
        std::regex(R"( WARN rest: unknown session [0-9a-f]{8} status 500 \d+ ms \{"error":"Method updateNada not found"\}\n$)"),
    };
    ASSERT_EQ(captured().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(std::regex_search(captured()[i], expected[i])) << captured()[i];
        // No captured line may contain the password text, including the refused attempt's line.
        EXPECT_EQ(captured()[i].find("s3gredo"), std::string::npos);
    }
}

TEST_F(Operator, TheLogDataNeedsTheLoginWithoutABrowserPrompt) {
    // Both data endpoints behave alike. Without credentials the answer is 401 with no
    // WWW-Authenticate header, so a browser shows no login dialog. With a wrong password it is
    // 403.
    for (const char* path : {"/Integracoes/dados", "/Integracoes/xml?id=7"}) {
        SCOPED_TRACE(path);
        auto anonymous = client(false).Get(path);
        ASSERT_TRUE(anonymous);
        EXPECT_EQ(anonymous->status, 401);
        EXPECT_FALSE(anonymous->has_header("WWW-Authenticate"));
        vel::test::HttpClient wrong("127.0.0.1", port_);
        wrong.set_basic_auth("op", "wrong");
        auto refused = wrong.Get(path);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
    }
}

TEST_F(Operator, TheLogIsFilteredAndPagedNewestFirst) {
    struct Case {
        const char* query;
        std::vector<std::string> firstIds;
        bool more;
    };
    // Traced against the seeded rows. antes=118 excludes 118 itself. pendentes=1 keeps only
    // failures, so 118 then 115. situacao=falha&antes=4 leaves only row 1, so mais is false.
    // fluxo=despesas&ate=first day gives 58, 55, 52 … 1, which is 20 rows, fewer than 50, so mais
    // is false. de=second day&pendentes=1&antes=62 gives only 61, because 58 is on the first day.
    // de=third day matches nothing.
    const Case cases[] = {
        {"limite=3", {"120", "119", "118"}, true},
        {"limite=3&antes=118", {"117", "116", "115"}, true},
        {"limite=2&pendentes=1", {"118", "115"}, true},
        {"limite=2&situacao=falha&antes=4", {"1"}, false},
        {"limite=2&situacao=executado&fluxo=produtos", {"120", "119"}, true},
        {"limite=50&fluxo=despesas&ate=2026-12-01", {"58", "55", "52"}, false},
        {"limite=1&de=2026-12-02&pendentes=1&antes=62", {"61"}, false},
        {"limite=5&de=2026-12-03", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const json page = rowsOf(c.query);
        auto got = ids(page);
        // Only the leading ids listed in the case are compared, so a case may name fewer ids than
        // the page returns.
        got.resize(std::min(got.size(), c.firstIds.size()));
        EXPECT_EQ(got, c.firstIds);
        EXPECT_EQ(page["mais"], c.more);
    }
    // The full count for that filter: the 20 first-day failure rows 1, 4, … 58.
    EXPECT_EQ(rowsOf("limite=50&fluxo=despesas&ate=2026-12-01")["linhas"].size(), 20u);

    // A failure row of a built inbound flow offers its reprocessing method; successes do not.
    const json page = rowsOf("limite=2&antes=119");
    EXPECT_EQ(page["linhas"][0]["id"], "118");
    EXPECT_EQ(page["linhas"][0]["reprocessar"], "updateDespesas");
    EXPECT_EQ(page["linhas"][0]["mensagem"], "<b>conta</b> não informada");
    EXPECT_FALSE(page["linhas"][1].contains("reprocessar"));

    // A date that cannot be parsed is answered with 400, not with an empty page.
    auto bad = client().Get("/Integracoes/dados?de=amanha");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(Operator, AQueueReadRowIsNotListedAsNeedingAttention) {
    // The dispatcher's row for a queue read: flagged 1 by the log's rule, but it records no problem.
    erp_->exec("INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, "
               "IDENTIFICADOR, CHAVE, INFORMACOES) VALUES (121, 109, 1, 'WSDL - Fila Integração', 109, 'Id. Evento: 6065')");
    // Row 121 has resource 109, flag 1 and no SITUACAO. It is the newest row in the plain listing,
    // yet the pending listing still starts at 118.
    EXPECT_EQ(ids(rowsOf("limite=2")), (std::vector<std::string>{"121", "120"}));
    EXPECT_EQ(ids(rowsOf("limite=2&pendentes=1")), (std::vector<std::string>{"118", "115"}));
}

TEST_F(Operator, ARowsXmlComesPrettyPrintedAsText) {
    auto r = client().Get("/Integracoes/xml?id=7");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json body = json::parse(r->body);
    // Row 7's JSON_ENVIO is re-indented two spaces per level, with a trailing newline. The entity
    // &lt;script&gt; stays escaped. The NULL JSON_RETORNO reads as "".
    EXPECT_EQ(body["envio"], "<a>\n  <b x=\"1\">&lt;script&gt;</b>\n</a>\n");
    EXPECT_EQ(body["retorno"], "");
    auto none = client().Get("/Integracoes/xml?id=999");
    ASSERT_TRUE(none);
    // An id with no log row gives 404.
    EXPECT_EQ(none->status, 404);
}

// The program itself, started from an empty folder with no templates in it: every page is
// served, and the browser script is written into the server's own folder, not the caller's.
TEST(ProgramFromAnyFolder, PagesWorkFromAnEmptyFolder) {
    vel::test::TempDir dir;
    // Two folders: "empty" becomes the working directory and "home" becomes HOME, so any file the
    // program writes shows up in one of them.
    const fs::path empty = fs::path(dir.path()) / "empty", home = fs::path(dir.path()) / "home";
    fs::create_directories(empty);
    fs::create_directories(home);
    const int port = vel::test::freePort();
    vel::db::createEmbeddedErp(dir.file("erp"), true, false);
    // The port comes from the config this time, since the program is started as a separate
    // process, not through ServiceHost::start. LogLevel=error keeps its output small.
    std::ofstream(dir.file("config.ini")) << "[Server]\nPort=" << port << "\nDatabase=sqlite:" << dir.file("erp")
                                          << "\nUser=arven\nLogLevel=error\n";
    const std::string cmd = "(cd '" + empty.string() + "' && exec env -u XDG_CACHE_HOME -u STATE_DIRECTORY HOME='" +
                            home.string() + "' '" VELTRANO_SERVER_BIN "' --headless --config '" +
                            dir.file("config.ini") + "') > /dev/null 2>&1 & echo $!";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    long pid = 0;
    ASSERT_EQ(fscanf(p, "%ld", &pid), 1);
    pclose(p);
    vel::test::HttpClient c("127.0.0.1", port);
    // Polls /health every 50 ms, up to 100 times, i.e. about 5 s, until the server answers.
    for (int i = 0; i < 100 && !c.Get("/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const char* path : {"/", "/ReverseString", "/ServerFunctionInvoker", "/Integracoes", "/js/serverfunctions.js"}) {
        SCOPED_TRACE(path);
        auto r = c.Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
    }
    // After SIGTERM, kill(pid, 0) succeeding means the process still exists. The loop waits up to
    // about 5 s for it to go before the folders are inspected.
    kill(static_cast<pid_t>(pid), SIGTERM);
    for (int i = 0; i < 100 && kill(static_cast<pid_t>(pid), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nothing was written to the working directory. The generated script lives under
    // HOME/.cache/veltrano-server instead.
    EXPECT_TRUE(fs::is_empty(empty));
    EXPECT_TRUE(fs::exists(home / ".cache" / "veltrano-server" / "serverfunctions.js"));
}

TEST(ProgramFromAnyFolder, QueryPrintsItsHeaderAlsoWithoutRowsAndVersionAnswers) {
    vel::test::TempDir dir;
    vel::db::createEmbeddedErp(dir.file("erp"), false, false);
    std::ofstream(dir.file("config.ini")) << "[Server]\nDatabase=sqlite:" << dir.file("erp") << "\nUser=arven\n";
    // Captures only standard output, 512 bytes per fgets, and returns what was read even if popen
    // failed.
    auto run = [](const std::string& cmd) {
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[512];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        if (p) pclose(p);
        return out;
    };
    // WHERE 1 = 0 selects no rows, yet the tab-separated header line with the column names must
    // still be printed.
    EXPECT_EQ(run("'" VELTRANO_SERVER_BIN "' --config '" + dir.file("config.ini") +
                  "' --query \"SELECT ID_INTEGRACAO_LOG, SITUACAO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE 1 = 0\""),
              "ID_INTEGRACAO_LOG\tSITUACAO\n");
    // rfind with position 0 is a starts-with test: the --version output must begin with
    // "veltrano-server ".
    EXPECT_EQ(run("'" VELTRANO_SERVER_BIN "' --version").rfind("veltrano-server ", 0), 0u);
}

}  // namespace
