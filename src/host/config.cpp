/*
 * Reads and writes section "Server" of an INI file through SimpleIni. Loading copies every key of
 * the section into `values` and then picks the login fields out of that map. Both save functions
 * load the existing file first, so that keys and comments they do not set are kept, and then write
 * it with owner-only permissions. soapSettingsFrom turns the loaded values into SOAP settings,
 * with one optional namespace/endpoint override for each registered contract.
 */
#include "host/config.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <filesystem>
#include <list>
#include <stdexcept>

#include "contracts/all_contracts.h"
#include "db/value.h"

namespace vel::host {

namespace {

const char* kSection = "Server";

// An absent file is first created empty, so its permissions can be set before any value is written
// into it. Only failing to create or save the file throws. Permission errors are collected in `ec`
// and do not stop the save.
void writeOwnerOnly(CSimpleIniA& ini, const std::string& path) {
    namespace fs = std::filesystem;
    // Create the file owner-only before writing, so the login is never readable by others.
    if (!fs::exists(path)) {
        FILE* f = std::fopen(path.c_str(), "a");
        if (!f) throw std::runtime_error("cannot write " + path);
        std::fclose(f);
    }
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ini.SaveFile(path.c_str()) < 0) throw std::runtime_error("cannot write " + path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

}  // namespace

std::string ServerConfig::get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

long long ServerConfig::getInt(const std::string& key, long long fallback) const {
    // Absent or non-numeric text gives `fallback`. Any fractional part of a parsed number is
    // dropped by the cast.
    auto n = db::parseNumber(get(key));
    return n ? static_cast<long long>(*n) : fallback;
}

soap::Settings soapSettingsFrom(const ServerConfig& cfg) {
    soap::Settings s;
    s.soapTimeoutSeconds = static_cast<int>(cfg.getInt("SoapTimeout", 300));
    // A zero or negative timeout falls back to 300 just as an absent one does, e.g. SoapTimeout=0
    // gives 300.
    if (s.soapTimeoutSeconds <= 0) s.soapTimeoutSeconds = 300;
    // Only the exact text "0" turns verification off. An absent key reads as "" and leaves it on.
    s.tlsVerify = cfg.get("TlsVerify") != "0";
    s.tlsCaFile = cfg.get("TlsCaFile");
    for (const soap::Contract* c : contracts::allContracts()) {
        const std::string name(c->name);
        soap::ServiceSettings svc{cfg.get(name + "Namespace"), cfg.get(name + "Endpoint")};
        // An entry is added when either value is set. Setting only the endpoint stores an empty
        // namespace beside it.
        if (!svc.namespaceUri.empty() || !svc.endpoint.empty()) s.services[name] = svc;
    }
    return s;
}

ServerConfig loadServerConfig(const std::string& path) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ServerConfig cfg;
    if (ini.LoadFile(path.c_str()) < 0) return cfg;  // no file: every value empty
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(kSection, keys);
    for (const auto& k : keys) cfg.values[k.pItem] = ini.GetValue(kSection, k.pItem, "");
    cfg.port = cfg.get("Port");
    cfg.database = cfg.get("Database");
    cfg.user = cfg.get("User");
    cfg.password = cfg.get("Password");
    cfg.odbcDriver = cfg.get("OdbcDriver");
    return cfg;
}

void saveServerConfig(const std::string& path, const ServerConfig& cfg) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    // The load result is ignored: an absent file starts from an empty document and is created by
    // writeOwnerOnly.
    ini.LoadFile(path.c_str());
    ini.SetValue(kSection, "Port", cfg.port.c_str());
    ini.SetValue(kSection, "Database", cfg.database.c_str());
    ini.SetValue(kSection, "User", cfg.user.c_str());
    ini.SetValue(kSection, "Password", cfg.password.c_str());
    writeOwnerOnly(ini, path);
}

void saveServerValue(const std::string& path, const std::string& key, const std::string& value) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.LoadFile(path.c_str());
    ini.SetValue(kSection, key.c_str(), value.c_str());
    writeOwnerOnly(ini, path);
}

}  // namespace vel::host
