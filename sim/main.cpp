// veltrano-sim: plays Veltrano's thirteen SOAP services for the tests and the demo.
//
//   veltrano-sim --port <n> [--host <address>] [--scenario <json>] [--record <folder>]
//                [--tls-cert <pem> --tls-key <pem>]
//
// Prints "listening on <port>" once it accepts connections (with --port 0 the port is chosen
// by the system), and stops cleanly on SIGTERM or SIGINT. See sim/README.md.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "recorder.h"
#include "scenario.h"
#include "simulator.h"

namespace {

struct Options {
    int port = -1;
    std::string host = "127.0.0.1";
    std::string scenario, record, tlsCert, tlsKey;
};

constexpr const char* kUsage =
    "usage: veltrano-sim --port <n> [--host <address>] [--scenario <json>] [--record <folder>]\n"
    "                    [--tls-cert <pem> --tls-key <pem>]\n"
    "  --port 0 lets the system choose a free port; the port is printed as \"listening on <port>\".\n";

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "veltrano-sim: %s\n%s", problem.c_str(), kUsage);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long p = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || p < 0 || p > 65535) usage("bad port " + value);
            o.port = static_cast<int>(p);
        } else if (arg == "--host") {
            o.host = value;
        } else if (arg == "--scenario") {
            o.scenario = value;
        } else if (arg == "--record") {
            o.record = value;
        } else if (arg == "--tls-cert") {
            o.tlsCert = value;
        } else if (arg == "--tls-key") {
            o.tlsKey = value;
        } else {
            usage("unknown option " + arg);
        }
    }
    if (o.port < 0) usage("--port is required");
    if (o.tlsCert.empty() != o.tlsKey.empty()) usage("--tls-cert and --tls-key go together");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    // SIGTERM and SIGINT are taken by sigwait below, in this thread only: block them before any
    // other thread exists so that every thread inherits the mask. A client that goes away while
    // an answer is written must not kill the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    vel::sim::Scenario scenario;
    try {
        if (!options.scenario.empty()) scenario = vel::sim::loadScenario(options.scenario);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltrano-sim: scenario error: %s\n", e.what());
        return 2;
    }

    std::unique_ptr<vel::sim::Recorder> recorder;
    try {
        recorder = std::make_unique<vel::sim::Recorder>(options.record);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltrano-sim: %s\n", e.what());
        return 1;
    }
    vel::sim::Simulator simulator(std::move(scenario), *recorder);

    std::unique_ptr<httplib::Server> server;
    if (options.tlsCert.empty()) {
        server = std::make_unique<httplib::Server>();
    } else {
        server = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
        if (!server->is_valid()) {
            std::fprintf(stderr, "veltrano-sim: cannot use the certificate %s with the key %s\n",
                         options.tlsCert.c_str(), options.tlsKey.c_str());
            return 1;
        }
    }
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(1'000'000);  // clients keep their connection across calls
    server->set_keep_alive_timeout(30);
    server->set_read_timeout(60, 0);  // large requests from slow clients
    simulator.mount(*server);

    const int port = options.port == 0 ? server->bind_to_any_port(options.host.c_str())
                                       : (server->bind_to_port(options.host.c_str(), options.port)
                                              ? options.port
                                              : -1);
    if (port <= 0) {
        std::fprintf(stderr, "veltrano-sim: cannot listen on %s port %d\n", options.host.c_str(),
                     options.port);
        return 1;
    }

    std::atomic<bool> ended{false};
    std::thread listener([&] {
        server->listen_after_bind();
        ended = true;
        // The server ended by itself (not through stop()): end the wait below.
        kill(getpid(), SIGTERM);
    });
    while (!server->is_running() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended) {
        listener.join();
        std::fprintf(stderr, "veltrano-sim: the server did not start\n");
        return 1;
    }
    std::printf("listening on %d\n", port);
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.stop();
    server->stop();
    // The server's workers end once their connections are idle, which for a client that keeps
    // its connection open takes the keep-alive time-out. Every record is complete by now (files
    // and index lines are written before an answer leaves), so do not wait for that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (!ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::fprintf(stderr, "veltrano-sim: stopped\n");
    std::fflush(nullptr);
    if (!ended) std::_Exit(0);
    listener.join();
    return 0;
}
