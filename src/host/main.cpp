// veltrano-server: the integration server between the ERP and Veltrano.
//
//   veltrano-server --headless [--config <ini>]      serve without a window (servers, CI, demo)
//   veltrano-server --init-erp <folder> [--demo] [--force]
//                                                    create an embedded ERP in <folder>
//   veltrano-server --query "<SQL>" [--config <ini>] run one statement on the configured ERP
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/sqlite_backend.h"
#include "host/config.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

int usage() {
    std::cerr << "usage:\n"
                 "  veltrano-server --headless [--config <ini>]\n"
                 "  veltrano-server --init-erp <folder> [--demo] [--force]\n"
                 "  veltrano-server --query \"<SQL>\" [--config <ini>]\n";
    return 2;
}

vel::db::ConnectParams connectParams(const vel::host::ServerConfig& cfg) {
    vel::db::ConnectParams p;
    p.database = cfg.database;
    p.user = cfg.user;
    p.password = cfg.password;
    if (!cfg.odbcDriver.empty()) p.odbcDriver = cfg.odbcDriver;
    return p;
}

// Prints the rows as tab-separated text with a header line; NULL prints as an empty field.
int runQuery(const std::string& sql, const std::string& configPath) {
    auto cfg = vel::host::loadServerConfig(configPath);
    if (cfg.database.empty()) {
        std::cerr << "error: no Database set in " << configPath << "\n";
        return 1;
    }
    auto db = vel::db::openDatabase(connectParams(cfg));
    auto st = db->prepare(sql);
    st->execute();
    bool first = true;
    while (st->next()) {
        if (first) {
            const auto& names = st->columnNames();
            for (size_t i = 0; i < names.size(); ++i) std::cout << (i ? "\t" : "") << names[i];
            std::cout << "\n";
            first = false;
        }
        for (int i = 0; i < st->columnCount(); ++i) {
            std::string t = st->column(i).asText();
            for (auto& c : t)
                if (c == '\t' || c == '\n' || c == '\r') c = ' ';
            std::cout << (i ? "\t" : "") << t;
        }
        std::cout << "\n";
    }
    if (first && st->columnCount() == 0 && st->rowsAffected() > 0) std::cerr << st->rowsAffected() << " row(s) changed\n";
    return 0;
}

int runHeadless(const std::string& configPath) {
    auto cfg = vel::host::loadServerConfig(configPath);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Check the ERP connection once at start so that a wrong setting shows at once.
    auto db = vel::db::openDatabase(connectParams(cfg));
    std::cout << "veltrano-server: ERP database " << cfg.database << " opened (" << db->backendName() << ")" << std::endl;
    db.reset();
    std::cout << "veltrano-server: running headless; stop with Ctrl+C" << std::endl;
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::cout << "veltrano-server: stopped" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string configPath = "./config.ini";
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--config") configPath = args[i + 1];
    auto has = [&](const char* flag) {
        for (const auto& a : args)
            if (a == flag) return true;
        return false;
    };
    auto valueOf = [&](const char* flag) -> std::string {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == flag) return args[i + 1];
        return {};
    };
    try {
        if (has("--init-erp")) {
            std::string folder = valueOf("--init-erp");
            if (folder.empty()) return usage();
            vel::db::createEmbeddedErp(folder, has("--demo"), has("--force"));
            std::cout << "embedded ERP created in " << folder << (has("--demo") ? " (with demo data)" : "") << "\n";
            return 0;
        }
        if (has("--query")) {
            std::string sql = valueOf("--query");
            if (sql.empty()) return usage();
            return runQuery(sql, configPath);
        }
        if (has("--headless")) return runHeadless(configPath);
        if (has("--help") || has("-h")) return usage() == 2 ? 0 : 0;
        std::cerr << "veltrano-server: the control window is not part of this build yet; start with --headless\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}
