// The HTTP server of veltrano-server: REST surface, pages and static files on one cpp-httplib
// server, started and stopped by the control window or by --headless.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "host/rest_server.h"
#include "host/server_control.h"

namespace httplib {
class Server;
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

private:
    HostSettings settings_;
    RestService rest_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace vel::host
