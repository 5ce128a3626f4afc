// Calls over real HTTP(S) to a server inside the test process: what goes on the wire, connection
// reuse, capture hooks, faults versus transport failures, time-out, TLS verification, binding.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "http/server.h"
#include "soap/errors.h"
#include "soap/serializer.h"
#include "soap/service.h"
#include "soap/status.h"
#include "soap_fixtures.h"
#include "test_support.h"

using namespace vel::soap;
using namespace vel::soap::test;
using namespace std::chrono_literals;

namespace {

// What the test server recorded for one POST request; remotePort is the client's source port,
// which tells one connection from another.
struct Received {
    std::string path, body, authorization, contentType, soapAction;
    bool hasAuthorization = false;
    int remotePort = 0;
};

using Request = vel::http::HttpRequest;
using Response = vel::http::HttpResponse;
using Handler = std::function<void(const Request&, Response&)>;

// An HTTP(S) server on a free local port that records every request and answers through a
// handler that the test may change between calls. Each request is answered on a thread of its
// own, so a held answer blocks nothing else.
class TestServer {
public:
    // Port 0 lets the system pick a free port, which is read back once the server has started.
    // maxRequestBytes is 256 << 20, that is 256 MiB. The certificate and key files are passed
    // through as given, and the HTTPS test passes both.
    explicit TestServer(const std::string& tlsCert = "", const std::string& tlsKey = "") {
        vel::http::HttpServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.maxRequestBytes = 256u << 20;
        options.tlsCertFile = tlsCert;
        options.tlsKeyFile = tlsKey;
        // The server hands each request to a callback. That callback starts a thread and keeps it
        // in threads_ under threadsMutex_, so the destructor can join every thread it started.
        server_ = std::make_unique<vel::http::HttpServer>(options, [this](Request req, vel::http::Responder respond) {
            std::lock_guard lock(threadsMutex_);
            threads_.emplace_back([this, req = std::move(req), respond = std::move(respond)] {
                Response res;
                if (req.method == "POST") {
                    // The handler is copied under mutex_ and run after the lock is dropped. This
                    // lets answer() replace the handler while a call is running, and a held
                    // handler cannot block the recording of later requests.
                    Handler h;
                    {
                        std::lock_guard lock(mutex_);
                        received_.push_back({req.path, req.body, req.get_header_value("Authorization"),
                                             req.get_header_value("Content-Type"),
                                             req.get_header_value("SOAPAction"),
                                             req.has_header("Authorization"), req.remote_port});
                        h = handler_;
                    }
                    h(req, res);
                } else {
                    // Requests that are not POST get a 404 and are not recorded, so received()
                    // lists only calls to the service.
                    res.status = 404;
                }
                respond(std::move(res));
            });
        });
        server_->start();
        port_ = server_->port();
    }
    // release() comes first so that any handler waiting in hold() returns at once. Without it, the
    // join below could wait up to ten seconds for each held answer. The server is then stopped,
    // and only after that are the threads joined.
    ~TestServer() {
        release();
        server_->stop();
        std::lock_guard lock(threadsMutex_);
        for (auto& t : threads_) t.join();
    }

    void answer(Handler h) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(h);
    }
    // Captures the status and body by value, so the handler stays valid after the caller's strings
    // are gone.
    void answer(int status, std::string body) {
        answer([status, body](const Request&, Response& res) {
            res.status = status;
            res.set_content(body, "text/xml; charset=utf-8");
        });
    }
    // Holds every answer until release() (or ten seconds).
    void hold() {
        // released_ is never reset. After release(), this handler and any later hold() answer at
        // once with "late".
        answer([this](const Request&, Response& res) {
            std::unique_lock lock(holdMutex_);
            holdCv_.wait_for(lock, 10s, [this] { return released_; });
            res.set_content("late", "text/plain");
        });
    }
    void release() {
        std::lock_guard lock(holdMutex_);
        released_ = true;
        holdCv_.notify_all();
    }

