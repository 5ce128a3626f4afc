/*
 * Turns the text of a SOAP answer into Message values, or into exceptions saying why it cannot.
 * readResponse parses the text and finds Envelope > Body. If the body's first element is a Fault,
 * it throws the RemoteError built by faultFrom. Otherwise it checks the "<operation>Response"
 * element and reads the result with readMessage, once, or per list entry through readList and
 * readEntry. readMessage walks child elements in document order, matching each to the type's table
 * with a moving hint, and recurses into Complex and Collection children whose type the contract
 * lists. findFault repeats the envelope walk without throwing.
 */
#include "soap/parser.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "soap/xsd_values.h"
#include "common/text.h"

namespace vel::soap {

namespace {

// parse_ws_pcdata_single keeps text that is only whitespace when it is an element's sole child, so
// a Text element holding " " reads back as " " rather than as empty.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

// The prefix is ignored, so "soap:Envelope" and "Envelope" both match "Envelope".
bool named(pugi::xml_node node, std::string_view local) { return localName(node.name()) == local; }

// Gives a null node when nothing matches or `parent` is itself null, which lets faultFrom chain
// lookups such as Code > Value without checks.
pugi::xml_node childNamed(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && named(c, local)) return c;
    return {};
}

pugi::xml_node firstElement(pugi::xml_node parent) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return c;
    return {};
}

// The element's character data (text and CDATA sections joined; child elements ignored). A
// document parsed with parse_embed_pcdata keeps the leading text as the element's own value.
std::string textOf(pugi::xml_node node) {
    // Text inside nested elements is left out: <a>x<b>y</b>z</a> gives "xz".
    std::string out = node.value();
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    return out;
}

// Any attribute whose local name is nil counts, whatever its prefix. Only "true" or "1" after
// trimming mean nil, so nil="false" reads as a value.
bool isNil(pugi::xml_node node) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (localName(a.name()) == "nil") {
            std::string_view v = trimXmlSpace(a.value());
            return v == "true" || v == "1";
        }
    return false;
}

// Null entries in the list are skipped. The first table with the name wins, so a later table of
// the same name is never used.
const MessageType* findType(const Contract& contract, std::string_view name) {
    for (const MessageType* t : contract.types)
        if (t && t->name == name) return t;
    return nullptr;
}

// Finds the element of `type` named `local`, trying first the position after the previous
// match: answers list their elements in table order.
int matchElement(const MessageType& type, std::string_view local, std::size_t& hint) {
    const auto& els = type.elements;
    // For table A,B,C and answer A,B,C, each name hits at the hint (0, 1, 2) with no search. If B
    // is left out, C misses at hint 1, is found by findElement, and hint becomes 3.
    if (hint < els.size() && els[hint].name == local) return static_cast<int>(hint++);
    int i = findElement(type, local);
    // For an unknown name the hint stays where it was, so the next known element can still hit.
    if (i >= 0) hint = static_cast<std::size_t>(i) + 1;
    return i;
}

pugi::xml_document parseDocument(std::string_view xml) {
    pugi::xml_document doc;
    // Whitespace-only text gets its own message instead of a pugixml parse error.
    if (trimXmlSpace(xml).empty()) throw ResponseError("the answer is empty");
    pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), kParseFlags);
    if (!r)
        throw ResponseError(std::string("the answer is not XML: ") + r.description() +
                            " at byte " + std::to_string(r.offset));
    return doc;
}

// Envelope > Body, or ResponseError.
pugi::xml_node soapBody(const pugi::xml_document& doc) {
    // document_element is the first element child, so a leading XML declaration or comment is
    // passed over.
    pugi::xml_node env = doc.document_element();
    if (!env || !named(env, "Envelope"))
        throw ResponseError("the answer is not a SOAP envelope (root element <" +
                            std::string(env ? env.name() : "") + ">)");
    pugi::xml_node body = childNamed(env, "Body");
    if (!body) throw ResponseError("the SOAP envelope has no Body");
    return body;
}

// SOAP 1.1 children are tried first, then the 1.2 Code/Value and Reason/Text forms. Pieces that
// are missing leave empty strings.
RemoteError faultFrom(pugi::xml_node fault) {
    std::string code, text;
    if (auto c = childNamed(fault, "faultcode"))
        code = textOf(c);
    else if (auto c12 = childNamed(childNamed(fault, "Code"), "Value"))  // SOAP 1.2 peers
        code = textOf(c12);
    if (auto s = childNamed(fault, "faultstring"))
        text = textOf(s);
    else if (auto r = childNamed(childNamed(fault, "Reason"), "Text"))
        text = textOf(r);
    pugi::xml_node detail = childNamed(fault, "detail");
    if (!detail) detail = childNamed(fault, "Detail");
    bool declared = false;
    std::string exceptionMessage;
    // `declared` is true only when the detail holds an Exception element; its message text stays
    // empty when that element has no message child.
    if (pugi::xml_node ex = childNamed(detail, "Exception")) {
        declared = true;
        exceptionMessage = textOf(childNamed(ex, "message"));
    }
    // Only the code is trimmed; the fault text is kept as sent.
    return RemoteError(std::string(trimXmlSpace(code)), text, declared, exceptionMessage);
}

void readEntry(pugi::xml_node node, const Operation& op, const Contract& contract, Result& out) {
    // An entry with no child elements, such as <item/>, adds no item. An empty list entry
    // therefore gives zero items, not one blank message.
    if (isNil(node) || !firstElement(node)) return;  // empty entries carry nothing to read
    out.items.push_back(readMessage(node, *op.resultType, contract));
}

