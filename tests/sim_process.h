// veltrano-sim as a child process of a test: started on a free port with a scenario, its
// recorded requests read back over its /_sim endpoints, stopped with the test.
#pragma once

#include <string>
#include <vector>

namespace vel::test {

struct SimRequest {
    long seq = 0;
    std::string service;
    std::string operation;
    std::string xml;  // the request as the simulator received it
};

class SimProcess {
public:
    // `scenarioJson` is written to a file and passed with --scenario (empty: no scenario).
    explicit SimProcess(const std::string& scenarioJson = "");
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<SimRequest> requests() const;  // in the order received
    std::string get(const std::string& path) const;  // GET on the simulator, body

private:
    std::string dir_;
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace vel::test