    std::string url(const std::string& path = "/ShopWSImpl", const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    // Returns a copy taken under the lock, so tests can read it while request threads may still be
    // appending.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::unique_ptr<vel::http::HttpServer> server_;
    std::mutex threadsMutex_;
    std::vector<std::thread> threads_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<Received> received_;
    // Until a test calls answer(), every POST gets a bare 500.
    Handler handler_ = [](const Request&, Response& res) { res.status = 500; };
    std::mutex holdMutex_;
    std::condition_variable holdCv_;
    bool released_ = false;
};

// Builds a SOAP envelope whose body holds operation + "Response" in namespace urn:test:shop, with
// a return element that carries mensagemErro and status. For example, "processaInterface" gives
// <ns2:processaInterfaceResponse>. The arguments are inserted without XML escaping.
std::string statusAnswer(const char* operation, const char* mensagemErro, const char* status) {
    return std::string("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                       "<soap:Body><ns2:") + operation + "Response xmlns:ns2=\"urn:test:shop\">"
           "<return><mensagemErro>" + mensagemErro + "</mensagemErro><status>" + status +
           "</status></return></ns2:" + operation + "Response></soap:Body></soap:Envelope>";
}

// Builds a SOAP Server fault whose faultstring is the given text, inserted unescaped.
std::string faultAnswer(const char* text) {
    return std::string("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                       "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>") +
           text + "</faultstring></soap:Fault></soap:Body></soap:Envelope>";
}

// EVP_EncodeBlock writes 4 characters for every 3 input bytes, rounding up, and then a NUL. The
// buffer therefore holds one extra byte, and the result is cut to the returned length, which
// leaves the NUL out. For example, 5 bytes give a 9-byte buffer and n = 8.
std::string base64(const std::string& in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Captures what the hooks receive.
struct Capture {
    std::vector<std::string> requests, responses;
    // Both hooks receive a string_view, which is ignored here, and the full text. The before-hook
    // gets what is sent and the after-hook gets what is answered.
    void attach(HttpCaller& caller) {
        caller.setBeforeExecute([this](std::string_view, const std::string& x) { requests.push_back(x); });
        caller.setAfterExecute([this](std::string_view, const std::string& x) { responses.push_back(x); });
    }
};

// Binds the kShop contract to the given address and settings; the default Settings have no
// overrides.
Service shop(HttpCaller& caller, const std::string& url, Settings settings = {}) {
    return bindService(kShop, url, caller, settings);
}

TEST(HttpCall, RequestArrivesAsSentAndTheAnswerIsRead) {
    TestServer server;
    const std::string answer = statusAnswer("processaInterfaceAsync", "", "Success");
    server.answer(200, answer);
    HttpCaller caller("HttpRIO");
    // The password itself contains a colon. The Authorization header must still be the Base64 of
    // "user:password" taken as a whole.
    caller.setCredentials("veltrano", "s3cr:et");
    Capture capture;
    capture.attach(caller);

    // A nil item sits among the entries, so the wire body must carry it just as request()
    // serialises it.
    const std::vector<Message> items{Message(kItem).set("code", "A1"), Message::nil(kItem)};
    Service service = shop(caller, server.url());
    const ProcessingStatus status = readStatus(service.call("processaInterfaceAsync", items));
    EXPECT_TRUE(status.answered);
    EXPECT_TRUE(status.accepted());
    EXPECT_EQ(status.status, "Success");

    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/ShopWSImpl");
    EXPECT_EQ(got[0].contentType, "text/xml; charset=utf-8");
    // The SOAPAction header is sent as a quoted empty string, not left out.
    EXPECT_EQ(got[0].soapAction, "\"\"");
    EXPECT_EQ(got[0].authorization, "Basic " + base64("veltrano:s3cr:et"));
    // service.request() serialises without sending. An equal body shows that call() sends exactly
    // that serialisation.
    EXPECT_EQ(got[0].body, service.request("processaInterfaceAsync", items));
    ASSERT_EQ(capture.requests.size(), 1u);
    // The before-hook sees the exact bytes the server received, and the after-hook sees the exact
    // answer body.
    EXPECT_EQ(capture.requests[0], got[0].body);
    ASSERT_EQ(capture.responses.size(), 1u);
    EXPECT_EQ(capture.responses[0], answer);
}

// A request written entry by entry goes out as call() sends the same entries, and its answer
// is read the same way.
TEST(HttpCall, EntryByEntryRequestArrivesAsCallSendsIt) {
    TestServer server;
    server.answer(200, statusAnswer("processaInterfaceAsync", "", "Success"));
    HttpCaller caller("HttpRIO");
    Capture capture;
    capture.attach(caller);
    const std::vector<Message> items{Message(kItem).set("code", "A1"), Message::nil(kItem),
                                     Message(kItem).set("code", "ção")};
    Service service = shop(caller, server.url());
    OutgoingRequest request = service.startRequest("processaInterfaceAsync");
    for (const Message& m : items) request.add(m);
    // send() takes the request by move; the outgoing request is used up by sending it.
    EXPECT_TRUE(readStatus(service.send(std::move(request))).accepted());
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, service.request("processaInterfaceAsync", items));
    ASSERT_EQ(capture.requests.size(), 1u);
    EXPECT_EQ(capture.requests[0], got[0].body);
}

TEST(HttpCall, EachCallerKeepsItsConnectionAndSendsItsCredentialsEveryTime) {
    TestServer server;
    server.answer(200, statusAnswer("processaInterface", "", "Success"));
    // Only the first caller gets credentials, so the second caller's request shows whether
    // credentials leak between callers.
    HttpCaller first("HttpRIO"), second("HTTPRIOAux");
    first.setCredentials("u1", "p1");
    Service a = shop(first, server.url()), b = shop(second, server.url());
    const Message item = Message(kItem).set("code", "1");
    a.call("processaInterface", item);
    a.call("processaInterface", item);
    b.call("processaInterface", item);
    a.call("processaInterface", item);

    auto got = server.received();
    ASSERT_EQ(got.size(), 4u);
    // An equal client port on the server side means the same TCP connection was used. The second
    // caller's call in between must not disturb the first caller's connection.
    EXPECT_EQ(got[0].remotePort, got[1].remotePort) << "second call reuses the connection";
    EXPECT_EQ(got[0].remotePort, got[3].remotePort);
    EXPECT_NE(got[0].remotePort, got[2].remotePort) << "the other caller has its own";
    for (int i : {0, 1, 3}) EXPECT_EQ(got[i].authorization, "Basic " + base64("u1:p1"));
    EXPECT_FALSE(got[2].hasAuthorization) << "no credentials set, none sent";
}

TEST(HttpCall, FaultsAndTransportFailuresAreDistinguished) {
    // Says which exception family each case must raise. Remote is RemoteError, BadAnswer is
    // ResponseError, and the other two are TransportError kinds.
    enum class Expect { Remote, HttpStatus, BadAnswer, Connect };
    struct Case {
        const char* what;
        Handler handler;  // nullptr: nothing listens
        Expect expect;
        const char* message;
        bool afterHook;
    };
    // 50 MiB shared by reference by the two oversized cases. It lives until the end of the test,
    // so the handlers never outlive it.
    const std::string big(50u << 20, 'x');
    const Case cases[] = {
        {"500 with a SOAP fault",
         [](auto&, auto& res) { res.status = 500; res.set_content(faultAnswer("Produto inválido"), "text/xml"); },
         Expect::Remote, "Produto inválido", true},
        {"200 with a SOAP fault",
         [](auto&, auto& res) { res.set_content(faultAnswer("quota"), "text/xml"); },
         Expect::Remote, "quota", true},
        {"500 without a fault",
         [](auto&, auto& res) { res.status = 500; res.set_content("<html>Internal error</html>", "text/html"); },
         Expect::HttpStatus, "HTTP status 500 without a SOAP fault", true},
        {"404 without body", [](auto&, auto& res) { res.status = 404; },
         Expect::HttpStatus, "HTTP status 404", true},
        {"200 that is not XML",
         [](auto&, auto& res) { res.set_content("OK", "text/plain"); },
         Expect::BadAnswer, "processaInterface at http://127.0.0.1", true},
        {"200 answering another operation",
         [](auto&, auto& res) { res.set_content(statusAnswer("getItems", "", ""), "text/xml"); },
         Expect::BadAnswer, "instead of <processaInterfaceResponse>", true},
        {"50 MB answer with its length announced",
         [&big](auto&, auto& res) { res.set_content(big, "text/xml"); },
         Expect::BadAnswer, "larger than", false},
        {"50 MB answer streamed without length",
         [&big](auto&, auto& res) {
             // A chunked answer has no Content-Length, so the caller can only find it too large
             // while reading it. Only the announced case can be refused from its header.
             res.chunked = true;
             res.set_content(big, "text/xml");
         },
         Expect::BadAnswer, "larger than", false},
        {"connection refused", nullptr, Expect::Connect, "cannot connect to", false},
    };

    TestServer server;
    // The port of a server that has already been destroyed serves as the target of the
    // refused-connection case.
    int closedPort;
    {
        TestServer gone;
        closedPort = gone.port();
    }
    for (const auto& c : cases) {
        // A new caller for each case means no connection from a previous case is carried over.
        HttpCaller caller;
        Capture capture;
        capture.attach(caller);
        const std::string url =
            c.handler ? server.url() : "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
        if (c.handler) server.answer(c.handler);
        Service service = shop(caller, url);
        const auto start = std::chrono::steady_clock::now();
        try {
            service.call("processaInterface", Message(kItem));
            // ADD_FAILURE rather than FAIL, so one case that does not throw still lets the
            // remaining cases run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const RemoteError& e) {
            EXPECT_EQ(c.expect, Expect::Remote) << c.what << ": " << e.what();
            // A SOAP fault's message must equal the faultstring exactly. The other families only
            // need to contain the expected text.
            EXPECT_STREQ(e.what(), c.message) << c.what;
        } catch (const ResponseError& e) {
            EXPECT_EQ(c.expect, Expect::BadAnswer) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        } catch (const TransportError& e) {
            // Only HttpStatus and Connect can arrive here legitimately. The expected kind is
            // derived from the case, and the check below catches any other family.
            const auto kind = c.expect == Expect::HttpStatus ? TransportError::Kind::HttpStatus
                                                             : TransportError::Kind::Connect;
            EXPECT_TRUE(c.expect == Expect::HttpStatus || c.expect == Expect::Connect)
                << c.what << ": " << e.what();
            EXPECT_EQ(e.kind(), kind) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Ten seconds bounds each case, so the 50 MiB answers must be cut off rather than read to
        // the end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
        // The before-hook runs even when the connection is refused. The after-hook runs only when
        // an answer of acceptable size was actually read.
        EXPECT_EQ(capture.requests.size(), 1u) << c.what;
        EXPECT_EQ(capture.responses.size(), c.afterHook ? 1u : 0u) << c.what;
    }
}

// A server that answers each connection with fixed bytes and closes it: for broken answers that
// a well-behaved HTTP server cannot produce.
class RawServer {
public:
    // The address is zero-initialised, so sin_port is 0 and bind picks a free loopback port, which
    // getsockname reads back. The thread serves a single connection only.
    explicit RawServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("raw test server");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[65536];
            std::string request;
            // Reads until the envelope has closed or the peer stops sending, so the fixed reply
            // comes after the caller has written its request.
            while (request.find("</soap:Envelope>") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    // shutdown() on the listening socket makes a pending accept() fail, which ends the thread even
    // when no client ever connected, so the join cannot hang.
    ~RawServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    // The path is arbitrary, since the raw server never looks at it.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Each reply is something a well-behaved HTTP server would not send. Each must become a
// TransportError of the given kind, never a SOAP or response error.
TEST(HttpCall, BrokenConnectionsAreTransportErrors) {
    const std::string answer = statusAnswer("processaInterface", "", "Success");
    const struct {
        const char* what;
        std::string reply;
        TransportError::Kind kind;
        const char* message;
    } cases[] = {
        {"closed without answering", "", TransportError::Kind::ConnectionLost, "was lost"},
        {"answer cut off before its announced length",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
             std::to_string(answer.size()) + "\r\n\r\n" + answer.substr(0, answer.size() / 2),
         TransportError::Kind::BadAnswer, "cut off"},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", TransportError::Kind::BadAnswer, "not readable HTTP"},
    };
    // Each case gets its own RawServer, because one RawServer accepts only one connection.
    for (const auto& c : cases) {
        RawServer server(c.reply);
        HttpCaller caller;
        Capture capture;
        capture.attach(caller);
        try {
            shop(caller, server.url()).call("processaInterface", Message(kItem));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const RemoteError& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // When the transport fails, no answer was read, so the after-hook must not run.
        EXPECT_TRUE(capture.responses.empty()) << c.what;
    }
}

// The server holds the answer for up to ten seconds, while the caller allows one. The error must
// therefore come from the caller's time-out, not from the server.
TEST(HttpCall, TimeOutIsHonoured) {
    TestServer server;
    server.hold();
    HttpCaller caller;
    Capture capture;
    capture.attach(caller);
    Settings settings;
    settings.soapTimeoutSeconds = 1;
    Service service = shop(caller, server.url(), settings);
    const auto start = std::chrono::steady_clock::now();
    try {
        service.call("processaInterface", Message(kItem));
        FAIL() << "no time-out";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Timeout) << e.what();
        EXPECT_NE(std::string(e.what()).find("within 1 s (time-out)"), std::string::npos) << e.what();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Between 900 ms and 3 s: the time-out must neither fire early nor wait for the held answer.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 3s);
    EXPECT_TRUE(capture.responses.empty()) << "no answer, no after-hook";
}

// A self-signed certificate for localhost / 127.0.0.1, made with the openssl tool.
struct SelfSigned {
    vel::test::TempDir dir;
    // dir is declared before cert and key, so it is already built when they call dir.file().
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    SelfSigned() {
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
            " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + key + " -out " + cert +
            " >/dev/null 2>&1";
        // A non-zero status from the openssl command throws, so the test fails instead of running
        // without certificate files.
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed");
    }
};

TEST(HttpsCall, SelfSignedCertificateRefusedByDefaultAcceptedWithItsCaFile) {
    SelfSigned tls;
    TestServer server(tls.cert, tls.key);
    server.answer(200, statusAnswer("processaInterface", "", "Success"));
    const std::string url = server.url("/ShopWSImpl", "https");
    const Message item = Message(kItem).set("code", "1");

    HttpCaller strict;
    try {
        shop(strict, url).call("processaInterface", item);
        ADD_FAILURE() << "self-signed certificate accepted by default";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Tls) << e.what();
    }
    // The handshake fails before any HTTP is sent, so the server records nothing.
    EXPECT_TRUE(server.received().empty()) << "nothing sent over an untrusted connection";

    Settings withCa;
    withCa.tlsCaFile = tls.cert;
    HttpCaller trusting;
    // Giving the self-signed certificate as the CA file makes it trusted without turning
    // verification off.
    EXPECT_EQ(readStatus(shop(trusting, url, withCa).call("processaInterface", item)).status, "Success");

    Settings unchecked;
    unchecked.tlsVerify = false;
    HttpCaller lax;
    EXPECT_EQ(readStatus(shop(lax, url, unchecked).call("processaInterface", item)).status, "Success");

    // The same caller turned back to verification refuses again (no leftover trust).
    try {
        // The caller that ran unverified is bound again with default settings and must refuse.
        // Verification settings come from each binding and do not stay on the caller.
        shop(lax, url).call("processaInterface", item);
        ADD_FAILURE() << "verification not restored";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Tls) << e.what();
    }
}

// The address comes from a non-empty address argument first, then a settings override, then the
// contract default. The namespace comes from the override if there is one, else from the contract.
// For example, the fourth call takes /registry from the argument but urn:deployed from the
// override.
TEST(Binding, AddressAndNamespaceFromRegistrySettingsOrContract) {
    TestServer server;
    server.answer(200, statusAnswer("processaInterface", "", "Success"));
    const std::string defaultUrl = server.url("/default/ShopWSImpl");
    Contract contract = kShop;
    contract.defaultEndpoint = defaultUrl;
    HttpCaller caller;
    const Message item = Message(kItem).set("code", "1");

    Settings plain;
    Settings overridden;
    // The override for "ShopWSImpl" holds the namespace first and the address second.
    overridden.services["ShopWSImpl"] = {"urn:deployed", server.url("/override")};

    bindService(contract, "", caller, plain).call("processaInterface", item);
    bindService(contract, server.url("/registry"), caller, plain).call("processaInterface", item);
    bindService(contract, "", caller, overridden).call("processaInterface", item);
    bindService(contract, server.url("/registry"), caller, overridden).call("processaInterface", item);

    auto got = server.received();
    ASSERT_EQ(got.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"/default/ShopWSImpl", "urn:test:shop"},
        {"/registry", "urn:test:shop"},
        {"/override", "urn:deployed"},
        {"/registry", "urn:deployed"},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].path, expected[i].first) << i;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(got[i].body.c_str()));
        // Envelope, then its first child (Body), then the Body's first child, the operation
        // element. This relies on the request having no header before the Body.
        pugi::xml_node op = doc.document_element().first_child().first_child();
        // namespaceOf resolves the element's prefix to its namespace URI, so the check holds
        // whatever prefix the serialiser chose.
        EXPECT_EQ(namespaceOf(op, op.name()), expected[i].second) << i;
    }
}

