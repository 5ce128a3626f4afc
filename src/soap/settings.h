// Settings of the SOAP layer, filled by the core from config.ini.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "soap/contract.h"

namespace vel::soap {

// Deployment values of one service; an empty value keeps the contract's default.
struct ServiceSettings {
    std::string namespaceUri;
    std::string endpoint;
};

struct Settings {
    int soapTimeoutSeconds = 300;  // SoapTimeout: a whole call, connection included
    bool tlsVerify = true;         // TlsVerify: verify server certificates and host names
    std::string tlsCaFile;         // TlsCaFile: PEM file of a private CA, trusted besides the system's
    // Answers larger than this are refused (a runaway peer must not exhaust memory).
    std::size_t maxResponseBytes = std::size_t{32} << 20;
    std::map<std::string, ServiceSettings, std::less<>> services;  // by contract name

    // The contract's target namespace: the override when set, else the contract's default.
    std::string namespaceOf(const Contract& contract) const;
    // The address used when the registry gives none: the override, else the contract's default.
    std::string endpointOf(const Contract& contract) const;
};

}  // namespace vel::soap
