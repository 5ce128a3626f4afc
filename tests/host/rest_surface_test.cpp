// The REST surface over real HTTP: a golden table of exchanges (verb, path, login, body ->
// status and body), then sessions, expiry, Stop and the login outcomes.
#include <gtest/gtest.h>
#include "http_client.h"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "db/sqlite_backend.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/rest_server.h"
#include "host/service_host.h"
#include "free_port.h"
#include "raw_http.h"
#include "sim/tls_certificate.h"
#include "test_support.h"

namespace {


// Fixture giving each test its own temporary folder with an embedded ERP, a settings file holding
// the ERP login and the REST login "erp" (stored only as a hash of "s3gredo"), and a ServiceHost
// listening on a free port.
class RestSurface : public ::testing::Test {
protected:
    void SetUp() override {
        vel::db::createEmbeddedErp(dir_.file("erp"), true, false);
        config_ = dir_.file("config.ini");
        // The temporary ofstream is flushed and closed at the end of this statement, so the
        // [Server] section is on disk before saveServerValue adds the REST keys to the same file.
        std::ofstream(config_) << "[Server]\nDatabase=sqlite:" << dir_.file("erp") << "\nUser=arven\nPassword=erp-pw\n";
        vel::host::saveServerValue(config_, "RestUser", "erp");
        // Only the hash is written; client() sends the plain "s3gredo", so the two must change
        // together.
        vel::host::saveServerValue(config_, "RestPasswordHash", vel::host::hashRestPassword("s3gredo"));
        host_ = std::make_unique<vel::host::ServiceHost>(vel::host::HostSettings{config_, dir_.path(), "", {}, ""});
        port_ = vel::test::freePort();
        host_->start(port_);
    }
    // Tests that stop and restart the host leave it running, so this single stop holds for every
    // test.
    void TearDown() override { host_->stop(); }

    // Returns a client with HTTP Basic set by default; pass false to send no Authorization header,
    // so that a session id alone has to carry the call.
    vel::test::HttpClient client(bool login = true) {
        vel::test::HttpClient c("127.0.0.1", port_);
        if (login) c.set_basic_auth("erp", "s3gredo");
        return c;
    }

