// config.ini: section "Server" with the HTTP port and the ERP database login.
#pragma once

#include <string>

namespace vel::host {

struct ServerConfig {
    std::string port;
    std::string database;    // "sqlite:<folder>", "odbc:<...>" or an Oracle name
    std::string user;
    std::string password;
    std::string odbcDriver;  // driver name for the Oracle form; empty = the default
};

// Reads section "Server" of the file; absent values (or an absent file) read as empty text.
ServerConfig loadServerConfig(const std::string& path);

// Writes the four values of section "Server", keeping every other key and comment. The file
// is made readable by its owner only, since it holds the database login.
void saveServerConfig(const std::string& path, const ServerConfig& cfg);

}  // namespace vel::host
