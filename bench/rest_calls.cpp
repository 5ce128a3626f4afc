// Benchmark: REST calls per second of updateAtualiza_Processo on one session over one
// keep-alive connection, against a bare cpp-httplib handler answering the same bytes on the
// same kind of connection, in the same run. Prints the ratio (target: at least 0.7).
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/sqlite_backend.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "free_port.h"

namespace {

constexpr int kCalls = 20000;
const char* kPath = "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/123";


double callsPerSecond(int port, const httplib::Headers& headers) {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    for (int i = 0; i < 200; ++i) c.Get(kPath, headers);  // warm up
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        auto r = c.Get(kPath, headers);
        if (!r || r->status != 200) {
            std::fprintf(stderr, "call failed\n");
            std::exit(1);
        }
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return kCalls / s;
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("veltrano-bench-rest-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    vel::db::createEmbeddedErp((dir / "erp").string(), true, true);
    const std::string config = (dir / "config.ini").string();
    std::ofstream(config) << "[Server]\nDatabase=sqlite:" << (dir / "erp").string() << "\nUser=arven\n";
    vel::host::saveServerValue(config, "RestUser", "bench");
    vel::host::saveServerValue(config, "RestPasswordHash", vel::host::hashRestPassword("bench-pw"));

    // Our server: log in once, then call on the session.
    vel::host::ServiceHost host({config, dir.string(), ""});
    const int port = vel::test::freePort();
    host.start(port);
    httplib::Client login("127.0.0.1", port);
    login.set_basic_auth("bench", "bench-pw");
    auto first = login.Get(kPath);
    const std::string pragma = first->get_header_value("Pragma");
    const std::string sid = pragma.substr(10, pragma.find(',') - 10);
    const std::string body = first->body;
    const double ours = callsPerSecond(port, {{"Pragma", "dssession=" + sid}});
    host.stop();

    // Bare handler answering the same bytes.
    httplib::Server bare;
    bare.set_tcp_nodelay(true);
    bare.set_keep_alive_max_count(100000);
    bare.Get(kPath, [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Pragma", pragma);
        res.set_content(body, "application/json");
    });
    const int barePort = vel::test::freePort();
    bare.bind_to_port("127.0.0.1", barePort);
    std::thread t([&] { bare.listen_after_bind(); });
    while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double baseline = callsPerSecond(barePort, {{"Pragma", "dssession=" + sid}});
    bare.stop();
    t.join();
    std::filesystem::remove_all(dir);

    std::printf("REST calls of updateAtualiza_Processo, one session, one keep-alive connection, %d calls\n", kCalls);
    std::printf("bare cpp-httplib handler: %.0f calls/s\n", baseline);
    std::printf("veltrano-server:          %.0f calls/s\n", ours);
    std::printf("ratio: %.2f (target >= 0.70)\n", ours / baseline);
    return 0;
}
