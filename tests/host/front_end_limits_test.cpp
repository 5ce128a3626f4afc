// The front end under abuse and load, over real sockets on the loopback interface: idle, slow
// and busy connections while a real caller is timed; pipelining; hostile and oversized bodies;
// a second server on a used port; and the lifetime of sessions (sweeper, Basic-only calls, cap).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite_backend.h"
#include "free_port.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "raw_http.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vel::test::RawConnection;
using vel::test::wireRequest;

const std::string kLogin = "Authorization: Basic ZXJwOnMzZ3JlZG8=\r\n";  // erp:s3gredo
const std::string kCall = "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1";

// Counts the entries of /proc/self/fd, the descriptors this process holds. Server and client
// sockets share the process, so comparing a count taken before a run with one taken after shows
// whether sockets or files were left behind.
size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The second field of /proc/self/statm is the resident size in pages. It is scaled by the page
// size, so 3000 pages of 4096 bytes give 12288000 bytes.
size_t residentBytes() {
    std::ifstream in("/proc/self/statm");
    size_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

std::string sessionOf(const vel::test::HttpAnswer& a) {
    std::string p(a["Pragma"]);
    return p.substr(10, p.find(',') - 10);
}

class FrontEnd : public ::testing::Test {
public:
    // Runs before every test and only writes files. Tests that need other settings (MaxSessions,
    // SessionTimeout, WorkerThreads) change config.ini between SetUp and startServer.
    void SetUp() override {
        // 1,000 idle connections and the server's ends of them live in this one process.
        rlimit lim{};
        // The soft limit is raised only when it is below the hard limit. The hard limit is left as
        // it is.
        if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
            lim.rlim_cur = lim.rlim_max;
            setrlimit(RLIMIT_NOFILE, &lim);
        }
        // Builds the database file that the [Server] Database key below points the host at.
        vel::db::createEmbeddedErp(dir_.file("erp"), false, false);
        config_ = dir_.file("config.ini");
        // MaxRequestBytes=1048576 (1 MiB) is the limit the oversized-body test expects a 413 for.
        // RequestTimeout=3 is the cut-off the slow-client case waits on.
        std::ofstream(config_) << "[Server]\nDatabase=sqlite:" << dir_.file("erp") << "\nUser=arven\nPassword=erp-pw\n"
                               << "MaxRequestBytes=1048576\nRequestTimeout=3\n";
        // The REST user and password hash go in through the host's own writer, after the file
        // exists. kLogin's Basic header is meant to match them.
        vel::host::saveServerValue(config_, "RestUser", "erp");
        vel::host::saveServerValue(config_, "RestPasswordHash", vel::host::hashRestPassword("s3gredo"));
    }
    // Kept apart from SetUp so that each test's settings are in the file before the host reads it.
    // The port is picked just before start.
    void startServer() {
        host_ = std::make_unique<vel::host::ServiceHost>(vel::host::HostSettings{config_, dir_.path(), "", {}, ""});
        port_ = vel::test::freePort();
        host_->start(port_);
    }
    void TearDown() override {
        // Only a host that startServer created is stopped. host_ stays null in a test that fails
        // before starting it.
        if (host_) host_->stop();
    }

    // A logged-in call on a new connection; returns its answer and how long it took.
    std::pair<std::optional<vel::test::HttpAnswer>, Clock::duration> timedCall() {
        // The time includes connecting, so a backlog of unaccepted connections shows up in the
        // measured time.
        auto t0 = Clock::now();
        RawConnection c(port_);
        // The wait bound is well above the one-second limit the callers check, so a slow answer
        // still arrives and is reported by its time rather than as a missing answer.
        auto a = c.request(wireRequest("GET", kCall, kLogin), 5000);
        return {std::move(a), Clock::now() - t0};
    }

    vel::test::TempDir dir_;
    std::string config_;
    std::unique_ptr<vel::host::ServiceHost> host_;
    int port_ = 0;
};

// Traffic that runs beside the timed caller; stops by itself (bounded count and time) or when
// the case ends.
struct Abuse {
    // Connections the abuse keeps open for the whole case. They close when the Abuse is destroyed.
    std::vector<std::unique_ptr<RawConnection>> connections;
    std::vector<std::thread> threads;
    // Both flags are atomic because the traffic threads read stop and bump answered while the test
    // thread reads them.
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    // stop is set before the joins so that each thread leaves its loop. The body runs before
    // members are destroyed, so the threads end before the connections they may still be using are
    // closed.
    ~Abuse() {
        stop = true;
        for (auto& t : threads) t.join();
    }
};

