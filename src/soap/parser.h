// Reading SOAP answers: the "<operation>Response" element and its result, or a SOAP fault.
// Names are matched by local name, whatever prefix or namespace the peer used.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "soap/contract.h"
#include "soap/errors.h"
#include "soap/message.h"

namespace vel::soap {

// What an operation answered. Operations without result give no items; "return" operations
// give at most one (none when the answer left it out); list operations give one per entry.
struct Result {
    std::vector<Message> items;
    const Message* value() const { return items.empty() ? nullptr : &items.front(); }
};

// The part of a qualified XML name after its prefix.
std::string_view localName(const char* qualifiedName);

// Reads the children of `element` as a message of `type`. Unknown elements are skipped;
// child types are looked up in `contract.types` by name (children of a type without a table
// are skipped). Decimal and date-time elements must be empty or hold their XML Schema form,
// else ResponseError naming the element and the text.
Message readMessage(pugi::xml_node element, const MessageType& type, const Contract& contract);

// Reads the answer to `operation`. A SOAP fault throws RemoteError; an answer that is not
// XML, not a SOAP envelope, or not "<operation>Response" throws ResponseError. A list result
// is read in any of the forms a peer sends: the result element repeated once per entry, the
// item element repeated, or one result element wrapping item elements; empty entries and an
// absent result give an empty list.
Result readResponse(const Contract& contract, const Operation& operation, std::string_view xml);

// The fault that `xml` carries when it is a SOAP envelope whose body is a Fault; nullopt for
// anything else (including text that is not XML).
std::optional<RemoteError> findFault(std::string_view xml);

}  // namespace vel::soap
