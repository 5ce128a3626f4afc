// veltrano-server: the integration server between the ERP and Veltrano.
//
//   veltrano-server [--config <ini>]                 the control window
//   veltrano-server --headless [--config <ini>]      serve without a window (servers, CI, demo)
//   veltrano-server --set-rest-login <user> [--config <ini>]
//                                                    set the REST login; the password is read from stdin
//   veltrano-server --init-erp <folder> [--demo] [--force]
//                                                    create an embedded ERP in <folder>
//   veltrano-server --query "<SQL>" [--config <ini>] run one statement on the configured ERP
//   veltrano-server --check [--config <ini>]       check settings, ERP, registry, Veltrano, login
//   veltrano-server --version
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/sqlite_backend.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/self_check.h"
#include "host/service_host.h"
#include "ops/server_log.h"

#ifndef VELTRANO_VERSION
#define VELTRANO_VERSION "0.0.0"
#endif

#include <filesystem>
#ifdef VELTRANO_HAS_WINDOW
#include <QApplication>
#include "host/window.h"
#endif

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

int usage() {
    std::cerr << "usage:\n"
                 "  veltrano-server [--config <ini>]                     (control window)\n"
                 "  veltrano-server --headless [--config <ini>]\n"
                 "  veltrano-server --set-rest-login <user> [--config <ini>]   (password on stdin)\n"
                 "  veltrano-server --init-erp <folder> [--demo] [--force]\n"
                 "  veltrano-server --query \"<SQL>\" [--config <ini>]\n"
                 "  veltrano-server --check [--config <ini>]\n"
                 "  veltrano-server --version\n";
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
    // The header line comes first, also when no row matches.
    const auto& names = st->columnNames();
    for (size_t i = 0; i < names.size(); ++i) std::cout << (i ? "\t" : "") << names[i];
    if (!names.empty()) std::cout << "\n";
    bool first = true;
    while (st->next()) {
        first = false;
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

// The ERP files hold the registry's passwords: the folder and every file in it are readable by
// their owner only, from the moment they exist (umask), and also when they existed before
// (--force on an old folder).
void createOwnerOnlyErp(const std::string& folder, bool demo, bool force) {
    namespace fs = std::filesystem;
    const mode_t previous = umask(077);
    try {
        vel::db::createEmbeddedErp(folder, demo, force);
    } catch (...) {
        umask(previous);
        throw;
    }
    umask(previous);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

// Pages: the working folder may override templates; the shipped ones are found from the
// program's own place; the browser script is written into the server's own data folder.
vel::host::HostSettings hostSettings(const std::string& configPath) {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string programFile = ec ? std::string() : program.string();
    const auto cfg = vel::host::loadServerConfig(configPath);
    return vel::host::HostSettings{configPath, std::filesystem::current_path().string(), programFile,
                                   vel::host::shippedTemplateDirs(programFile),
                                   vel::host::serverDataDir(cfg.get("DataDir"))};
}

int runHeadless(const std::string& configPath) {
    auto cfg = vel::host::loadServerConfig(configPath);
    auto port = vel::db::parseNumber(cfg.port);
    if (!port) {
        std::cerr << "error: no valid Port in " << configPath << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!cfg.get("LogLevel").empty()) vel::ops::setLogLevel(vel::ops::parseLogLevel(cfg.get("LogLevel")));
    if (!vel::host::soapSettingsFrom(cfg).tlsVerify)
        std::cerr << "veltrano-server: warning: TlsVerify=0, Veltrano's server certificates are NOT verified" << std::endl;
    vel::host::ServiceHost host(hostSettings(configPath));
    host.start(static_cast<int>(*port));
    const std::string where = std::string(host.tls() ? "https" : "http") + " on " + host.address() + " port " +
                              std::to_string(host.port());
    std::cout << "veltrano-server: listening on port " << host.port() << " (" << where << ", config " << configPath << ")"
              << std::endl;
    vel::ops::serverLog(vel::ops::LogLevel::Info, "server",
                        "veltrano-server " VELTRANO_VERSION " listening " + where +
                            ", config " + configPath + ", log level " +
                            (cfg.get("LogLevel").empty() ? std::string("info") : cfg.get("LogLevel")));
    if (cfg.get("RestUser").empty() || cfg.get("RestPasswordHash").empty())
        std::cout << "veltrano-server: no REST login is set; REST calls are refused until one is set with"
                     " --set-rest-login <user>" << std::endl;
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    host.stop();
    std::cout << "veltrano-server: stopped" << std::endl;
    return 0;
}

// The REST login guards every flow and the ERP's data over the network: a short password is
// refused.
constexpr size_t kMinRestPasswordLength = 12;

// Characters of a UTF-8 text (bytes that do not continue a character).
size_t utf8Length(const std::string& text) {
    size_t n = 0;
    for (const unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

int setRestLogin(const std::string& user, const std::string& configPath) {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (user.empty() || password.empty()) {
        std::cerr << "error: the REST user name and password may not be empty\n";
        return 1;
    }
    if (utf8Length(password) < kMinRestPasswordLength) {
        std::cerr << "error: the REST password must have at least " << kMinRestPasswordLength
                  << " characters (it has " << utf8Length(password) << "); the login was not changed\n";
        return 1;
    }
    vel::host::saveServerValue(configPath, "RestUser", user);
    vel::host::saveServerValue(configPath, "RestPasswordHash", vel::host::hashRestPassword(password));
    std::cout << "REST login set for user " << user << " in " << configPath << "\n";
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
    if (has("--version")) {
        std::cout << "veltrano-server " << VELTRANO_VERSION << "\n";
        return 0;
    }
    try {
        if (has("--init-erp")) {
            std::string folder = valueOf("--init-erp");
            if (folder.empty()) return usage();
            createOwnerOnlyErp(folder, has("--demo"), has("--force"));
            std::cout << "embedded ERP created in " << folder << (has("--demo") ? " (with demo data)" : "") << "\n";
            return 0;
        }
        if (has("--query")) {
            std::string sql = valueOf("--query");
            if (sql.empty()) return usage();
            return runQuery(sql, configPath);
        }
        if (has("--set-rest-login")) {
            std::string user = valueOf("--set-rest-login");
            if (user.empty()) return usage();
            return setRestLogin(user, configPath);
        }
        if (has("--check")) {
            const auto lines = vel::host::runSelfCheck(configPath);
            std::cout << vel::host::formatCheckLines(lines);
            return vel::host::allPassed(lines) ? 0 : 1;
        }
        if (has("--headless")) return runHeadless(configPath);
        if (has("--help") || has("-h")) {
            usage();
            return 0;
        }
#ifdef VELTRANO_HAS_WINDOW
        if (!vel::host::soapSettingsFrom(vel::host::loadServerConfig(configPath)).tlsVerify)
            std::cerr << "veltrano-server: warning: TlsVerify=0, Veltrano's server certificates are NOT verified" << std::endl;
        QApplication app(argc, argv);
        vel::host::ServiceHost host(hostSettings(configPath));
        vel::host::TF_Veltrano window(configPath, host);
        window.show();
        int rc = app.exec();
        host.stop();
        return rc;
#else
        std::cerr << "veltrano-server: this build has no control window; start with --headless\n";
        return 2;
#endif
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}