TEST_F(FrontEnd, RealCallerIsServedWithinASecondWhileAbused) {
    startServer();
    // start sets up the abuse and returns once it is under way. after, when present, checks its
    // effects once the three timed calls are done.
    struct Case {
        const char* name;
        std::function<void(Abuse&, FrontEnd&)> start;
        std::function<void(Abuse&, FrontEnd&)> after;  // checks once the caller was timed
    };
    const std::vector<Case> cases = {
        {"1000 idle connections",
         [](Abuse& a, FrontEnd& f) {
             // Opens 1000 connections that never send a byte, then waits up to five seconds for
             // the host to count them. The timed calls are then made while all of them are held.
             for (int i = 0; i < 1000; ++i) a.connections.push_back(std::make_unique<RawConnection>(f.port_));
             auto deadline = Clock::now() + 5s;
             while (f.host_->connectionCount() < 1000 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
             ASSERT_GE(f.host_->connectionCount(), 1000u);
         },
         {}},
        {"20 clients sending one byte a second",
         [](Abuse& a, FrontEnd& f) {
             for (int i = 0; i < 20; ++i) a.connections.push_back(std::make_unique<RawConnection>(f.port_));
             // Each pass sends the next single byte of one full request to all 20 connections,
             // then sleeps about a second. After five passes only "GET /" has gone out, so no
             // request ever completes.
             a.threads.emplace_back([&a] {
                 const std::string wire = wireRequest("GET", kCall, kLogin);
                 for (size_t i = 0; i < 5 && !a.stop; ++i) {  // at most five bytes, five seconds
                     for (auto& c : a.connections) c->send(std::string_view(wire).substr(i, 1), 100);
                     // The second's pause is cut into ten 100 ms naps so that a set stop ends the
                     // thread within about 100 ms.
                     for (int t = 0; t < 10 && !a.stop; ++t) std::this_thread::sleep_for(100ms);
                 }
             });
             // Lets the first bytes reach the server before the caller is timed.
             std::this_thread::sleep_for(1500ms);
         },
         [](Abuse& a, FrontEnd&) {
             // RequestTimeout=3: a request still incomplete after three seconds is cut off.
             for (auto& c : a.connections) EXPECT_TRUE(c->closedByPeer(4000));
         }},
        {"50 busy keep-alive clients",
         [](Abuse& a, FrontEnd& f) {
             for (int i = 0; i < 50; ++i) {
                 a.threads.emplace_back([&a, port = f.port_] {
                     RawConnection c(port);
                     auto first = c.request(wireRequest("GET", kCall, kLogin));
                     if (!first) return;
                     const std::string wire = wireRequest("GET", kCall, "Pragma: dssession=" + sessionOf(*first) + "\r\n");
                     auto until = Clock::now() + 5s;
                     for (int n = 0; n < 100000 && !a.stop && Clock::now() < until; ++n) {
                         auto r = c.request(wire);
                         if (!r || r->result_int() != 200) return;
                         ++a.answered;
                     }
                 });
             }
             // Waits for at least 200 answers, or three seconds, so the timed calls meet a server
             // that is already busy.
             auto deadline = Clock::now() + 3s;
             while (a.answered < 200 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
         },
         [](Abuse& a, FrontEnd&) { EXPECT_GT(a.answered.load(), 200); }},
    };
    // Each case gets a fresh Abuse, destroyed at the end of its iteration. Its threads and
    // connections are gone before the next case starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Abuse abuse;
        c.start(abuse, *this);
        // Three calls per case. Each must be answered with 200 in under a second.
        for (int i = 0; i < 3; ++i) {
            auto [answer, took] = timedCall();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->result_int(), 200);
            EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        }
        if (c.after) c.after(abuse, *this);
    }
}

TEST_F(FrontEnd, PipelinedRequestsAreAnsweredInOrder) {
    startServer();
    RawConnection c(port_);
    const std::string base = "/datasnap/rest/TSMVeltrano/";
    // All five requests go out in one write before any answer is read. The server must parse them
    // back to back and answer strictly in order, errors included.
    std::string wire = wireRequest("GET", base + "updateAtualiza_Processo/1", kLogin) +
                       wireRequest("GET", base + "nenhum", kLogin) +
                       wireRequest("POST", base + "Atualiza_Processo", kLogin, R"({"_parameters":["7"]})") +
                       wireRequest("GET", "/datasnap/rest/Outra/x", kLogin) +
                       wireRequest("GET", base + "updateAtualiza_Invoice/9", kLogin);
    ASSERT_TRUE(c.send(wire));
    const std::pair<int, std::string> expected[] = {
        {200, R"({"result":[""]})"},
        {500, R"({"error":"Method nenhum not found"})"},
        {200, R"({"result":[""]})"},
        {404, R"({"error":"class Outra not found"})"},
        {200, R"({"result":[""]})"},
    };
    // Answers are read one at a time from the same connection. The first bad status or body pins
    // down the position that went out of order.
    for (const auto& [status, body] : expected) {
        auto a = c.read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->result_int(), status);
        EXPECT_EQ(a->body(), body);
    }
}

