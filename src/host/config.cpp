#include "host/config.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <filesystem>
#include <stdexcept>

namespace vel::host {

namespace {
const char* kSection = "Server";
}

ServerConfig loadServerConfig(const std::string& path) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ServerConfig cfg;
    if (ini.LoadFile(path.c_str()) < 0) return cfg;  // no file: every value empty
    cfg.port = ini.GetValue(kSection, "Port", "");
    cfg.database = ini.GetValue(kSection, "Database", "");
    cfg.user = ini.GetValue(kSection, "User", "");
    cfg.password = ini.GetValue(kSection, "Password", "");
    cfg.odbcDriver = ini.GetValue(kSection, "OdbcDriver", "");
    return cfg;
}

void saveServerConfig(const std::string& path, const ServerConfig& cfg) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.LoadFile(path.c_str());
    ini.SetValue(kSection, "Port", cfg.port.c_str());
    ini.SetValue(kSection, "Database", cfg.database.c_str());
    ini.SetValue(kSection, "User", cfg.user.c_str());
    ini.SetValue(kSection, "Password", cfg.password.c_str());
    if (ini.SaveFile(path.c_str()) < 0) throw std::runtime_error("cannot write " + path);
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

}  // namespace vel::host
