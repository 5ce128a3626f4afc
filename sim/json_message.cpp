/*
 * Converts contract messages between JSON and the message tables. messageFromJson walks a JSON
 * object's keys and finds each one in the type's element table. An array is accepted only for a
 * collection or unbounded element. addEntry then sends each value one of three ways: null becomes
 * a nil entry, scalars go to setScalar, and complex values recurse through findType. messageToJson
 * reverses this, gathering repeated elements back into arrays.
 */
#include "json_message.h"

#include "soap/xsd_values.h"

namespace vel::sim {

using soap::ElementDef;
using soap::ElementKind;
using soap::Message;
using soap::MessageType;

// Linear scan that skips null entries; when two types share a name, the first in the list wins.
const MessageType* findType(const soap::Contract& contract, std::string_view name) {
    for (const MessageType* t : contract.types)
        if (t && t->name == name) return t;
    return nullptr;
}

namespace {

// Always throws, so callers never continue past a failure; the text reads "where: problem".
[[noreturn]] void fail(const std::string& where, const std::string& problem) {
    throw ScenarioError(where + ": " + problem);
}

// The text of a scalar JSON value: strings as they are, integers exactly as written, other
// numbers in xs:decimal form.
std::string scalarText(const Json& value, const std::string& where) {
    if (value.is_string()) return value.get<std::string>();
    // dump() writes integers with their exact digits (42 gives "42"), with no trip through double.
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) {
        try {
            // formatDecimal's invalid_argument is rethrown as a ScenarioError carrying the
            // location.
            return soap::formatDecimal(value.get<double>());
        } catch (const std::invalid_argument& e) {
            fail(where, e.what());
        }
    }
    // Reached for booleans, objects and arrays, which have no scalar text.
    fail(where, "expected a string or a number, found " + value.dump());
}

void setScalar(Message& m, const ElementDef& d, const Json& value, const std::string& where) {
    const std::string text = scalarText(value, where);
    switch (d.kind) {
        case ElementKind::Text:
            m.set(d.name, text);
            return;
        case ElementKind::Decimal:
            // Empty text skips the decimal check and is stored as an empty decimal.
            if (!text.empty() && !soap::isDecimal(text))
                fail(where, "\"" + text + "\" is not a decimal number");
            m.setDecimal(d.name, std::string_view(text));
            return;
        case ElementKind::DateTime:
            if (text.empty()) {
                m.setEmpty(d.name);
                return;
            }
            if (auto dt = soap::parseDateTime(text); dt && dt->valid()) {
                // Served in the full xs:dateTime form, with the time zone as written (Veltrano
                // sends offsets: "2026-01-31T22:00:00-03:00").
                std::string served = soap::formatDateTime(*dt);
                // Only text past the 19 characters of date and seconds is searched for a zone. A
                // 19-character text keeps no zone; one ending in "-03:00" at index 19 gets that
                // suffix appended to the formatted value.
                const auto zone = text.size() > 19 ? text.find_first_of("Z+-", 19) : std::string::npos;
                if (zone != std::string::npos) served += text.substr(zone);
                // The index cannot be negative here, because d came from this type's own table.
                m.appendValue(static_cast<std::uint32_t>(soap::findElement(m.type(), d.name)), served);
                return;
            }
            fail(where, "\"" + text + "\" is not a date-time (like 2026-01-31T14:05:00)");
        default:
            break;
    }
}

void addEntry(Message& m, const ElementDef& d, const Json& value, const soap::Contract& contract,
              const std::string& where) {
    // JSON null is allowed only for elements flagged kNillable.
    if (value.is_null()) {
        if (!(d.flags & soap::kNillable)) fail(where, "element " + std::string(d.name) + " is not nillable");
        m.addNil(d.name);
        return;
    }
    if (d.kind != ElementKind::Complex && d.kind != ElementKind::Collection) {
        setScalar(m, d, value, where);
        return;
    }
    // The child type is looked up by name on each entry and built with the same path, so errors
    // nest.
    const MessageType* child = findType(contract, d.typeName);
    if (!child)
        fail(where, "type " + std::string(d.typeName) + " of element " + std::string(d.name) +
                        " has no element table in " + std::string(contract.name));
    m.add(d.name, messageFromJson(value, *child, contract, where));
}

}  // namespace

Message messageFromJson(const Json& value, const MessageType& type, const soap::Contract& contract,
                        const std::string& where) {
    if (!value.is_object())
        fail(where, "expected an object of type " + std::string(type.name) + ", found " +
                        std::string(value.type_name()));
    Message m(type);
    // Keys are handled in the order written, so entries are added in that order rather than table
    // order.
    for (const auto& [name, v] : value.items()) {
        const std::string at = where + "." + name;
        const int index = soap::findElement(type, name);
        if (index < 0) fail(at, "type " + std::string(type.name) + " has no element " + name);
        const ElementDef& d = type.elements[static_cast<std::size_t>(index)];
        const bool repeated = d.kind == ElementKind::Collection || (d.flags & soap::kUnbounded);
        if (v.is_array()) {
            if (!repeated)
                fail(at, "element " + name + " of " + std::string(type.name) +
                             " is single: give one value, not an array");
            // Each item's path gets its index, as in "where.name[2]"; an empty array adds nothing.
            for (std::size_t i = 0; i < v.size(); ++i)
                addEntry(m, d, v[i], contract, at + "[" + std::to_string(i) + "]");
        } else {
            addEntry(m, d, v, contract, at);
        }
    }
    return m;
}

Json messageToJson(const Message& message) {
    if (message.isNil()) return nullptr;
    Json out = Json::object();
    const auto& defs = message.type().elements;
    for (const auto& e : message.entries()) {
        const ElementDef& d = defs[e.element];
        Json value;
        if (e.child == Message::kNilEntry)
            value = nullptr;
        else if (e.child != Message::kNoChild)
            value = messageToJson(message.childAt(e.child));
        else
            value = e.text;
        const std::string name(d.name);
        // Repeated elements collect into an array in entry order; a single element takes the last
        // value assigned.
        if (d.kind == ElementKind::Collection || (d.flags & soap::kUnbounded))
            out[name].push_back(std::move(value));
        else
            out[name] = std::move(value);
    }
    return out;
}

}  // namespace vel::sim