TEST_F(FrontEnd, HostileRequestsGetAClearAnswerAndTheServerGoesOn) {
    startServer();
    const std::string base = "/datasnap/rest/TSMVeltrano/";
    struct Case {
        const char* name;
        std::string wire;
        int status;
        std::string bodyHas;
    };
    // The 140000-byte bracket body is well under MaxRequestBytes (1048576), so it is refused for
    // its depth, not its size. 64 levels pass, so the depth limit of 64 is inclusive. The
    // 900000-byte body without login also stays under the size limit, so the missing login is what
    // gets the 401.
    const std::vector<Case> cases = {
        {"nested brackets, 140 KB", wireRequest("POST", base + "Atualiza_Processo", kLogin,
                                               std::string(70000, '[') + std::string(70000, ']')),
         500, R"({"error":"the request body nests deeper than 64 levels"})"},
        {"nesting just within the limit", wireRequest("POST", base + "Atualiza_Processo", kLogin,
                                                     std::string(64, '[') + std::string(64, ']')),
         200, R"({"result":[""]})"},
        {"no login, large body", wireRequest("POST", base + "Atualiza_Processo", "", std::string(900000, 'x')), 401,
         R"x({"error":"login required (HTTP Basic)"})x"},
        {"POST without Content-Length", wireRequest("POST", base + "Atualiza_Processo/1", kLogin), 200,
         R"({"result":[""]})"},
        {"invalid UTF-8 in the method name", wireRequest("GET", base + "%FF%FEabc", kLogin), 500,
         "{\"error\":\"Method \\ufffd\\ufffdabc not found\"}"},
        {"invalid UTF-8 in an argument", wireRequest("GET", base + "updateProduto/S/%FF", kLogin), 500,
         R"({"error":"argument AIdRecurso is not a number: \"\ufffd\""})"},
        {"headers larger than the server accepts", wireRequest("GET", kCall, "X-Big: " + std::string(40000, 'a') + "\r\n"),
         431, "headers are larger"},
        {"not HTTP", "HELLO\r\n\r\n", 400, "malformed"},
    };
    // Each hostile request goes on a new connection, so an answer that closes the connection does
    // not spoil the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(port_);
        auto a = conn.request(c.wire);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->result_int(), c.status);
        EXPECT_NE(a->body().find(c.bodyHas), std::string::npos) << a->body();
        // Every answer body, including 431 and 400, must parse as JSON.
        EXPECT_TRUE(nlohmann::json::accept(a->body())) << a->body();
        // Headers carry nothing of the server's inner workings: only these, in plain ASCII.
        for (const auto& f : *a) {
            const std::string name(f.name_string());
            EXPECT_TRUE(name == "Content-Type" || name == "Content-Length" || name == "Pragma" || name == "Connection" ||
                        name == "WWW-Authenticate")
                << name;
            // Each header value may hold only printable ASCII, 0x20 through 0x7e, whatever bytes
            // the request carried.
            for (char ch : f.value()) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << name;
        }
    }
    // After every hostile case, a normal logged-in call still succeeds.
    auto [answer, took] = timedCall();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
}

