/*
 * Resolves a contract's namespace and endpoint. A non-empty per-contract override in services
 * wins; otherwise the contract's built-in default is used.
 */
#include "soap/settings.h"

namespace vel::soap {

std::string Settings::namespaceOf(const Contract& contract) const {
    auto it = services.find(contract.name);
    // A services entry whose value is empty still falls back to the default.
    if (it != services.end() && !it->second.namespaceUri.empty()) return it->second.namespaceUri;
    return std::string(contract.defaultNamespace);
}

std::string Settings::endpointOf(const Contract& contract) const {
    auto it = services.find(contract.name);
    if (it != services.end() && !it->second.endpoint.empty()) return it->second.endpoint;
    return std::string(contract.defaultEndpoint);
}

}  // namespace vel::soap
