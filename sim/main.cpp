// veltrano-sim: plays Veltrano's thirteen SOAP services for the tests and the demo.
//
//   veltrano-sim --port <n> [--host <address>] [--scenario <json>] [--record <folder>]
//                [--tls-cert <pem> --tls-key <pem>]
//
// Prints "listening on <port>" once it accepts connections (with --port 0 the port is chosen
// by the system), and stops cleanly on SIGTERM or SIGINT. See sim/README.md.
#include <arpa/inet.h>
#include <malloc.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/server.h"
#include "recorder.h"
#include "scenario.h"
#include "simulator.h"

namespace {

// Working memory kept between requests: a large request needs its body, a copy for the parser
// and the parser's nodes, several times its size in all. Memory the process has used already
// costs nothing to use again, while fresh memory costs a page fault for every 4 KB on first use
// (on the virtual machines measured, fresh memory made up most of the time of a 15 MB
// request). So blocks up to 32 MB (the most malloc allows here) come from the heap rather than
// from a mapping of their own that is unmapped when freed; freed memory is given back to the
// system only past 256 MB at the heap's end; and all threads share one heap, so that what one
// worker freed is there for the next request whichever worker takes it (64 idle workers would
// otherwise each warm up a heap of their own).
void keepWorkingMemory() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// A delayed answer (the scenario's latency) holds its worker while it waits, as a remote
// service's network does not: enough workers that clients reading ahead and acknowledging in
// parallel meet the latency, not a queue of busy workers.
constexpr int kWorkers = 64;
constexpr std::size_t kMaxRequestBytes = std::size_t(2) << 30;  // a whole initial load in one request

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

// The address to listen on: an IP address as given, or the first address a host name
// ("localhost") resolves to; the name itself when it resolves to nothing (the server then
// says it is not an address).
std::string listenAddress(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return host;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = list->ai_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(list->ai_addr)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr);
    const bool ok = inet_ntop(list->ai_family, raw, text, sizeof text) != nullptr;
    freeaddrinfo(list);
    return ok ? std::string(text) : host;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    keepWorkingMemory();  // before any other thread starts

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

    // Requests are answered on a pool of workers, never on the event loop: an answer may wait
    // (delayMs) or write files. Connections themselves cost no worker while idle.
    boost::asio::thread_pool workers(kWorkers);
    vel::http::HttpServerOptions serverOptions;
    serverOptions.address = listenAddress(options.host);
    serverOptions.port = options.port;
    serverOptions.maxRequestBytes = kMaxRequestBytes;
    serverOptions.maxHeaderBytes = 64 * 1024;
    serverOptions.requestTimeout = std::chrono::seconds(60);  // large requests from slow clients
    serverOptions.writeTimeout = std::chrono::seconds(60);
    serverOptions.tlsCertFile = options.tlsCert;
    serverOptions.tlsKeyFile = options.tlsKey;
    vel::http::HttpServer server(serverOptions, [&](vel::http::HttpRequest req, vel::http::Responder respond) {
        boost::asio::post(workers, [&simulator, req = std::move(req), respond = std::move(respond)]() mutable {
            vel::http::HttpResponse res;
            try {
                res = simulator.handle(std::move(req));
            } catch (const std::exception& e) {
                res = {};
                res.status = 500;
                res.set_content(std::string("veltrano-sim: ") + e.what() + "\n", "text/plain");
            }
            respond(std::move(res));
        });
    });
    try {
        server.start();
    } catch (const std::exception& e) {
        if (!options.tlsCert.empty() && std::string(e.what()).rfind("cannot use the certificate", 0) == 0) {
            std::fprintf(stderr, "veltrano-sim: cannot use the certificate %s with the key %s\n",
                         options.tlsCert.c_str(), options.tlsKey.c_str());
        } else {
            std::fprintf(stderr, "veltrano-sim: %s (address %s)\n", e.what(), options.host.c_str());
        }
        workers.join();
        return 1;
    }
    std::printf("listening on %d\n", server.port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Delayed answers end at once (recorded as "stopped"); the server closes its connections
    // without waiting for idle keep-alive clients; the workers finish what they are doing.
    simulator.stop();
    server.stop();
    workers.join();
    std::fprintf(stderr, "veltrano-sim: stopped\n");
    std::fflush(nullptr);
    return 0;
}