TEST_F(FrontEnd, OversizedBodyIsRefusedWithoutBeingRead) {
    startServer();
    const std::string target = "/datasnap/rest/TSMVeltrano/Atualiza_Processo";
    struct Case {
        const char* name;
        std::string head;
    };
    // 314572800 is 300 × 1048576 bytes, 300 times MaxRequestBytes. The chunked case declares no
    // length, so the server can only learn the size by counting the bytes it reads.
    const Case cases[] = {
        {"declared 300 MB, no login", "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: 314572800\r\n\r\n"},
        {"declared 300 MB, logged in", "POST " + target + " HTTP/1.1\r\nHost: x\r\n" + kLogin + "Content-Length: 314572800\r\n\r\n"},
        {"chunked, no length", "POST " + target + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"},
    };
    // "10000" is hexadecimal for 65536, the size of the data that follows, so each chunk is well
    // formed for the chunked case.
    const std::string chunk = [] {
        std::string data(65536, '[');
        return std::string("10000\r\n") + data + "\r\n";
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Memory is measured before each case, so only what that case adds is compared.
        const size_t before = residentBytes();
        RawConnection conn(port_);
        ASSERT_TRUE(conn.send(c.head));
        std::atomic<size_t> sent{0};
        // Sends chunks on its own thread while this thread waits for the answer. A server that
        // stopped reading would otherwise block the single writer.
        std::thread sender([&] {
            // Keeps sending until the server stops taking bytes; 64 MB at most.
            while (sent < 64u * 1024 * 1024 && conn.send(chunk, 3000)) sent += chunk.size();
        });
        // The answer must come while the body is still pouring in, which is what shows the body is
        // refused without being read.
        auto a = conn.read(5000);
        sender.join();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->result_int(), 413);
        EXPECT_NE(a->body().find("MaxRequestBytes"), std::string::npos);
        // What the kernel buffers is all the caller can push before the server closes.
        EXPECT_LT(sent.load(), 32u * 1024 * 1024);
        // The server's resident memory may grow by less than 16 MiB, far below the 64 MiB the
        // sender may try to push.
        EXPECT_LT(residentBytes(), before + 16u * 1024 * 1024);
    }
}

TEST_F(FrontEnd, SecondServerOnAUsedPortFailsWithAClearMessage) {
    startServer();
    // A second host built from the same settings, aimed at the port the first already listens on.
    vel::host::ServiceHost second(vel::host::HostSettings{config_, dir_.path(), "", {}, ""});
    try {
        second.start(port_);
        FAIL() << "a second server started on port " << port_;
    } catch (const std::runtime_error& e) {
        // The message must name the port number and say it is in use.
        EXPECT_NE(std::string(e.what()).find("port " + std::to_string(port_)), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    // A failed start leaves the second host inactive.
    EXPECT_FALSE(second.isActive());

    // Not even a socket that asks to share the port gets it: the server's socket does not allow it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // SO_REUSEADDR and SO_REUSEPORT are both set. Under Linux, SO_REUSEPORT allows a second bind
    // only when every socket on the port set it, so a failing bind shows the listening socket did
    // not.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);

    // The first server still answers.
    auto [answer, took] = timedCall();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
}

// ---------------------------------------------------------------------------------------------
// Session lifetime

TEST_F(FrontEnd, BasicLoginCallsLeaveDescriptorsAndSessionsFlat) {
    // Caps the sessions at 50 so the check below can see whether the 5000 Basic calls each left a
    // session behind.
    vel::host::saveServerValue(config_, "MaxSessions", "50");
    startServer();
    auto run = [&](int calls, int connections) {
        std::vector<std::thread> threads;
        std::atomic<int> ok{0};
        for (int t = 0; t < connections; ++t)
            threads.emplace_back([&, n = calls / connections] {
                RawConnection c(port_);
                const std::string wire = wireRequest("GET", kCall, kLogin);
                for (int i = 0; i < n; ++i) {
                    auto a = c.request(wire);
                    if (!a) return;
                    if (a->result_int() == 200 && a->count("Pragma") > 0) ++ok;
                }
            });
        for (auto& t : threads) t.join();
        return ok.load();
    };
    // The descriptor baseline is taken after this warm-up, so lasting server threads and caches
    // are not counted as leaks.
    ASSERT_EQ(run(100, 4), 100);  // warm-up: the server's threads and caches exist
    const size_t fds = openDescriptors();
    ASSERT_EQ(run(5000, 4), 5000);
    auto deadline = Clock::now() + 3s;
    // Waits up to three seconds for the client connections to close and the sessions to be
    // released before checking.
    while ((host_->rest().openSessionCount() > 0 || host_->connectionCount() > 0) && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(host_->rest().openSessionCount(), 0u);
    EXPECT_LE(host_->rest().sessionCount(), 50u);
    // Allows four descriptors beyond the warm-up baseline.
    EXPECT_LE(openDescriptors(), fds + 4);
}

TEST_F(FrontEnd, SweeperFreesIdleSessionsWithoutAnyCall) {
    // A one-second idle timeout. The 2.5 seconds slept below are more than twice that, and no call
    // is made meanwhile, so only the sweeper can free the session.
    vel::host::saveServerValue(config_, "SessionTimeout", "1");
    startServer();
    const size_t fds = openDescriptors();
    {
        RawConnection c(port_);
        auto first = c.request(wireRequest("GET", kCall, kLogin));
        ASSERT_TRUE(first);
        // The second call names the session it got, which makes it an open session that holds its
        // module.
        auto again = c.request(wireRequest("GET", kCall, "Pragma: dssession=" + sessionOf(*first) + "\r\n"));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->result_int(), 200);
        EXPECT_EQ(sessionOf(*again), sessionOf(*first));
    }
    EXPECT_EQ(host_->rest().openSessionCount(), 1u);  // named again: it keeps its module
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(host_->rest().sessionCount(), 0u);
    // Freeing the session must also release the descriptors it held, back to the count before any
    // call.
    EXPECT_LE(openDescriptors(), fds);
}

TEST_F(FrontEnd, OpenSessionsAreCappedWith503) {
    // With a cap of 2, the two sessions below are each named again so they count as open. The
    // third Basic login then has no room.
    vel::host::saveServerValue(config_, "MaxSessions", "2");
    startServer();
    RawConnection c(port_);
    std::vector<std::string> ids;
    // Both sessions are made and reused on the one connection, so the refusal below is about
    // sessions, not connections.
    for (int i = 0; i < 2; ++i) {
        auto first = c.request(wireRequest("GET", kCall, kLogin));
        ASSERT_TRUE(first);
        ids.push_back(sessionOf(*first));
        auto kept = c.request(wireRequest("GET", kCall, "Pragma: dssession=" + ids.back() + "\r\n"));
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->result_int(), 200);
    }
    auto refused = c.request(wireRequest("GET", kCall, kLogin));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result_int(), 503);
    EXPECT_NE(refused->body().find("too many open sessions (MaxSessions = 2)"), std::string::npos) << refused->body();
    // The open sessions go on working; closing one makes room.
    auto existing = c.request(wireRequest("GET", kCall, "Pragma: dssession=" + ids[0] + "\r\n"));
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->result_int(), 200);
    // Closing the second session frees one place under the cap, which the next login takes.
    auto closed = c.request(wireRequest("GET", "/datasnap/rest/CloseSession/", "Pragma: dssession=" + ids[1] + "\r\n"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->body(), R"({"result":[true]})");
    auto admitted = c.request(wireRequest("GET", kCall, kLogin));
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->result_int(), 200);
}

}  // namespace

