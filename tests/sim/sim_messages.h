// Message helpers for the simulator's tests: contracts and types by name, values assigned by
// the element's kind, the fixtures folder.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "contracts/all_contracts.h"
#include "soap/message.h"
#include "soap/parser.h"
#include "soap/xsd_values.h"

namespace vel::sim::test {

inline std::string fixture(const std::string& name) {
    return std::string(VELTRANO_SOURCE_DIR) + "/tests/sim/fixtures/" + name;
}

inline const soap::Contract& contract(std::string_view name) {
    const soap::Contract* c = contracts::findContract(name);
    if (!c) throw std::logic_error("no contract " + std::string(name));
    return *c;
}

inline const soap::MessageType& type(const soap::Contract& c, std::string_view name) {
    for (const auto* t : c.types)
        if (t->name == name) return *t;
    throw std::logic_error(std::string(c.name) + " has no type " + std::string(name));
}

inline soap::Message message(std::string_view service, std::string_view typeName) {
    return soap::Message(type(contract(service), typeName));
}

// Assigns a text, decimal or date-time element from its text ("" writes an empty element).
inline soap::Message& assign(soap::Message& m, std::string_view element, const std::string& text) {
    const soap::ElementDef* d = m.type().find(element);
    if (!d) throw std::logic_error(std::string(m.type().name) + " has no " + std::string(element));
    if (text.empty()) return m.setEmpty(element);
    switch (d->kind) {
        case soap::ElementKind::Decimal: return m.setDecimal(element, std::string_view(text));
        case soap::ElementKind::DateTime: return m.setDateTime(element, *soap::parseDateTime(text));
        default: return m.set(element, text);
    }
}

// Texts of one element over a list of results.
inline std::vector<std::string> texts(const soap::Result& r, std::string_view element) {
    std::vector<std::string> out;
    for (const auto& m : r.items) out.push_back(m.text(element));
    return out;
}

}  // namespace vel::sim::test
