// config.ini: section "Server" with the HTTP port, the ERP database login and the settings
// this project adds (REST login, role password, time-outs, TLS).
#pragma once

#include <map>
#include <string>

#include "soap/settings.h"

namespace vel::host {

struct ServerConfig {
    std::string port;
    std::string database;    // "sqlite:<folder>", "odbc:<...>" or an Oracle name
    std::string user;
    std::string password;
    std::string odbcDriver;  // driver name for the Oracle form; empty = the default
    // Every value of section "Server" as read, including the ones above, by key.
    std::map<std::string, std::string> values;

    // A value of section "Server" ("" when absent).
    std::string get(const std::string& key) const;
    // A whole number of section "Server", `fallback` when absent or not a number.
    long long getInt(const std::string& key, long long fallback) const;
};

// The SOAP settings: SoapTimeout (seconds, default 300), TlsVerify (0 turns certificate
// checking off), TlsCaFile, and per service <Contract>Namespace / <Contract>Endpoint
// (for example PrcProdutoWSImplEndpoint) overriding the contract's deployment defaults.
soap::Settings soapSettingsFrom(const ServerConfig& cfg);

// Reads section "Server" of the file; absent values (or an absent file) read as empty text.
ServerConfig loadServerConfig(const std::string& path);

// Writes the four values of section "Server", keeping every other key and comment. The file
// is made readable by its owner only, since it holds the database login.
void saveServerConfig(const std::string& path, const ServerConfig& cfg);

// Writes one value of section "Server", keeping everything else (owner-only file).
void saveServerValue(const std::string& path, const std::string& key, const std::string& value);

}  // namespace vel::host