    vel::test::TempDir dir_;
    std::string config_;
    std::unique_ptr<vel::host::ServiceHost> host_;
    // Kept in the fixture so a restart reuses the same port and the client factories can read it
    // through `this`.
    int port_ = 0;
};

// One row of the golden table: the request sent, then the status and body expected back.
struct Exchange {
    const char* verb;
    const char* path;
    // Rows with "none", or any value other than the three handled in expectGoldenExchanges, are
    // sent with no Authorization header.
    const char* login;  // "ok", "none", "wrong", "nouser"
    const char* body;
    int status;
    const char* responseBody;  // exact; nullptr = only the status is checked
};

// The golden table, sent through fresh clients made by `newClient` (plain HTTP or HTTPS).
void expectGoldenExchanges(const std::function<vel::test::HttpClient()>& newClient) {
    // The rows pin the verb prefixes: GET and POST call "update<name>" (POST adds it even when the
    // name already has it, hence "updateupdateAtualiza_Processo"), PUT calls "accept<name>" and
    // answers 201, DELETE calls "cancel<name>", and a name in %22 quotes is used as written; class
    // and method match case-insensitively and a trailing slash is dropped. URL segments and the
    // body's _parameters or bare JSON string add up, so "/1" plus ["7"] gives 2 arguments against
    // 1.
    const std::vector<Exchange> table = {
        // Verbs and names.
        {"GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/123", "ok", nullptr, 200, R"({"result":[""]})"},
        {"GET", "/DataSnap/REST/tsmveltrano/UPDATEATUALIZA_PROCESSO/123", "ok", nullptr, 200, R"({"result":[""]})"},
        {"GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/123/", "ok", nullptr, 200, R"({"result":[""]})"},
        {"GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Invoice", "ok", nullptr, 200, R"({"result":[""]})"},
        {"POST", "/datasnap/rest/TSMVeltrano/Atualiza_Processo/1", "ok", "", 200, R"({"result":[""]})"},
        {"POST", "/datasnap/rest/TSMVeltrano/%22updateAtualiza_Processo%22/1", "ok", "", 200, R"({"result":[""]})"},
        {"PUT", "/datasnap/rest/TSMVeltrano/%22updateAtualiza_Invoice%22/1", "ok", "", 201, R"({"result":[""]})"},
        {"POST", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/", "ok", "", 500,
         R"({"error":"Method updateupdateAtualiza_Processo not found"})"},
        {"PUT", "/datasnap/rest/TSMVeltrano/Atualiza_Processo", "ok", "", 500, R"({"error":"Method acceptAtualiza_Processo not found"})"},
        {"DELETE", "/datasnap/rest/TSMVeltrano/Atualiza_Processo", "ok", nullptr, 500,
         R"({"error":"Method cancelAtualiza_Processo not found"})"},
        {"GET", "/datasnap/rest/TSMVeltrano/a%C3%A7%C3%A3o", "ok", nullptr, 500, R"({"error":"Method a\u00e7\u00e3o not found"})"},
        {"PATCH", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo", "ok", "", 501, nullptr},
        {"GET", "/datasnap/rest/Outra/updateAtualiza_Processo", "ok", nullptr, 404, R"({"error":"class Outra not found"})"},
        // Arguments: URL, body, null, surplus, numbers.
        {"POST", "/datasnap/rest/TSMVeltrano/Atualiza_Processo", "ok", R"({"_parameters":["7"]})", 200, R"({"result":[""]})"},
        {"POST", "/datasnap/rest/TSMVeltrano/Atualiza_Processo", "ok", R"("7")", 200, R"({"result":[""]})"},
        {"POST", "/datasnap/rest/TSMVeltrano/Atualiza_Processo/1", "ok", R"({"_parameters":["7"]})", 500,
         R"({"error":"Method updateAtualiza_Processo takes 1 parameter(s); 2 given"})"},
        {"POST", "/datasnap/rest/TSMVeltrano/Atualiza_Processo", "ok", "{nao json", 500, R"({"error":"the request body is not JSON"})"},
        {"GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/null", "ok", nullptr, 200, R"({"result":[""]})"},
        {"GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/a/b", "ok", nullptr, 500,
         R"({"error":"Method updateAtualiza_Processo takes 1 parameter(s); 2 given"})"},
        {"GET", "/datasnap/rest/TSMVeltrano/updateProduto/S/abc", "ok", nullptr, 500,
         R"({"error":"argument AIdRecurso is not a number: \"abc\""})"},
        // A flow's own answer text (a resend id that is not a number: refused before any call).
        {"GET", "/datasnap/rest/TSMVeltrano/updateExpedicao/abc", "ok", nullptr, 200,
         R"({"result":["Falha ao integrar os dados da expedi\u00e7\u00e3o. Por favor, verifique os logs de Integra\u00e7\u00e3o."]})"},
        // Login outcomes.
        {"GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", "none", nullptr, 401,
         "{\"error\":\"login required (HTTP Basic)\"}"},
        {"GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", "nouser", nullptr, 401,
         R"({"error":"login required: empty user name"})"},
        {"GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", "wrong", nullptr, 403,
         R"({"error":"wrong user name or password"})"},
    };
    // Each row gets a fresh client, so neither a session nor a kept-alive connection carries over
    // from the row before.
    for (const auto& x : table) {
        SCOPED_TRACE(std::string(x.verb) + " " + x.path + " login=" + x.login);
        vel::test::HttpClient c = newClient();
        const std::string login = x.login;
        if (login == "ok") c.set_basic_auth("erp", "s3gredo");
        if (login == "wrong") c.set_basic_auth("erp", "errada");
        if (login == "nouser") c.set_basic_auth("", "s3gredo");
        const std::string verb = x.verb;
        // A null body is sent as an empty string; GET and DELETE do not send it at all.
        const std::string body = x.body ? x.body : "";
        // Any verb that is not GET, POST, PUT or PATCH falls through to DELETE.
        vel::test::HttpResult r = verb == "GET"    ? c.Get(x.path)
                            : verb == "POST"  ? c.Post(x.path, body, "application/json")
                            : verb == "PUT"   ? c.Put(x.path, body, "application/json")
                            : verb == "PATCH" ? c.Patch(x.path, body, "application/json")
                                              : c.Delete(x.path);
        // ASSERT inside this void helper returns from it, so a failed transport skips every
        // remaining row.
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->status, x.status);
        if (x.responseBody) {
            EXPECT_EQ(r->body, x.responseBody);
        }
        if (r->status == 200 || r->status == 201) {
            EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
            EXPECT_EQ(r->get_header_value("Pragma").rfind("dssession=", 0), 0u);
        }
        // 401 answers must also carry the Basic challenge; 403 answers are checked for body only.
        if (r->status == 401) {
            EXPECT_EQ(r->get_header_value("WWW-Authenticate"), "Basic realm=\"REST\"");
        }
    }
}

