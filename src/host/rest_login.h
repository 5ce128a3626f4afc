// The REST login: a user name and a password kept in config.ini as an Argon2id hash.
#pragma once

#include <string>

namespace vel::host {

// An Argon2id hash string (salted, with its parameters) of the password.
std::string hashRestPassword(const std::string& password);

// Whether the password matches the hash; false for a malformed hash.
bool verifyRestPassword(const std::string& hash, const std::string& password);

}  // namespace vel::host