namespace {

// Calls that hang (here on an ERP lock held by the test, as a call hangs on a slow peer or a
// locked table) take at most the worker count of threads; the event loop keeps serving pages
// and the other callers meanwhile, and every hung call is answered once it can go on.
TEST_F(FrontEnd, HangingCallsNeverHoldTheEventLoop) {
    // Only two workers, fewer than the six calls made hanging below.
    std::ofstream(config_, std::ios::app) << "WorkerThreads=2\n";
    startServer();
    // A separate connection to the ERP file that the test holds in a write transaction.
    auto lock = vel::db::openSqliteDatabase(dir_.file("erp"), "ARVEN");
    // A write transaction on the ERP's main file: opening a session's module writes there too.
    lock->begin();
    // The statement changes no row. It is there to make the transaction a writer, so the modules
    // that sessions open must wait.
    lock->exec("DELETE FROM DUAL WHERE DUMMY = 'none'");
    // Each call opens a session whose module needs the ERP: it waits for the lock.
    std::vector<std::unique_ptr<RawConnection>> hung;
    for (int i = 0; i < 6; ++i) {
        hung.push_back(std::make_unique<RawConnection>(port_));
        ASSERT_TRUE(hung.back()->send(wireRequest("GET", kCall, kLogin)));
    }
    // Gives the six calls time to reach the lock before the pages are asked for.
    std::this_thread::sleep_for(300ms);
    // Three page requests without login. Each must be served within a second while both workers
    // are stuck.
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        RawConnection page(port_);
        auto a = page.request(wireRequest("GET", "/", ""), 2000);
        ASSERT_TRUE(a) << "a page was not served while calls hang";
        EXPECT_LT(Clock::now() - t0, 1s);
    }
    // A 200 wait on the first hung call confirms that it is held by the lock, not already
    // answered.
    EXPECT_FALSE(hung.front()->read(200)) << "the calls were meant to be waiting for the lock";
    lock->commit();
    // After the commit, every hung call, including those queued past the two workers, must be
    // answered with 200 within 15000.
    for (auto& c : hung) {
        auto a = c->read(15000);
        ASSERT_TRUE(a) << "a hung call was never answered";
        EXPECT_EQ(a->result_int(), 200u);
    }
}

}  // namespace
