// The HTTP server of veltrano-server: REST surface, pages and static files on one Beast server,
// started and stopped by the control window or by --headless.
//
// Settings read from config.ini at each start:
//   MaxRequestBytes  largest request body accepted, in bytes (default 4 MiB)
//   RequestTimeout   seconds a request may take to arrive, headers and body (default 30)
//   WorkerThreads    the size of the pool that runs the REST calls (each session's calls one
//                    after another on its strand) and the operator's reads (default 8); the
//                    event loop has two threads of its own that never wait for a call, so a
//                    long flow never holds up the other connections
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
#include "host/pages.h"
#include "host/rest_server.h"
#include "host/routes.h"
#include "host/server_control.h"
#include "http/server.h"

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
    void route(http::HttpRequest req, http::Responder respond);
    // Runs a request that passed the front door as its row of the route table says; `onPool`:
    // this thread is a worker already.
    void dispatch(http::HttpRequest req, http::Responder respond, bool onPool);
    void serveNow(const Route& route, const http::HttpRequest& req, const http::Responder& respond);

    HostSettings settings_;
    PageSettings pages_;
    RestService rest_;
    FrontDoor door_;
    std::unique_ptr<boost::asio::thread_pool> workers_;
    // Calls that may run on event-loop threads at once (call_executor.h): as many as the
    // pool has threads; the loop grows by a thread for each that holds one for long.
    std::atomic<int> loopCallSlots_{0};
    std::unique_ptr<http::HttpServer> server_;
    int port_ = 0;
    bool tls_ = false;
    std::string address_;
};

}  // namespace vel::host