TEST(Binding, WrongOperationsAndParametersAreProgrammingErrors) {
    HttpCaller caller;
    Service s = shop(caller, "http://127.0.0.1:9/never-called");
    // An unknown operation, a wrong message type, two entries where one is allowed, and a nil
    // entry all throw logic_error rather than a transport or response error.
    EXPECT_THROW(s.call("noSuchOperation", Message(kItem)), std::logic_error);
    EXPECT_THROW(s.call("processaInterface", Message(kFilter)), std::logic_error);
    EXPECT_THROW(s.call("processaInterface", std::vector{Message(kItem), Message(kItem)}),
                 std::logic_error);
    EXPECT_THROW(s.call("processaInterface", Message::nil(kItem)), std::logic_error);
    // The same checks for a request written entry by entry, as each entry is added.
    EXPECT_THROW(s.startRequest("noSuchOperation"), std::logic_error);
    OutgoingRequest single = s.startRequest("processaInterface");
    EXPECT_THROW(single.add(Message(kFilter)), std::logic_error);
    EXPECT_THROW(single.add(Message::nil(kItem)), std::logic_error);
    single.add(Message(kItem));
    // After one entry, a second is refused and the count stays at 1: a refused add leaves the
    // request as it was.
    EXPECT_THROW(single.add(Message(kItem)), std::logic_error);
    EXPECT_EQ(single.entries(), 1u);
}

TEST(Binding, AddressesLibcurlCannotUseAreTransportErrors) {
    HttpCaller caller;
    // An unsupported scheme, text that is not a URL, and a file URL must each fail as transport
    // errors whose message names the address.
    for (const char* address : {"ftp://127.0.0.1/x", "not an address", "file:///etc/passwd"}) {
        try {
            shop(caller, address).call("processaInterface", Message(kItem));
            ADD_FAILURE() << address;
        } catch (const ResponseError& e) {
            ADD_FAILURE() << address << ": " << e.what();
        } catch (const TransportError& e) {
            EXPECT_NE(std::string(e.what()).find(address), std::string::npos) << e.what();
        }
    }
}

}  // namespace
