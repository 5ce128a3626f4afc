// The HTTP server of veltrano-server: REST surface, pages and static files on one Beast server,
// started and stopped by the control window or by --headless.
//
// Settings read from config.ini at each start:
//   MaxRequestBytes  largest request body accepted, in bytes (default 4 MiB)
//   RequestTimeout   seconds a request may take to arrive, headers and body (default 30)
//   WorkerThreads    threads that run REST calls, so a long flow never holds up the event
//                    loop (default 8)
// and, read on every call, SessionTimeout and MaxSessions (rest_server.h).
#pragma once

#include <memory>
#include <string>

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
    std::string rootDir;      // working folder: pages, templates/, static files
    std::string programFile;  // the running program (age rule of the browser script)
};

class ServiceHost : public ServerControl {
public:
    explicit ServiceHost(HostSettings settings);
    ~ServiceHost() override;

    void start(int port) override;
    void stop() override;
    bool isActive() const override;

    int port() const { return port_; }
    RestService& rest() { return rest_; }
    // Open client connections (0 when inactive).
    size_t connectionCount() const;

private:
    void route(HttpRequest req, Responder respond);

    HostSettings settings_;
    PageSettings pages_;
    RestService rest_;
    std::unique_ptr<boost::asio::thread_pool> workers_;
    std::unique_ptr<HttpServer> server_;
    int port_ = 0;
};

}  // namespace vel::host
