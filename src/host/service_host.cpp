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
#include "host/operator_pages.h"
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
    HttpServerOptions options;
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
    // A REST call runs on the loop thread that read it (no hand-off to another thread) while
    // fewer than `workers` calls do so at once, and on the worker pool beyond. The loop has
    // two threads of its own and takes on one more for each call that holds a thread for
    // long, so it always has two threads free for the other connections.
    options.ioThreads = 2;
    options.maxIoThreads = 2 + workers;
    inlineLimit_ = workers;
    if (!cfg.get("LogLevel").empty()) ops::setLogLevel(ops::parseLogLevel(cfg.get("LogLevel")));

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
    tls_ = !options.tlsCertFile.empty();
    address_ = options.address;
    door_.setTls(tls_);
}

void ServiceHost::route(HttpRequest req, Responder respond) {
    // Every request goes through the front door first: cross-site refusal, logins checked ahead.
    door_.enter(std::move(req), std::move(respond), [this](HttpRequest req, Responder respond, bool later) {
        if (!later) return dispatch(std::move(req), std::move(respond));
        // After a password check on the login guard's thread: the route runs on the workers.
        boost::asio::post(*workers_, [this, req = std::move(req), respond = std::move(respond)]() mutable {
            dispatch(std::move(req), std::move(respond));
        });
    });
}

void ServiceHost::dispatch(HttpRequest req, Responder respond) {
    if (isRestPath(req.path)) {
        // A login check or a flow may take long: it runs on one of the loop's spare threads
        // while one is free, else on the workers; the loop's own two threads never wait for it.
        if (inlineCalls_.fetch_add(1) < inlineLimit_) {
            struct Release {
                std::atomic<int>& n;
                ~Release() { n.fetch_sub(1); }
            } release{inlineCalls_};
            rest_.handle(req, respond);
            return;
        }
        inlineCalls_.fetch_sub(1);
        boost::asio::post(*workers_, [this, req = std::move(req), respond = std::move(respond)] {
            rest_.handle(req, respond);
        });
        return;
    }
    if (isOperatorPath(req.path)) {
        // The health check and the log page read the ERP: off the event loop as well.
        boost::asio::post(*workers_, [this, req = std::move(req), respond = std::move(respond)] {
            HttpResponse res;
            serveOperatorRequest(rest_, req, res);
            respond(std::move(res));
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
    door_.drain();      // logins waiting for their check are dropped with their connections
    workers_->join();  // calls still running end first; their answers are dropped
    server_.reset();
    workers_.reset();
    rest_.terminateAllSessions();
    port_ = 0;
}

bool ServiceHost::isActive() const { return server_ != nullptr; }

size_t ServiceHost::connectionCount() const { return server_ ? server_->connectionCount() : 0; }

}  // namespace vel::host
