// The module's five SOAP callers as far as the core is concerned: each carries the HTTP user
// name and password that Auth() puts on it.
#pragma once

#include <array>
#include <string>

namespace vel::core {

struct CallerCredentials {
    std::string name;  // "HttpRIO", "HTTPRIOAux", ...
    std::string user;
    std::string password;
};

}  // namespace vel::core