TEST_F(RestSurface, GoldenExchanges) {
    // Plain HTTP clients without login; each row sets its own.
    expectGoldenExchanges([this] { return vel::test::HttpClient("127.0.0.1", port_); });
}

// The same server with a certificate: the same exchanges over HTTPS, and plain HTTP gets no answer.
TEST_F(RestSurface, HttpsOnlyWhenACertificateIsSet) {
    // The certificate and key files must outlive the restarted host, so the object lives for the
    // whole test.
    vel::sim::test::SelfSignedCertificate cert;
    // The host is stopped before the TLS keys are written, since the test restarts it to have them
    // take effect.
    host_->stop();
    vel::host::saveServerValue(config_, "TlsCertificateFile", cert.cert);
    vel::host::saveServerValue(config_, "TlsKeyFile", cert.key);
    host_->start(port_);
    EXPECT_TRUE(host_->tls());
    // The third argument makes the client speak HTTPS, so the same golden rows are replayed over
    // TLS.
    expectGoldenExchanges([this] { return vel::test::HttpClient("127.0.0.1", port_, true); });

    // A raw plaintext request to the TLS port: within 5000 ms no HTTP answer may come back, and
    // the server must drop the connection.
    vel::test::RawConnection plain(port_);
    const std::string auth = "Authorization: Basic ZXJwOnMzZ3JlZG8=\r\n";  // erp:s3gredo
    auto answer = plain.request(vel::test::wireRequest("GET", "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", auth), 5000);
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(plain.closedByPeer(5000));

    // Only one of the two files set: the server does not start, and says what is missing.
    host_->stop();
    // With the certificate still set and the key cleared, start must throw a runtime_error whose
    // text names TlsKeyFile.
    vel::host::saveServerValue(config_, "TlsKeyFile", "");
    try {
        host_->start(port_);
        // ADD_FAILURE rather than ASSERT, so the test still reaches the lines below that restore a
        // startable configuration.
        ADD_FAILURE() << "started with a certificate and no key";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("TlsKeyFile"), std::string::npos) << e.what();
    }
    // With both files cleared the host starts again on plain HTTP, leaving TearDown a running host
    // to stop.
    vel::host::saveServerValue(config_, "TlsCertificateFile", "");
    host_->start(port_);  // TearDown stops it
}

std::string sessionOf(const vel::test::HttpResult& r) {
    std::string p = r->get_header_value("Pragma");
    return p.substr(10, p.find(',') - 10);
}

