/*
 * Starts veltrano-sim as a child process inside a fresh /tmp folder, recording into its "record"
 * subfolder and, when scenario text is given, playing it from a scenario.json written there. The
 * port is read from the first "listening on <port>" line the child prints on a pipe. The
 * destructor sends SIGTERM, reaps the child and deletes the folder. get sends plain HTTP GETs to
 * that port, and requests joins the /_sim/requests list with one GET per seq for each request's
 * XML.
 */
#include "sim_process.h"

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vel::test {

SimProcess::SimProcess(const std::string& scenarioJson) {
    char tmpl[] = "/tmp/veltrano-sim-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a folder for the simulator");
    dir_ = tmpl;
    // Port 0 lets the system choose a free port, so the constructor only learns it from the
    // child's output.
    std::vector<std::string> args = {VELTRANO_SIM_BIN, "--port", "0", "--record", dir_ + "/record"};
    if (!scenarioJson.empty()) {
        std::ofstream(dir_ + "/scenario.json") << scenarioJson;
        args.push_back("--scenario");
        args.push_back(dir_ + "/scenario.json");
    }
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its copy of the write end; otherwise read below would never see end of
    // file if the child exits without printing.
    close(out[1]);
    // Wait for "listening on <port>".
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1) {
        if (c == '\n') {
            if (line.rfind("listening on ", 0) == 0) break;
            line.clear();
        } else {
            line += c;
        }
    }
    close(out[0]);
    // Reached when the child closed stdout or exited before printing the line, for example when
    // execv failed and the child left with 127.
    if (line.rfind("listening on ", 0) != 0) throw std::runtime_error("veltrano-sim did not start (bad scenario?)");
    // 13 is the length of "listening on ": "listening on 41235" gives port 41235.
    port_ = std::stoi(line.substr(13));
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string SimProcess::get(const std::string& path) const {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Get(path);
    if (!r || r->status != 200) throw std::runtime_error("simulator GET " + path + " failed");
    return r->body;
}

std::vector<SimRequest> SimProcess::requests() const {
    std::vector<SimRequest> out;
    auto list = nlohmann::json::parse(get("/_sim/requests"));
    for (const auto& r : list) {
        SimRequest q;
        q.seq = r.value("seq", 0L);
        q.service = r.value("service", "");
        q.operation = r.value("operation", "");
        q.xml = get("/_sim/requests/" + std::to_string(q.seq));
        out.push_back(std::move(q));
    }
    return out;
}

}  // namespace vel::test
