// A Veltrano service contract as data: its name, deployment defaults, operations and types.
#pragma once

#include <string_view>
#include <vector>

#include "soap/message_type.h"

namespace vel::soap {

struct Operation {
    std::string_view name;              // operation element, e.g. "processaInterfaceAsync"
    std::string_view paramName;         // child element of the operation, e.g. "pPrcProduto"
    const MessageType* paramType;       // type of each parameter element
    unsigned paramFlags;                // e.g. kOptional|kUnbounded|kNillable for the async arrays (see message_type.h)
    // Result inside "<name>Response"; empty resultName = no result (one-way in effect).
    std::string_view resultName;        // "return" or the list's result name, e.g. "ZelOifExport"
    const MessageType* resultType;      // statusProcessamento, or the list item's type
    bool resultIsList;                  // query operations answer a list
    std::string_view itemName;          // list item name (see the binding's result-list forms)
    unsigned resultFlags;               // flags of the result element (qualified or not, ...)
};

struct Contract {
    std::string_view name;              // "PrcProdutoWSImpl"; also the service name of the WSDL form
    std::string_view defaultNamespace;  // target namespace (a deployment value; settings may override)
    std::string_view defaultEndpoint;   // default endpoint address (a deployment value)
    std::vector<Operation> operations;
    std::vector<const MessageType*> types;  // every type that has an element table
    const Operation* find(std::string_view op) const {
        for (const auto& o : operations)
            if (o.name == op) return &o;
        return nullptr;
    }
};

}  // namespace vel::soap
