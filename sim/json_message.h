// Messages of the contract tables written as JSON in scenario files, and back again for the
// /_sim endpoints. A message is a JSON object mirroring its type: element name -> value, a
// nested object for a complex element, an array for an unbounded element or a collection, null
// for a nil entry. Values are checked by the tables, so a message built here is valid by
// construction.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "soap/contract.h"
#include "soap/message.h"

namespace vel::sim {

// JSON objects keep their keys in the order written (scenario files, /_sim answers).
using Json = nlohmann::ordered_json;

// A scenario that cannot be used; the message says where and why.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds a message of `type` from `value`, which must be a JSON object. Child types are looked
// up in `contract.types`. `where` names the value in error messages ("documents.getEsSenf[0]").
// Unknown element names, values of the wrong form and arrays for single elements throw
// ScenarioError.
soap::Message messageFromJson(const Json& value, const soap::MessageType& type,
                              const soap::Contract& contract, const std::string& where);

// The assigned elements of `message` as JSON, in table order; scalar values as their text.
Json messageToJson(const soap::Message& message);

// The contract type called `name`, or nullptr.
const soap::MessageType* findType(const soap::Contract& contract, std::string_view name);

}  // namespace vel::sim
