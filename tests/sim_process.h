// Runs the real veltrano-sim program as a child process on a port the system picks, and talks
// to its /_sim endpoints: the simulator's own tests and the flow tests use it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client.h"
#include "test_support.h"

namespace vel::test {

struct SimOptions {
    std::string scenario = {};      // path of a scenario file
    std::string scenarioJson = {};  // or its text, written to a temporary file
    std::string record = {};        // record folder
    std::string tlsCert = {}, tlsKey = {};
};

// What a run of veltrano-sim that ends by itself left: exit code and error output.
struct SimExit {
    int code = -1;
    std::string errors;
};

// One request as the simulator recorded it.
struct SimRequest {
    long seq = 0;
    std::string service;
    std::string operation;
    std::string xml;  // the request as the simulator received it
};

class SimProcess {
public:
    explicit SimProcess(SimOptions options = {}) {
        std::vector<std::string> args{VELTRANO_SIM_BIN, "--port", "0"};
        if (!options.scenarioJson.empty()) {
            options.scenario = dir_.file("scenario.json");
            std::ofstream(options.scenario) << options.scenarioJson;
        }
        if (!options.scenario.empty()) args.insert(args.end(), {"--scenario", options.scenario});
        if (!options.record.empty()) args.insert(args.end(), {"--record", options.record});
        if (!options.tlsCert.empty())
            args.insert(args.end(), {"--tls-cert", options.tlsCert, "--tls-key", options.tlsKey});
        tls_ = !options.tlsCert.empty();
        start(args);
    }

    // A simulator playing the scenario given as JSON text (none when empty).
    explicit SimProcess(const std::string& scenarioJson) : SimProcess(SimOptions{.scenarioJson = scenarioJson}) {}

    ~SimProcess() {
        if (pid_ > 0) stop();
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return port_; }
    // The address the ERP registry gives as the API's URL (services below it by name).
    std::string baseUrl() const { return url(""); }
    std::string url(const std::string& service) const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" +
               service;
    }

    // Sends `signal` and waits for the process; returns its exit status (-1 when killed by a
    // signal) and how long it took.
    int stop(int signal = SIGTERM, std::chrono::milliseconds* took = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (took)
            *took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string errors() const { return readFile(dir_.file("stderr.txt")); }

    // GET on the simulator; the answer must be 200.
    std::string get(const std::string& path) {
        auto client = httpClient();
        auto res = client->Get(path);
        if (!res) throw std::runtime_error("GET " + path + ": no answer");
        if (res->status != 200)
            throw std::runtime_error("GET " + path + ": HTTP " + std::to_string(res->status));
        return res->body;
    }
    nlohmann::json requestList() { return nlohmann::json::parse(get("/_sim/requests")); }
    // Every recorded request with its XML, in the order received.
    std::vector<SimRequest> requests() {
        std::vector<SimRequest> out;
        for (const auto& r : requestList()) {
            SimRequest q;
            q.seq = r.value("seq", 0L);
            q.service = r.value("service", "");
            q.operation = r.value("operation", "");
            q.xml = requestXml(q.seq);
            out.push_back(std::move(q));
        }
        return out;
    }
    nlohmann::json queue() { return nlohmann::json::parse(get("/_sim/queue")); }
    std::string requestXml(long seq) { return get("/_sim/requests/" + std::to_string(seq)); }
    // The record of the last request received.
    nlohmann::json lastRequest() {
        auto list = requestList();
        if (list.empty()) throw std::runtime_error("no request recorded");
        return list.back();
    }

    // A plain HTTP(S) client of the simulator (certificates not checked: for the /_sim pages).
    std::unique_ptr<HttpClient> httpClient() const {
        auto c = std::make_unique<HttpClient>("127.0.0.1", port_, tls_);
        c->set_read_timeout(30, 0);
        return c;
    }

    // Runs veltrano-sim with `args` where it is expected to refuse to start.
    static SimExit runToExit(std::vector<std::string> args) {
        vel::test::TempDir dir;
        const std::string err = dir.file("stderr.txt");
        args.insert(args.begin(), VELTRANO_SIM_BIN);
        std::vector<char*> argv = argvOf(args);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(err)};
    }

private:
    // Prepared before fork(): the child only calls async-signal-safe functions.
    static std::vector<char*> argvOf(std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return argv;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void start(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        const std::string err = dir_.file("stderr.txt");
        std::vector<char*> argv = argvOf(args);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::close(fd);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Wait for "listening on <port>".
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
            stop(SIGKILL);
            throw std::runtime_error("veltrano-sim did not start: " + line + errors());
        }
        port_ = std::stoi(line.substr(prefix.size()));
    }

    vel::test::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace vel::test
