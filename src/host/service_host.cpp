#include "host/service_host.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <stdexcept>

namespace vel::host {

ServiceHost::ServiceHost(HostSettings settings)
    : settings_(std::move(settings)), pages_{settings_.rootDir, settings_.programFile}, rest_(settings_.configPath) {}

ServiceHost::~ServiceHost() { stop(); }

void ServiceHost::start(int port) {
    if (isActive()) return;
    if (port < 1 || port > 65535) throw std::runtime_error("invalid port " + std::to_string(port) + ": use 1 to 65535");
    const ServerConfig cfg = loadServerConfig(settings_.configPath);
    HttpServerOptions options;
    options.port = port;
    options.maxRequestBytes = static_cast<size_t>(std::max(1024LL, cfg.getInt("MaxRequestBytes", 4 * 1024 * 1024)));
    options.requestTimeout = std::chrono::seconds(std::clamp(cfg.getInt("RequestTimeout", 30), 1LL, 3600LL));
    options.writeTimeout = options.requestTimeout;
    const int workers = static_cast<int>(std::clamp(cfg.getInt("WorkerThreads", 8), 1LL, 256LL));

    auto pool = std::make_unique<boost::asio::thread_pool>(workers);
    auto server = std::make_unique<HttpServer>(options, [this](HttpRequest req, Responder respond) {
        route(std::move(req), std::move(respond));
    });
    workers_ = std::move(pool);
    try {
        server->start();
    } catch (...) {
        workers_->join();
        workers_.reset();
        throw;
    }
    server_ = std::move(server);
    port_ = port;
}

void ServiceHost::route(HttpRequest req, Responder respond) {
    if (isRestPath(req.path)) {
        // REST calls run on the workers: a login check or a flow may take long, the event loop
        // must not wait for it.
        boost::asio::post(*workers_, [this, req = std::move(req), respond = std::move(respond)] {
            rest_.handle(req, respond);
        });
        return;
    }
    HttpResponse res;
    servePageRequest(pages_, req, res);
    respond(std::move(res));
}

void ServiceHost::stop() {
    if (!server_) return;
    rest_.terminateAllSessions();
    server_->stop();
    workers_->join();  // calls still running end first; their answers are dropped
    server_.reset();
    workers_.reset();
    rest_.terminateAllSessions();
    port_ = 0;
}

bool ServiceHost::isActive() const { return server_ != nullptr; }

size_t ServiceHost::connectionCount() const { return server_ ? server_->connectionCount() : 0; }

}  // namespace vel::host