TEST_F(RestSurface, SessionsAreReusedExpireAndEndWithStop) {
    auto first = client().Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");
    ASSERT_TRUE(first);
    const std::string id = sessionOf(first);
    // A fresh session id is 32 characters, the same length as the bogus id used below.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(host_->rest().sessionCount(), 1u);

    // The session id alone lets the caller in, on the same session.
    auto anon = client(false);
    vel::test::Headers h{{"Pragma", "dssession=" + id}};
    auto again = anon.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/2", h);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(sessionOf(again), id);
    EXPECT_EQ(host_->rest().sessionCount(), 1u);

    // ... or in the query as ?sid=.
    auto bySid = anon.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/2?sid=" + id);
    ASSERT_TRUE(bySid);
    EXPECT_EQ(bySid->status, 200);
    EXPECT_EQ(sessionOf(bySid), id);

    // An unknown id is refused, login or not.
    const std::string expired =
        R"({"SessionExpired":"The specified session has expired due to inactivity or was an invalid Session ID"})";
    // Well-formed but never issued, so it is refused even though client() also sends a valid Basic
    // login.
    vel::test::Headers bogus{{"Pragma", "dssession=0123456789abcdef0123456789abcdef"}};
    auto unknown = client().Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/2", bogus);
    EXPECT_EQ(unknown->status, 403);
    EXPECT_EQ(unknown->body, expired);

    // Stop ends every session.
    host_->stop();
    host_->start(port_);
    EXPECT_EQ(host_->rest().sessionCount(), 0u);
    vel::test::HttpClient after("127.0.0.1", port_);
    EXPECT_EQ(after.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/2", h)->body, expired);

    // CloseSession ends the caller's session.
    auto fresh = client().Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");
    vel::test::Headers hf{{"Pragma", "dssession=" + sessionOf(fresh)}};
    auto closed = client(false).Get("/datasnap/rest/CloseSession/", hf);
    EXPECT_EQ(closed->status, 200);
    EXPECT_EQ(closed->body, R"({"result":[true]})");
    // Once closed, the same id is refused with 403 like any unknown id.
    EXPECT_EQ(client(false).Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", hf)->status, 403);

    // Idle sessions expire after SessionTimeout seconds.
    vel::host::saveServerValue(config_, "SessionTimeout", "1");
    auto s = client().Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");
    // 43 = 10 for "dssession=" + 32 for the id + 1 for the comma, so what follows is the expiry, 1
    // s given in milliseconds.
    EXPECT_EQ(s->get_header_value("Pragma").substr(43), "dssessionexpires=1000");
    vel::test::Headers h2{{"Pragma", "dssession=" + sessionOf(s)}};
    // 2100 ms leaves more than a second of margin past the 1-second timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(client(false).Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/2", h2)->body, expired);
}

TEST_F(RestSurface, KeepAliveConnectionServesManyCalls) {
    auto c = client();
    // Keep-alive makes the 50 calls below reuse one connection; with the session header they must
    // also reuse one session, so the count stays at 1.
    c.set_keep_alive(true);
    auto first = c.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");
    vel::test::Headers h{{"Pragma", "dssession=" + sessionOf(first)}};
    for (int i = 0; i < 50; ++i) {
        auto r = c.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1", h);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
    }
    EXPECT_EQ(host_->rest().sessionCount(), 1u);
}

TEST_F(RestSurface, NoLoginConfiguredRefusesEveryCallAndSaysWhy) {
    // The file is rewritten without the REST keys and the host is not restarted; the next call
    // must be refused and point the operator to --set-rest-login.
    std::ofstream(config_) << "[Server]\nDatabase=sqlite:" << dir_.file("erp") << "\n";
    auto r = client().Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_NE(r->body.find("--set-rest-login"), std::string::npos) << r->body;
}

TEST_F(RestSurface, SessionGetsTheDatabaseFromConfigAndReportsItsFailure) {
    // The database path must appear in the 500 body, while the ERP password "erp-pw" from the
    // settings file must not.
    vel::host::saveServerValue(config_, "Database", "sqlite:" + dir_.file("nao-existe"));
    auto r = client().Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_NE(r->body.find("nao-existe"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("erp-pw"), std::string::npos) << r->body;
}

// Unit checks of parseRestTarget, which fills a RestCall and returns an empty optional on success
// or a value on a refused target.
TEST(RestTarget, VerbMappingAndSegments) {
    struct Case {
        const char* verb;
        const char* target;
        const char* method;
        std::vector<std::optional<std::string>> args;
    };
    const std::vector<Case> cases = {
        {"GET", "/datasnap/rest/TSMVeltrano/updateProduto/S/0", "updateProduto", {"S", "0"}},
        {"POST", "/datasnap/rest/TSMVeltrano/Produto/S/0", "updateProduto", {"S", "0"}},
        {"POST", "/datasnap/rest/TSMVeltrano/%22updateProduto%22/S/0", "updateProduto", {"S", "0"}},
        {"PUT", "/datasnap/rest/TSMVeltrano/Produto", "acceptProduto", {}},
        {"DELETE", "/datasnap/rest/TSMVeltrano/Produto", "cancelProduto", {}},
        {"GET", "/datasnap/rest/TSMVeltrano/m/a%2Fb/%C3%A7%C3%A3o//null/?x=1", "m", {"a/b", "ção", "", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        vel::host::RestCall call;
        EXPECT_FALSE(vel::host::parseRestTarget(c.verb, c.target, call).has_value());
        EXPECT_EQ(call.method, c.method);
        EXPECT_EQ(call.args, c.args);
    }
    vel::host::RestCall call;
    // A target with no method segment, and one outside /datasnap/rest, are refused.
    EXPECT_TRUE(vel::host::parseRestTarget("GET", "/datasnap/rest/TSMVeltrano", call).has_value());
    EXPECT_TRUE(vel::host::parseRestTarget("GET", "/datasnap/other/TSMVeltrano/x", call).has_value());
}

}  // namespace
