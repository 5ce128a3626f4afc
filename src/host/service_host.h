// The HTTP server of veltrano-server: REST surface, pages and static files on one Beast server,
// started and stopped by the control window or by --headless.
//
// Settings read from config.ini at each start:
//   MaxRequestBytes  largest request body accepted, in bytes (default 4 MiB)
//   RequestTimeout   seconds a request may take to arrive, headers and body (default 30)
//   WorkerThreads    REST calls that may run at once on the event loop's threads, and the
//                    size of the pool that runs further calls and the operator's reads; the
//                    loop takes on a thread for each call that runs long, so a long flow
//                    never holds up the other connections (default 8)
//   LogLevel         server log on standard error: error, warn, info (default), debug
//   BindAddress      the local address to listen on (default 0.0.0.0: every IPv4 interface)
//   TlsCertificateFile, TlsKeyFile
//                    PEM files of the certificate (chain) and its key: when both are set the
//                    server speaks HTTPS only
//   LoginFailureLimit, LoginLockSeconds
//                    login throttling per client address (login_guard.h), read on every login
// and, read on every call, SessionTimeout and MaxSessions (rest_server.h).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/front_door.h"
#include "host/http_server.h"
#include "host/pages.h"
#include "host/rest_server.h"
#include "host/server_control.h"

namespace boost::asio {
class thread_pool;
}

namespace vel::host {

struct HostSettings {
    std::string configPath;   // config.ini: login, database, settings
    std::string rootDir;      // working folder: static files, templates/ overriding the shipped ones
    std::string programFile;  // the running program (age rule of the browser script)
    std::vector<std::string> templateDirs;  // the shipped templates: beside the program, install location
    std::string scriptDir;    // the server's own writable folder for js/serverfunctions.js (empty: rootDir/js)
};

// Where a program at `programFile` finds its shipped templates: beside it, then the install
// location relative to it (../share/veltrano-server/templates), then the one it was built for.
std::vector<std::string> shippedTemplateDirs(const std::string& programFile);

// The server's own folder for files it writes at run time: DataDir of config.ini, else the
// service manager's state folder ($STATE_DIRECTORY), else $XDG_CACHE_HOME/veltrano-server or
// ~/.cache/veltrano-server. Created owner-only when missing.
std::string serverDataDir(const std::string& configuredDataDir);

class ServiceHost : public ServerControl {
public:
    explicit ServiceHost(HostSettings settings);
    ~ServiceHost() override;

    void start(int port) override;
    void stop() override;
    bool isActive() const override;

    int port() const { return port_; }
    bool tls() const { return tls_; }
    const std::string& address() const { return address_; }
    RestService& rest() { return rest_; }
    // Open client connections (0 when inactive).
    size_t connectionCount() const;

private:
    // The front door, then dispatch.
    void route(HttpRequest req, Responder respond);
    // Hands a request that passed the front door to its route.
    void dispatch(HttpRequest req, Responder respond);

    HostSettings settings_;
    PageSettings pages_;
    RestService rest_;
    FrontDoor door_;
    std::unique_ptr<boost::asio::thread_pool> workers_;
    // REST calls running on event-loop threads, and how many may: the loop may take on that
    // many threads more than its own two, so it is never left without free ones.
    std::atomic<int> inlineCalls_{0};
    int inlineLimit_ = 0;
    std::unique_ptr<HttpServer> server_;
    int port_ = 0;
    bool tls_ = false;
    std::string address_;
};

}  // namespace vel::host
