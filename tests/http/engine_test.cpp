// The HTTP engine on its own: an answer handed over from another thread to a caller that does
// not read it must neither hold that thread nor keep the connection beyond the write deadline;
// handlers that hold loop threads make the loop grow and then shrink back; work handed to other
// threads leaves the loop free; each request gets exactly one answer.
#include "http/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "raw_http.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vel::test::RawConnection;
using vel::test::wireRequest;

TEST(HttpEngine, AnAnswerTheCallerDoesNotReadHoldsNeitherTheThreadNorTheConnection) {
    std::mutex mutex;
    std::vector<std::thread> threads;
    std::vector<Clock::duration> respondTook;
    // Joins the answering threads last, also when an assertion ends the test early.
    struct Joiner {
        std::mutex& mutex;
        std::vector<std::thread>& threads;
        ~Joiner() {
            std::vector<std::thread> ended;
            {
                std::lock_guard lock(mutex);
                ended.swap(threads);
            }
            for (auto& t : ended) t.join();
        }
    } joiner{mutex, threads};
    vel::http::HttpServerOptions options;
    options.address = "127.0.0.1";
    options.writeTimeout = 1s;
    vel::http::HttpServer server(options, [&](vel::http::HttpRequest req, vel::http::Responder respond) {
        std::lock_guard lock(mutex);
        threads.emplace_back([&, req = std::move(req), respond = std::move(respond)] {
            vel::http::HttpResponse res;
            res.set_content(req.path == "/big" ? std::string(64u << 20, 'x') : "small", "text/plain");
            const auto start = Clock::now();
            respond(std::move(res));
            std::lock_guard lock(mutex);
            respondTook.push_back(Clock::now() - start);
        });
    });
    server.start();

    RawConnection stuck(server.port());
    ASSERT_TRUE(stuck.send(wireRequest("GET", "/big")));
    // Building the 64 MB answer takes a while on a busy machine; what counts is how long the
    // hand-over itself took, which must be well below the 1 s write deadline.
    const auto waitUntil = Clock::now() + 5s;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (!respondTook.empty()) break;
        }
        ASSERT_LT(Clock::now(), waitUntil) << "the thread that answered is still writing";
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(respondTook.size(), 1u);
        EXPECT_LT(respondTook[0], 500ms) << "handing the answer over waited for the caller to read it";
    }

    // Other callers are served meanwhile.
    RawConnection other(server.port());
    auto answer = other.request(wireRequest("GET", "/small"), 1000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body(), "small");

    // Past the write deadline the unread answer is given up and the connection closed.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(stuck.closedByPeer(2000));

}

TEST(HttpEngine, HandlersThatHoldLoopThreadsMakeTheLoopGrowAndThenShrinkBack) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    int holding = 0;
    vel::http::HttpServerOptions options;
    options.address = "127.0.0.1";
    options.ioThreads = 1;
    options.maxIoThreads = 3;
    vel::http::HttpServer server(options, [&](vel::http::HttpRequest req, vel::http::Responder respond) {
        if (req.path == "/hold") {
            // Long work right on the loop thread that read the request.
            std::unique_lock lock(mutex);
            ++holding;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
        vel::http::HttpResponse res;
        res.set_content(req.path, "text/plain");
        respond(std::move(res));
    });
    server.start();
    struct Release {
        std::mutex& mutex;
        std::condition_variable& cv;
        bool& release;
        ~Release() {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            cv.notify_all();
        }
    } releaseAtEnd{mutex, cv, release};
    EXPECT_EQ(server.loopThreadCount(), 1);

    // Two handlers hold threads: the loop takes on one thread after the other, each time
    // serving the next caller well within a second.
    RawConnection first(server.port()), second(server.port());
    ASSERT_TRUE(first.send(wireRequest("GET", "/hold")));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return holding == 1; }));
    }
    ASSERT_TRUE(second.send(wireRequest("GET", "/hold")));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return holding == 2; })) << "the loop did not take on a thread";
    }
    RawConnection quick(server.port());
    const auto start = Clock::now();
    auto answer = quick.request(wireRequest("GET", "/quick"), 1000);
    ASSERT_TRUE(answer) << "no free loop thread answered";
    EXPECT_EQ(answer->body(), "/quick");
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(server.loopThreadCount(), 3);

    // Once the handlers are done, the extra threads leave and the loop is back to its own.
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    for (auto* c : {&first, &second}) {
        auto held = c->read(2000);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->body(), "/hold");
    }
    const auto deadline = Clock::now() + 3s;
    while (server.loopThreadCount() > 1 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.loopThreadCount(), 1);
    auto after = quick.request(wireRequest("GET", "/after"), 1000);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body(), "/after");
}

