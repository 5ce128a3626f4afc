// The HTTP engine on its own: an answer handed over from another thread to a caller that does
// not read it must neither hold that thread nor keep the connection beyond the write deadline.
#include "host/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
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
    vel::host::HttpServerOptions options;
    options.address = "127.0.0.1";
    options.writeTimeout = 1s;
    vel::host::HttpServer server(options, [&](vel::host::HttpRequest req, vel::host::Responder respond) {
        std::lock_guard lock(mutex);
        threads.emplace_back([&, req = std::move(req), respond = std::move(respond)] {
            vel::host::HttpResponse res;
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
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(respondTook.size(), 1u) << "the thread that answered is still writing";
        EXPECT_LT(respondTook[0], 500ms);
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

}  // namespace
