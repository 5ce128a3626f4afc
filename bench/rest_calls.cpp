// Benchmark: REST calls per second of updateAtualiza_Processo over keep-alive connections,
// against a minimal handler on the same Beast engine answering the same bytes, in the same run.
//   1 connection, one session                       target: at least 0.8 of the minimal handler
//   64 connections, one session each                target: at least 0.8 of the minimal handler
//   64 connections while 1,000 idle connections are open
//                                                   target: within 10% of the same load without them
// Prints the rates and the ratios (medians over rounds that measure both servers in turn).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
#include "http/server.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "raw_http.h"

namespace {

using Clock = std::chrono::steady_clock;
using vel::test::RawConnection;
using vel::test::wireRequest;

const std::string kPath = "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/123";
const std::string kLogin = "Authorization: Basic YmVuY2g6YmVuY2gtcHc=\r\n";  // bench:bench-pw
constexpr auto kDuration = std::chrono::milliseconds(500);
constexpr int kRounds = 9;
constexpr int kConnections = 64;

int gReportFd = STDERR_FILENO;  // where this program's own errors go

[[noreturn]] void fail(const std::string& what) {
    const std::string line = "rest_calls: " + what + "\n";
    (void)!::write(gReportFd, line.data(), line.size());
    std::exit(1);
}

std::string sessionOf(const vel::test::HttpAnswer& a) {
    std::string p(a["Pragma"]);
    return p.substr(10, p.find(',') - 10);
}

// Calls per second over `connections` keep-alive connections, connection i on session
// sessions[i], for kDuration after a short warm-up.
double callsPerSecond(int port, int connections, const std::vector<std::string>& sessions) {
    std::atomic<long> calls{0};
    std::atomic<bool> measuring{false}, done{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, port, i] {
            RawConnection c(port);
            const std::string wire = wireRequest("GET", kPath, "Pragma: dssession=" + sessions[static_cast<size_t>(i)] + "\r\n");
            while (!done) {
                auto r = c.request(wire);
                if (!r || r->result_int() != 200) fail("call failed");
                if (measuring) ++calls;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    measuring = true;
    auto t0 = Clock::now();
    std::this_thread::sleep_for(kDuration);
    measuring = false;
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    done = true;
    for (auto& t : threads) t.join();
    return calls / s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    // The server logs every call at its default level, as it would in service: the lines are
    // written (their cost is measured) to /dev/null instead of flooding the terminal.
    gReportFd = ::dup(STDERR_FILENO);
    if (const int devnull = ::open("/dev/null", O_WRONLY); devnull >= 0) {
        ::dup2(devnull, STDERR_FILENO);
        ::close(devnull);
    }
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

    vel::host::ServiceHost host({config, dir.string(), "", {}, ""});
    const int port = vel::test::freePort();
    host.start(port);
    // One session per connection, opened once and used by id in every measure.
    std::vector<std::string> sessions;
    std::string pragma, body;
    for (int i = 0; i < kConnections; ++i) {
        RawConnection login(port);
        auto first = login.request(wireRequest("GET", kPath, kLogin));
        if (!first || first->result_int() != 200) fail("first call failed");
        sessions.push_back(sessionOf(*first));
        pragma = std::string(first->at("Pragma"));
        body = first->body();
    }

    // The minimal handler: the same engine and the same answer bytes, no sessions, no module.
    vel::http::HttpServerOptions options;
    options.address = "127.0.0.1";
    vel::http::HttpServer bare(options, [&](vel::http::HttpRequest, vel::http::Responder respond) {
        vel::http::HttpResponse res;
        res.set_header("Pragma", pragma);
        res.set_content(body, "application/json");
        respond(std::move(res));
    });
    bare.start();

    // The machine may be busy with other work: both servers are measured in turn, in short
    // measures, round after round, the one measured first changing every round; each ratio is
    // the median of the ratios of the rounds.
    std::vector<double> ours1, bare1, ours64, bare64, ours64Idle, r1, r64, rIdle;
    for (int round = 0; round < kRounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        auto inTurn = [&](int connections, std::vector<double>& ours, std::vector<double>& bareRates) {
            if (oursFirst) ours.push_back(callsPerSecond(port, connections, sessions));
            bareRates.push_back(callsPerSecond(bare.port(), connections, sessions));
            if (!oursFirst) ours.push_back(callsPerSecond(port, connections, sessions));
        };
        inTurn(1, ours1, bare1);
        inTurn(kConnections, ours64, bare64);
        {
            std::vector<std::unique_ptr<RawConnection>> idle;
            for (int i = 0; i < 1000; ++i) idle.push_back(std::make_unique<RawConnection>(port));
            ours64Idle.push_back(callsPerSecond(port, kConnections, sessions));
        }
        r1.push_back(ours1.back() / bare1.back());
        r64.push_back(ours64.back() / bare64.back());
        rIdle.push_back(ours64Idle.back() / ours64.back());
    }
    host.stop();
    bare.stop();
    std::filesystem::remove_all(dir);

    std::printf("REST calls of updateAtualiza_Processo over keep-alive connections, %.1f s per measure, %d rounds "
                "(medians); the server's log lines went to /dev/null\n",
                std::chrono::duration<double>(kDuration).count(), kRounds);
    std::printf("                              minimal handler   veltrano-server   ratio\n");
    std::printf("1 connection                  %10.0f/s      %10.0f/s      %.2f (target >= 0.80)\n", median(bare1),
                median(ours1), median(r1));
    std::printf("64 connections                %10.0f/s      %10.0f/s      %.2f (target >= 0.80)\n", median(bare64),
                median(ours64), median(r64));
    std::printf("64 connections + 1000 idle                      %10.0f/s      %.2f of without (target >= 0.90)\n",
                median(ours64Idle), median(rIdle));
    return 0;
}