// Long work handed by the handler to threads of its own holds no loop thread: with one loop
// thread, other callers are served while two answers are outstanding, and each outstanding
// answer reaches its own caller once given.
TEST(HttpEngine, WorkHandedToOtherThreadsLeavesTheLoopFree) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    int holding = 0;
    std::vector<std::thread> workers;
    vel::http::HttpServerOptions options;
    options.address = "127.0.0.1";
    options.ioThreads = 1;
    vel::http::HttpServer server(options, [&](vel::http::HttpRequest req, vel::http::Responder respond) {
        auto answer = [path = req.path, respond = std::move(respond)] {
            vel::http::HttpResponse res;
            res.set_content(path, "text/plain");
            respond(std::move(res));
        };
        if (req.path != "/hold") return answer();
        std::lock_guard lock(mutex);
        ++holding;
        cv.notify_all();
        workers.emplace_back([&, answer = std::move(answer)] {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return release; });
            lock.unlock();
            answer();
        });
    });
    server.start();
    // Releases and joins the workers last, also when an assertion ends the test early.
    struct Release {
        std::mutex& mutex;
        std::condition_variable& cv;
        bool& release;
        std::vector<std::thread>& workers;
        ~Release() {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            cv.notify_all();
            for (auto& t : workers) t.join();
        }
    } releaseAtEnd{mutex, cv, release, workers};

    RawConnection first(server.port()), second(server.port());
    ASSERT_TRUE(first.send(wireRequest("GET", "/hold")));
    ASSERT_TRUE(second.send(wireRequest("GET", "/hold")));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return holding == 2; }));
    }
    RawConnection quick(server.port());
    const auto start = Clock::now();
    auto answer = quick.request(wireRequest("GET", "/quick"), 1000);
    ASSERT_TRUE(answer) << "the loop thread did not answer while work was outstanding";
    EXPECT_EQ(answer->body(), "/quick");
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(first.read(100)) << "the held answer came before it was given";

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    for (auto* c : {&first, &second}) {
        auto held = c->read(2000);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->body(), "/hold");
    }
    auto after = quick.request(wireRequest("GET", "/after"), 1000);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body(), "/after");
}

// A handler that answers and then throws, or answers twice, or throws without answering: the
// caller gets one answer per request, and the next request on the connection gets its own.
TEST(HttpEngine, EachRequestGetsExactlyOneAnswer) {
    vel::http::HttpServerOptions options;
    options.address = "127.0.0.1";
    vel::http::HttpServer server(options, [](vel::http::HttpRequest req, vel::http::Responder respond) {
        auto answer = [&](const std::string& body) {
            vel::http::HttpResponse res;
            res.set_content(body, "text/plain");
            respond(std::move(res));
        };
        if (req.path == "/answer-then-throw") {
            answer("first");
            throw std::runtime_error("after answering");
        }
        if (req.path == "/answer-twice") {
            answer("first");
            answer("second");
            return;
        }
        if (req.path == "/throw") throw std::runtime_error("before answering");
        answer("next");
    });
    server.start();
    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    const Case cases[] = {{"/answer-then-throw", 200, "first"},
                          {"/answer-twice", 200, "first"},
                          {"/throw", 500, "{\"error\":\"internal server error\"}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RawConnection conn(server.port());
        auto got = conn.request(wireRequest("GET", c.path), 2000);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->result_int(), c.status);
        EXPECT_EQ(got->body(), c.body);
        auto next = conn.request(wireRequest("GET", "/next"), 2000);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body(), "next");
    }
}

}  // namespace
