#include "host/service_host.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "host/pages.h"

namespace vel::host {

ServiceHost::ServiceHost(HostSettings settings) : settings_(std::move(settings)), rest_(settings_.configPath) {}

ServiceHost::~ServiceHost() { stop(); }

void ServiceHost::start(int port) {
    if (isActive()) return;
    if (port < 1 || port > 65535) throw std::runtime_error("invalid port " + std::to_string(port) + ": use 1 to 65535");
    auto server = std::make_unique<httplib::Server>();
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(100000);  // keep connections for many requests
    server->set_keep_alive_timeout(30);
    const unsigned workers = std::max(8u, 4 * std::thread::hardware_concurrency());
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    rest_.registerRoutes(*server);
    registerPages(*server, PageSettings{settings_.rootDir, settings_.programFile});
    if (!server->bind_to_port("0.0.0.0", port))
        throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": it is in use or not permitted");
    httplib::Server* raw = server.get();
    thread_ = std::thread([raw] { raw->listen_after_bind(); });
    for (int i = 0; i < 500 && !raw->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    server_ = std::move(server);
    port_ = port;
}

void ServiceHost::stop() {
    if (!server_) return;
    rest_.terminateAllSessions();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    port_ = 0;
}

bool ServiceHost::isActive() const { return server_ != nullptr; }

}  // namespace vel::host
