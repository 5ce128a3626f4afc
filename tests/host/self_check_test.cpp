// veltrano-server --check, the program itself, against a demo ERP whose registry points at a
// running veltrano-sim: each case breaks one thing and expects exactly that check to fail,
// named with its mend, and a non-zero exit; the untouched setup passes every check.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "db/sqlite_backend.h"
#include "free_port.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "sim_process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// One throwaway installation: config and erp are paths inside dir, which is declared first so it
// exists when these initializers call dir.file().
struct Installation {
    vel::test::TempDir dir;
    std::string config = dir.file("config.ini");
    std::string erp = dir.file("erp");
    // Opens a fresh connection as "arven" with an empty password for each statement, so changes
    // are on disk before the checker runs.
    void sql(const std::string& statement) {
        auto db = vel::db::openDatabase({"sqlite:" + erp, "arven", ""});
        db->exec(statement);
    }
};

struct Result {
    int code = -1;
    std::string out;
};

// Runs the server binary with --check on the given settings file, with stderr merged into stdout,
// and gathers the whole output. code stays -1 if popen fails or the process does not exit
// normally.
Result check(const std::string& config) {
    Result r;
    FILE* p = popen(("'" VELTRANO_SERVER_BIN "' --check --config '" + config + "' 2>&1").c_str(), "r");
    char buf[1024];
    while (p && fgets(buf, sizeof buf, p)) r.out += buf;
    const int status = p ? pclose(p) : -1;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Keeps only the lines that start with "FAIL"; the passing lines start with "ok".
std::vector<std::string> failLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("FAIL", 0) == 0) lines.push_back(line);
    return lines;
}

TEST(SelfCheck, NamesEachProblemWithItsMendAndExitsNonZero) {
    // One simulator serves every case; closedPort is a port on which nothing is listening, used to
    // make the Veltrano address refuse connections.
    vel::test::SimProcess sim;
    const int closedPort = vel::test::freePort();
    struct Case {
        const char* what;
        std::function<void(Installation&)> breakIt;
        std::string failure;  // the start of the one kind of FAIL line expected ("" = none)
        std::string detail;   // a text that line must hold
    };
    const std::vector<Case> cases = {
        {"all good", [](Installation&) {}, "", ""},
        {"ERP folder missing", [](Installation& s) { fs::rename(s.erp, s.erp + "-gone"); },
         "FAIL  ERP connection and role: ", "erp"},
        {"registry resource missing",
         [](Installation& s) {
             s.sql("DELETE FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE NOME_RECURSO = 'DESPESAS' AND ID_INTEGRACAO_API = 1");
         },
         "FAIL  registry resource DESPESAS: ", "not registered under the API VELTRANO; mend: add its row"},
        {"Veltrano address refusing connections",
         [&](Installation& s) {
             s.sql("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = 'http://127.0.0.1:" + std::to_string(closedPort) +
                   "/' WHERE NOME = 'VELTRANO'");
         },
         "FAIL  Veltrano address http://127.0.0.1:" + std::to_string(closedPort) + "/", "no HTTP answer within 5 s"},
        {"config readable by others", [](Installation& s) { fs::permissions(s.config, fs::perms::others_read, fs::perm_options::add); },
         "FAIL  settings file ", "is readable by others (mode 604) and holds the ERP login; mend: chmod 600"},
        {"unknown key", [](Installation& s) { vel::host::saveServerValue(s.config, "SoapTimout", "30"); },
         "FAIL  settings keys: ", "unknown key(s) in [Server]: SoapTimout"},
        {"no REST login", [](Installation& s) { vel::host::saveServerValue(s.config, "RestPasswordHash", ""); },
         "FAIL  REST login: ", "mend: veltrano-server --set-rest-login"},
    };
    // Each case builds a fresh installation, so one case's damage never reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation s;
        vel::db::createEmbeddedErp(s.erp, true, false);
        // The registry points at the simulator, so the Veltrano address check passes unless a case
        // changes it.
        s.sql("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = '" + sim.baseUrl() + "/' WHERE NOME = 'VELTRANO'");
        std::ofstream(s.config) << "[Server]\nDatabase=sqlite:" << s.erp << "\nUser=arven\n";
        vel::host::saveServerValue(s.config, "RestUser", "op");  // also makes the file owner-only
        vel::host::saveServerValue(s.config, "RestPasswordHash", vel::host::hashRestPassword("s3gredo"));
        // The damage is applied last, after the whole setup is in place.
        c.breakIt(s);

        const Result r = check(s.config);
        const auto fails = failLines(r.out);
        // The untouched setup must exit 0 with no FAIL line and report these checks as "ok".
        if (c.failure.empty()) {
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_TRUE(fails.empty()) << r.out;
            EXPECT_NE(r.out.find("ok    ERP connection and role"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("ok    registry resource FILA_INTEGRACAO"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("ok    Veltrano address " + sim.baseUrl() + "/PrcEsDespesaWSImpl (HTTP "), std::string::npos)
                << r.out;
            continue;
        }
        // A broken setup must exit with exactly 1 and produce at least one FAIL line.
        EXPECT_EQ(r.code, 1) << r.out;
        ASSERT_FALSE(fails.empty()) << r.out;
        for (const auto& line : fails) {
            // Only the broken check fails ("not checked" follows from a missing ERP).
            const bool expected = line.rfind(c.failure, 0) == 0 ||
                                  (std::string(c.what) == "ERP folder missing" && line.find("not checked") != std::string::npos);
            EXPECT_TRUE(expected) << line << "\n" << r.out;
        }
        // Only the first FAIL line is checked for the detail text.
        EXPECT_NE(fails.front().find(c.detail), std::string::npos) << r.out;
    }
}

}  // namespace
