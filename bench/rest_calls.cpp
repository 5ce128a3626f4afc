// Benchmark: REST calls per second of updateAtualiza_Processo over keep-alive connections,
// against a minimal handler on the same Beast engine answering the same bytes, in the same run.
//   1 connection, one session                       target: at least 0.8 of the minimal handler
//   64 connections, one session each                target: at least 0.8 of the minimal handler
//   64 connections while 1,000 idle connections are open
//                                                   target: within 10% of the same load without them
// Prints the rates and the ratios.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite_backend.h"
#include "free_port.h"
#include "host/config.h"
#include "host/http_server.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "raw_http.h"

namespace {

using Clock = std::chrono::steady_clock;
using vel::test::RawConnection;
using vel::test::wireRequest;

const std::string kPath = "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/123";
const std::string kLogin = "Authorization: Basic YmVuY2g6YmVuY2gtcHc=\r\n";  // bench:bench-pw
constexpr auto kDuration = std::chrono::seconds(2);

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "rest_calls: %s\n", what.c_str());
    std::exit(1);
}

std::string sessionOf(const vel::test::HttpAnswer& a) {
    std::string p(a["Pragma"]);
    return p.substr(10, p.find(',') - 10);
}

// Calls per second over `connections` keep-alive connections, each on its own session, for
// kDuration after a short warm-up.
double callsPerSecond(int port, int connections) {
    std::atomic<long> calls{0};
    std::atomic<bool> measuring{false}, done{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, port] {
            RawConnection c(port);
            auto first = c.request(wireRequest("GET", kPath, kLogin));
            if (!first || first->result_int() != 200) fail("login call failed");
            const std::string wire = wireRequest("GET", kPath, "Pragma: dssession=" + sessionOf(*first) + "\r\n");
            while (!done) {
                auto r = c.request(wire);
                if (!r || r->result_int() != 200) fail("call failed");
                if (measuring) ++calls;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    measuring = true;
    auto t0 = Clock::now();
    std::this_thread::sleep_for(kDuration);
    measuring = false;
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    done = true;
    for (auto& t : threads) t.join();
    return calls / s;
}

}  // namespace

int main() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    auto dir = std::filesystem::temp_directory_path() / ("veltrano-bench-rest-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    vel::db::createEmbeddedErp((dir / "erp").string(), true, true);
    const std::string config = (dir / "config.ini").string();
    std::ofstream(config) << "[Server]\nDatabase=sqlite:" << (dir / "erp").string() << "\nUser=arven\n";
    vel::host::saveServerValue(config, "RestUser", "bench");
    vel::host::saveServerValue(config, "RestPasswordHash", vel::host::hashRestPassword("bench-pw"));

    vel::host::ServiceHost host({config, dir.string(), ""});
    const int port = vel::test::freePort();
    host.start(port);
    RawConnection probe(port);
    auto first = probe.request(wireRequest("GET", kPath, kLogin));
    if (!first || first->result_int() != 200) fail("first call failed");
    const std::string pragma(first->at("Pragma"));
    const std::string body = first->body();

    const double ours1 = callsPerSecond(port, 1);
    const double ours64 = callsPerSecond(port, 64);
    double ours64Idle = 0;
    {
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 1000; ++i) idle.push_back(std::make_unique<RawConnection>(port));
        ours64Idle = callsPerSecond(port, 64);
    }
    host.stop();

    // The minimal handler: the same engine and the same answer bytes, no sessions, no module.
    vel::host::HttpServerOptions options;
    options.address = "127.0.0.1";
    vel::host::HttpServer bare(options, [&](vel::host::HttpRequest, vel::host::Responder respond) {
        vel::host::HttpResponse res;
        res.set_header("Pragma", pragma);
        res.set_content(body, "application/json");
        respond(std::move(res));
    });
    bare.start();
    const double bare1 = callsPerSecond(bare.port(), 1);
    const double bare64 = callsPerSecond(bare.port(), 64);
    bare.stop();
    std::filesystem::remove_all(dir);

    std::printf("REST calls of updateAtualiza_Processo over keep-alive connections, %.0f s per measure\n",
                std::chrono::duration<double>(kDuration).count());
    std::printf("                              minimal handler   veltrano-server   ratio\n");
    std::printf("1 connection                  %10.0f/s      %10.0f/s      %.2f (target >= 0.80)\n", bare1, ours1,
                ours1 / bare1);
    std::printf("64 connections                %10.0f/s      %10.0f/s      %.2f (target >= 0.80)\n", bare64, ours64,
                ours64 / bare64);
    std::printf("64 connections + 1000 idle                      %10.0f/s      %.2f of without (target >= 0.90)\n",
                ours64Idle, ours64Idle / ours64);
    return 0;
}
