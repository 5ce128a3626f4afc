#include "host/service_host.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/front_door.h"
#include "ops/server_log.h"

#ifndef VELTRANO_INSTALL_DATADIR
#define VELTRANO_INSTALL_DATADIR "/usr/local/share/veltrano-server"
#endif

namespace vel::host {

namespace fs = std::filesystem;

std::vector<std::string> shippedTemplateDirs(const std::string& programFile) {
    std::vector<std::string> dirs;
    if (!programFile.empty()) {
        const fs::path beside = fs::path(programFile).parent_path();
        dirs.push_back((beside / "templates").string());
        dirs.push_back((beside / ".." / "share" / "veltrano-server" / "templates").lexically_normal().string());
    }
    dirs.push_back(std::string(VELTRANO_INSTALL_DATADIR) + "/templates");
    return dirs;
}

std::string serverDataDir(const std::string& configuredDataDir) {
    fs::path dir;
    if (!configuredDataDir.empty()) {
        dir = configuredDataDir;
    } else if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        std::string first(state);
        dir = first.substr(0, first.find(':'));  // systemd lists several folders with ':'
    } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
        dir = fs::path(cache) / "veltrano-server";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = fs::path(home) / ".cache" / "veltrano-server";
    } else {
        dir = fs::temp_directory_path() / ("veltrano-server-" + std::to_string(::getuid()));
    }
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    // The folder must be ours: a folder someone else made could hand out another script.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw std::runtime_error("the server's data folder " + dir.string() + " is missing or not owned by this user");
    return dir.string();
}

ServiceHost::ServiceHost(HostSettings settings)
    : settings_(std::move(settings)),
      pages_{settings_.rootDir, settings_.programFile, settings_.templateDirs, settings_.scriptDir},
      rest_(settings_.configPath),
      door_(rest_) {}

ServiceHost::~ServiceHost() { stop(); }

void ServiceHost::start(int port) {
    if (isActive()) return;
    if (port < 1 || port > 65535) throw std::runtime_error("invalid port " + std::to_string(port) + ": use 1 to 65535");
    const ServerConfig cfg = loadServerConfig(settings_.configPath);
    http::HttpServerOptions options;
    options.port = port;
    // Where to listen (every IPv4 interface unless BindAddress names one), and HTTPS when a
    // certificate and its key are given: then the server speaks HTTPS only.
    if (const std::string bind = cfg.get("BindAddress"); !bind.empty()) options.address = bind;
    options.tlsCertFile = cfg.get("TlsCertificateFile");
    options.tlsKeyFile = cfg.get("TlsKeyFile");
    if (options.tlsCertFile.empty() != options.tlsKeyFile.empty())
        throw std::runtime_error("HTTPS needs both TlsCertificateFile and TlsKeyFile in config.ini; only " +
                                 std::string(options.tlsCertFile.empty() ? "TlsKeyFile" : "TlsCertificateFile") + " is set");
    options.maxRequestBytes = static_cast<size_t>(std::max(1024LL, cfg.getInt("MaxRequestBytes", 4 * 1024 * 1024)));
    options.requestTimeout = std::chrono::seconds(std::clamp(cfg.getInt("RequestTimeout", 30), 1LL, 3600LL));
    options.writeTimeout = options.requestTimeout;
    const int workers = static_cast<int>(std::clamp(cfg.getInt("WorkerThreads", 8), 1LL, 256LL));
    // A REST call runs on the loop thread that read it (no hand-off to another thread and
    // back) while fewer than `workers` calls do so at once, and on the worker pool beyond
    // (call_executor.h). The loop has two threads of its own and takes on one more for each
    // call that holds a thread for long, so two threads stay free for the other connections.
    // (Measured with bench/rest_calls at 64 connections: two fixed loop threads, one of them
    // lending itself to calls, gave 0.66-0.68 of the minimal handler against 0.85-0.87 so.)
    options.ioThreads = 2;
    options.maxIoThreads = 2 + workers;
    loopCallSlots_ = workers;
    if (!cfg.get("LogLevel").empty()) ops::setLogLevel(ops::parseLogLevel(cfg.get("LogLevel")));

    auto pool = std::make_unique<boost::asio::thread_pool>(workers);
    auto server = std::make_unique<http::HttpServer>(options, [this](http::HttpRequest req, http::Responder respond) {
        route(std::move(req), std::move(respond));
    });
    workers_ = std::move(pool);
    rest_.useWorkers(CallExecutor(*workers_, loopCallSlots_));
    try {
        server->start();
    } catch (...) {
        workers_->join();
        workers_.reset();
        throw;
    }
    server_ = std::move(server);
    port_ = port;
    tls_ = !options.tlsCertFile.empty();
    address_ = options.address;
    door_.setTls(tls_);
}

void ServiceHost::route(http::HttpRequest req, http::Responder respond) {
    // Every request goes through the front door first: cross-site refusal, logins checked ahead.
    door_.enter(std::move(req), std::move(respond), [this](http::HttpRequest req, http::Responder respond, bool later) {
        if (!later) return dispatch(std::move(req), std::move(respond), false);
        // After a password check on the login guard's thread: the route runs on the workers.
        boost::asio::post(*workers_, [this, req = std::move(req), respond = std::move(respond)]() mutable {
            dispatch(std::move(req), std::move(respond), true);
        });
    });
}

void ServiceHost::dispatch(http::HttpRequest req, http::Responder respond, bool onPool) {
    const Route& route = routeFor(req.path);
    switch (route.runs) {
        case Runs::Session: {
            if (onPool) return rest_.handle(std::move(req), std::move(respond));
            const CallExecutor::LoopThreadLends lends;
            return rest_.handle(std::move(req), std::move(respond));
        }
        case Runs::Pool:
            if (!onPool) {
                boost::asio::post(*workers_, [this, &route, req = std::move(req), respond = std::move(respond)] {
                    serveNow(route, req, respond);
                });
                return;
            }
            [[fallthrough]];
        case Runs::Loop:
            return serveNow(route, req, respond);
    }
}

void ServiceHost::serveNow(const Route& route, const http::HttpRequest& req, const http::Responder& respond) {
    http::HttpResponse res;
    serveRoute(route, RouteContext{&rest_, pages_}, req, res);
    respond(std::move(res));
}

void ServiceHost::stop() {
    if (!server_) return;
    rest_.terminateAllSessions();
    server_->stop();
    door_.drain();     // logins waiting for their check are dropped with their connections
    workers_->join();  // calls still running end first; their answers are dropped
    // The sessions (and their strands on the pool) go before the pool.
    rest_.terminateAllSessions();
    server_.reset();
    workers_.reset();
    port_ = 0;
}

bool ServiceHost::isActive() const { return server_ != nullptr; }

size_t ServiceHost::connectionCount() const { return server_ ? server_->connectionCount() : 0; }

}  // namespace vel::host
