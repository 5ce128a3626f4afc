// Checks a request against the binding and the contract tables, as the real services do: a
// SOAP 1.1 envelope; one operation element in the service's namespace; the operation's
// parameter elements; inside them every element known to its type, in table order, qualified
// or not as the table says, repeated only when unbounded, nil only when nillable, decimals and
// date-times in their XML Schema forms. The first problem found is reported in words that
// name the element, its type and where it stands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "soap/contract.h"

namespace vel::sim {

struct CheckedRequest {
    // The operation element's local name as sent (also when the request is refused later on,
    // so that the record can name it); empty when no operation element was found.
    std::string operationName;
    const soap::Operation* operation = nullptr;  // set when the request conforms
    std::vector<pugi::xml_node> params;          // the parameter elements, in order
    std::string problem;                         // empty when the request conforms
    bool clientFault = true;  // false for a SOAP version mismatch (fault code VersionMismatch)

    bool ok() const { return problem.empty(); }
};

// Parses `body` into `doc` and checks it as a request to `contract` whose target namespace is
// `serviceNamespace`. The nodes in the result point into `doc`.
CheckedRequest checkRequest(std::string_view body, pugi::xml_document& doc,
                            const soap::Contract& contract, std::string_view serviceNamespace);

// Flags used to parse requests (also by the simulator when it reads parameters). The text at
// the start of an element is kept as the element's value rather than as a child node of its
// own (parse_embed_pcdata): a request of simple elements then has half the nodes to build and
// to walk. Text after a child element, and CDATA, stay child nodes.
inline constexpr unsigned kRequestParseFlags =
    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

}  // namespace vel::sim