void readList(pugi::xml_node response, const Operation& op, const Contract& contract,
              Result& out) {
    // A result element whose children are item elements is a wrapper, unless the item name is
    // also one of the item type's own elements.
    const bool itemIsField = findElement(*op.resultType, op.itemName) >= 0;
    // With resultName "return" and itemName "item", all of these give two entries: <return>
    // wrapping two <item> elements, two <return> elements, or two <item> elements. If the item
    // type also has its own element named "item", <return><item/></return> is one entry, not a
    // wrapper.
    for (pugi::xml_node c = response.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view name = localName(c.name());
        if (name == op.resultName) {
            pugi::xml_node first = firstElement(c);
            // Only the first child element decides the wrapper form; other elements inside a
            // wrapper that are not items are then ignored.
            if (first && !itemIsField && named(first, op.itemName)) {
                for (pugi::xml_node item = first; item; item = item.next_sibling())
                    if (item.type() == pugi::node_element && named(item, op.itemName))
                        readEntry(item, op, contract, out);
            } else {
                readEntry(c, op, contract, out);
            }
        } else if (name == op.itemName) {
            readEntry(c, op, contract, out);
        }
    }
}

}  // namespace

// The last colon splits the name, and a name without one is returned whole. The view points into
// `qualifiedName`, so it lives only as long as the node's name does.
std::string_view localName(const char* qualifiedName) {
    std::string_view n(qualifiedName);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

Message readMessage(pugi::xml_node element, const MessageType& type, const Contract& contract) {
    // A nil element gives a nil message, not an empty one, so callers can tell <x xsi:nil="true"/>
    // from <x/>.
    if (isNil(element)) return Message::nil(type);
    Message m(type);
    std::size_t hint = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // Unknown child elements are skipped, not reported. A repeated element appends again at
        // the same index.
        const int found = matchElement(type, localName(c.name()), hint);
        if (found < 0) continue;
        const auto index = static_cast<std::uint32_t>(found);
        const ElementDef& d = type.elements[index];
        // Nil is checked before the kind, so a nil Decimal is not validated and a nil Complex
        // needs no table.
        if (isNil(c)) {
            m.appendNil(index);
            continue;
        }
        switch (d.kind) {
            case ElementKind::Text:
                m.appendValue(index, textOf(c));
                break;
            case ElementKind::Decimal:
            case ElementKind::DateTime: {
                const std::string raw = textOf(c);
                const std::string_view value = trimXmlSpace(raw);
                // Empty text passes. The trimmed value is what gets stored, so " 1.50 " is kept as
                // "1.50", while Text elements keep their whitespace.
                const bool ok = value.empty() ||
                                (d.kind == ElementKind::Decimal ? parseDecimal(value).has_value()
                                                                : parseDateTime(value).has_value());
                if (!ok)
                    throw ResponseError(
                        "element " + std::string(d.name) + " of " + std::string(type.name) +
                        " holds " + quoted(value) + ", which is not a " +
                        (d.kind == ElementKind::Decimal ? "decimal number" : "date-time"));
                m.appendValue(index, value);
                break;
            }
            case ElementKind::Complex:
                // When the contract has no table for typeName, the child is silently skipped; the
                // same holds for Collection below.
                if (const MessageType* t = findType(contract, d.typeName))
                    m.appendChild(index, readMessage(c, *t, contract));
                break;
            case ElementKind::Collection:
                if (const MessageType* t = findType(contract, d.typeName)) {
                    // Only children named itemName count. A nil item is kept as a nil entry at the
                    // same index, so item positions are preserved.
                    for (pugi::xml_node item = c.first_child(); item; item = item.next_sibling())
                        if (item.type() == pugi::node_element && named(item, d.itemName)) {
                            if (isNil(item))
                                m.appendNil(index);
                            else
                                m.appendChild(index, readMessage(item, *t, contract));
                        }
                }
                break;
        }
    }
    return m;
}

Result readResponse(const Contract& contract, const Operation& op, std::string_view xml) {
    // This is checked before any parsing, so a contract error shows up even when the answer is a
    // fault.
    if (!op.resultName.empty() && !op.resultType)
        throw std::logic_error("operation " + std::string(op.name) + " has no result table");
    pugi::xml_document doc = parseDocument(xml);
    pugi::xml_node body = soapBody(doc);
    pugi::xml_node first = firstElement(body);
    // A fault is reported before the response name is checked, whatever the operation.
    if (first && named(first, "Fault")) throw faultFrom(first);
    const std::string expected = std::string(op.name) + "Response";
    if (!first) {
        if (op.resultName.empty()) return {};  // nothing to read from a one-way answer
        throw ResponseError("the SOAP body is empty (expected <" + expected + ">)");
    }
    // Only the local name is compared; the prefix and namespace are not checked.
    if (!named(first, expected))
        throw ResponseError("the answer holds <" + std::string(first.name()) + "> instead of <" +
                            expected + ">");
    Result out;
    if (op.resultName.empty()) return out;
    if (op.resultIsList) {
        readList(first, op, contract, out);
    } else if (pugi::xml_node r = childNamed(first, op.resultName); r && !isNil(r)) {
        out.items.push_back(readMessage(r, *op.resultType, contract));
    }
    return out;
}

std::optional<RemoteError> findFault(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), kParseFlags)) return std::nullopt;
    pugi::xml_node env = doc.document_element();
    if (!env || !named(env, "Envelope")) return std::nullopt;
    // firstElement of a null Body is null, so an envelope without a Body gives nullopt.
    pugi::xml_node first = firstElement(childNamed(env, "Body"));
    if (!first || !named(first, "Fault")) return std::nullopt;
    return faultFrom(first);
}

}  // namespace vel::soap
