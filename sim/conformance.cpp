/*
 * Checks a SOAP 1.1 request against a service contract. checkRequest parses the body into the
 * caller's pugixml document and checks the envelope, the one operation element in the Body and
 * that element's namespace. It then hands the operation element to a Checker, which walks
 * parameters, complex content and collections recursively against the contract's message tables.
 * Each check stops at the first problem by throwing a Problem whose text carries the element's
 * path. checkRequest catches it and returns it with no operation and no parameters. Namespaces are
 * resolved by climbing declarations up the tree; NamespaceCache and the Checker's remembered
 * service declaration spare repeated climbs over siblings.
 */
#include "conformance.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "json_message.h"
#include "soap/serializer.h"
#include "soap/xsd_values.h"
#include "common/text.h"

namespace vel::sim {

using soap::ElementDef;
using soap::ElementKind;
using soap::MessageType;

namespace {

// An envelope in this namespace is told apart from other wrong namespaces, so that it can be
// reported as not the client's fault.
constexpr const char* kSoap12Namespace = "http://www.w3.org/2003/05/soap-envelope";

// The first problem found; caught by checkRequest.
struct Problem {
    std::string text;
    // Only the SOAP 1.2 envelope check in checkRequest clears this flag; every other Problem,
    // including each one thrown through fail, keeps it true.
    bool clientFault = true;
};

// Strips everything up to the first colon: "ns1:PModelo" gives "PModelo", and a name without a
// colon is returned whole.
std::string_view localName(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view prefixOf(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
}

bool isElement(pugi::xml_node n) { return n.type() == pugi::node_element; }
bool isText(pugi::xml_node n) {
    // CDATA counts as text too, so a value split into text and CDATA children is read and checked
    // as one value.
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The namespace URI bound to `prefix` where `node` stands; "" for no prefix without a default
// namespace; nullptr for an undeclared prefix.
const char* lookupNamespace(pugi::xml_node node, std::string_view prefix) {
    // The climb starts at the node itself and searches each element's own attributes before its
    // parent's, so a redeclared prefix resolves to its innermost binding; it stops at the document
    // node.
    for (pugi::xml_node n = node; n && isElement(n); n = n.parent()) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            // For the prefix "ns1", only an attribute named exactly "xmlns:ns1" (nine characters)
            // matches; the length test rejects other names before the prefix comparison.
            if (prefix.empty() ? name == "xmlns"
                               : name.size() == prefix.size() + 6 && name.starts_with("xmlns:") &&
                                     name.substr(6) == prefix)
                return a.value();
        }
    }
    // With no xmlns declaration above it, an unprefixed element is in no namespace, given as the
    // empty string rather than nullptr.
    if (prefix.empty()) return "";
    // The xml prefix is bound by the XML namespaces rules without being declared.
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    return nullptr;
}

// Where `node` stands inside the operation element, e.g.
// "/processaInterfaceAsync/pPrcProduto[2]/PModelo"; repeated names carry their position.
std::string pathOf(pugi::xml_node node) {
    std::string out;
    // Steps are prepended while climbing, so they come out outermost first; the Body and Envelope
    // levels and everything above them are left out.
    for (pugi::xml_node n = node; n && isElement(n); n = n.parent()) {
        const std::string_view local = localName(n.name());
        if (local == "Body" || local == "Envelope") break;
        // before counts earlier siblings with the same local name to give the 1-based position;
        // repeats only asks whether a later one exists, and the scan stops at the first it finds.
        std::size_t before = 0;
        bool repeats = false;
        for (pugi::xml_node s = n.previous_sibling(); s; s = s.previous_sibling())
            if (isElement(s) && localName(s.name()) == local) ++before;
        for (pugi::xml_node s = n.next_sibling(); s && !repeats; s = s.next_sibling())
            if (isElement(s) && localName(s.name()) == local) repeats = true;
        std::string step = "/" + std::string(local);
        // A name that occurs once gets no index, but a repeated name always does, its first
        // occurrence included: three pPrcProduto siblings give [1], [2] and [3], while a lone
        // PModelo stays bare.
        if (before > 0 || repeats) step += "[" + std::to_string(before + 1) + "]";
        out.insert(0, step);
    }
    return out;
}

[[noreturn]] void fail(pugi::xml_node at, const std::string& text) {
    // The path is worked out only when a problem is thrown, so a conforming request never pays for
    // the sibling scans.
    throw Problem{text + " (at " + pathOf(at) + ")"};
}

// The namespace an element's prefix is bound to: `known` false for an undeclared prefix.
struct Uri {
    // Tells an undeclared prefix apart from a prefix bound to no namespace; both have empty text.
    bool known = false;
    std::string_view text;
};

// Resolves the namespaces of sibling elements: siblings without attributes share the scope of
// their parent, so one lookup serves all of them that use the same prefix.
class NamespaceCache {
public:
    // A cached answer is right only for siblings under one parent, which is why every caller makes
    // a fresh cache for each loop over children.
    Uri resolve(pugi::xml_node node, std::string_view prefix) {
        // An element with attributes may declare the prefix itself, so it is looked up on its own
        // and leaves the cache untouched.
        if (node.first_attribute()) return toUri(lookupNamespace(node, prefix));
        // A change of prefix replaces the cached entry; siblings that alternate between two
        // prefixes are looked up every time, with the same results.
        if (!valid_ || prefix != prefix_) {
            prefix_ = prefix;
            uri_ = toUri(lookupNamespace(node, prefix));
            valid_ = true;
        }
        return uri_;
    }

private:
    // The text views the attribute value inside the document, so a cached Uri stays usable for as
    // long as the document does.
    static Uri toUri(const char* uri) { return uri ? Uri{true, uri} : Uri{}; }
    bool valid_ = false;
    std::string_view prefix_;
    Uri uri_;
};

std::string describeNamespace(std::string_view uri) {
    return uri.empty() ? "no namespace" : "namespace '" + std::string(uri) + "'";
}

struct Checker {
    const soap::Contract& contract;
    std::string_view serviceNamespace;
    // Memoises hasRequired by table address; see required.
    std::unordered_map<const MessageType*, bool> required_;
    // Starts null, so the first qualified element is always compared in full.
    const char* serviceDeclaration_ = nullptr;  // checkNamespace

    // `qualifiedName` is the element's name as sent (with its prefix, if any).
    void checkNamespace(pugi::xml_node node, std::string_view qualifiedName, Uri uri, std::string_view name,
                        bool qualified, std::string_view owner) {
        // An undeclared prefix is reported before any comparison, since there is no namespace to
        // compare.
        if (!uri.known)
            fail(node, "prefix '" + std::string(prefixOf(qualifiedName)) + "' of element " +
                           std::string(name) + " is not declared");
        // Elements are mostly bound by one and the same declaration: its text, once found to be
        // the service's namespace, is not compared again.
        if (qualified && uri.text.data() == serviceDeclaration_) return;
        // Qualified elements must be in the service namespace and unqualified ones in no namespace
        // at all, so an unprefixed, unqualified element under a default namespace declaration
        // fails.
        const std::string_view expected = qualified ? serviceNamespace : std::string_view{};
        if (uri.text != expected)
            fail(node, "element " + std::string(name) + " of " + std::string(owner) + " in " +
                           describeNamespace(uri.text) + ", expected " + describeNamespace(expected));
        // The address is stored only after a successful comparison, so a pointer match at the
        // shortcut above always means text that has already passed.
        if (qualified) serviceDeclaration_ = uri.text.data();
    }

    // Reads xsi:nil (true/false) and xsi:type of `node`; other attributes are ignored.
    bool readAttributes(pugi::xml_node node, std::string_view& xsiType) {
        bool nil = false;
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            // Namespace declarations are skipped before any lookup, so they never count as xsi
            // attributes.
            if (name == "xmlns" || name.starts_with("xmlns:")) continue;
            const std::string_view local = localName(name);
            if (local != "nil" && local != "type") continue;
            const char* uri = lookupNamespace(node, prefixOf(name));
            // The prefix is resolved where the element stands, so xsi may be bound under any
            // prefix, provided it maps to the XSI namespace.
            if (!uri || std::strcmp(uri, soap::kXsiNamespace) != 0) continue;
            if (local == "type") {
                // The type's own prefix is dropped, not resolved; only the local name is matched
                // against the contract's tables in complexType.
                xsiType = localName(a.value());
                continue;
            }
            const std::string_view v = soap::trimXmlSpace(a.value());
            // Accepts the four lexical forms of xs:boolean after trimming XML white space: " true
            // " makes the element nil, while "yes" fails.
            if (v == "true" || v == "1")
                nil = true;
            else if (v != "false" && v != "0")
                fail(node, "xsi:nil of element " + std::string(localName(node.name())) + " holds " +
                               quoted(v) + ", expected true or false");
        }
        return nil;
    }

    // The element's character data: the text the parser keeps as the element's own value (see
    // kRequestParseFlags), then any further text and CDATA children, in document order.
    static std::string textOf(pugi::xml_node node) {
        // With the request parse flags, a leading text run sits in the node's value rather than in
        // a child, so it is read first; direct text children follow, and the text inside child
        // elements is not included.
        std::string out = node.value();
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            if (isText(c)) out += c.value();
        return out;
    }

    static pugi::xml_node firstElement(pugi::xml_node node) {
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            if (isElement(c)) return c;
        return {};
    }

    // Complex content may hold white space between elements, but no text. `what` names the
    // element in the message; it is called only when there is a problem to report.
    template <class What>
    static void noText(pugi::xml_node node, What&& what) {
        // The node's own value is checked apart from its children because the parse flags put the
        // first text run there.
        if (!soap::trimXmlSpace(node.value()).empty())
            fail(node, std::string(what()) + " holds text " + quoted(soap::trimXmlSpace(node.value())) +
                           " where only elements may stand");
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            if (isText(c) && !soap::trimXmlSpace(c.value()).empty())
                fail(node, std::string(what()) + " holds text " + quoted(soap::trimXmlSpace(c.value())) +
                               " where only elements may stand");
    }

    // The table to check a complex element by: the xsi:type named, when the contract has a table
    // of that name (a derived type sent in place of the declared one), else the declared type.
    const MessageType* complexType(std::string_view declared, std::string_view xsiType) {
        // An xsi:type that has no table falls back to the declared type instead of failing; the
        // result is null only when neither name has a table.
        if (!xsiType.empty())
            if (const MessageType* t = findType(contract, xsiType)) return t;
        return findType(contract, declared);
    }

    // One element of `owner` described by `d`, its name and namespace already checked.
    void checkElement(pugi::xml_node node, const ElementDef& d, std::string_view owner) {
        std::string_view xsiType;
        const std::string_view name = d.name;
        // A nil element is checked only for being allowed and empty; its kind and its xsi:type are
        // not looked at.
        if (readAttributes(node, xsiType)) {
            if (!(d.flags & soap::kNillable))
                fail(node, "element " + std::string(name) + " of " + std::string(owner) + " is nil but not nillable");
            // White space inside a nil element is allowed, but non-blank text or any child element
            // is not.
            if (firstElement(node) || !soap::trimXmlSpace(textOf(node)).empty())
                fail(node, "nil element " + std::string(name) + " of " + std::string(owner) + " has content");
            return;
        }
        switch (d.kind) {
            case ElementKind::Text:
            case ElementKind::Decimal:
            case ElementKind::DateTime: {
                if (pugi::xml_node child = firstElement(node))
                    fail(node, "element " + std::string(name) + " of " + std::string(owner) +
                                   " holds a value, not element <" + child.name() + ">");
                // A Text element accepts any characters, blank ones included, provided it holds no
                // child element.
                if (d.kind == ElementKind::Text) return;
                const std::string raw = textOf(node);
                // Trimmed first, so "  12.5 " is checked as "12.5".
                const std::string_view value = soap::trimXmlSpace(raw);
                if (value.empty()) return;  // an element assigned an empty value
                if (d.kind == ElementKind::Decimal && !soap::isDecimal(value))
                    fail(node, "element " + std::string(name) + " of " + std::string(owner) + " holds " +
                                   quoted(value) + ", which is not a decimal number");
                if (d.kind == ElementKind::DateTime) {
                    auto dt = soap::parseDateTime(value);
                    // Reported both when the parse fails and when the parsed value is rejected by
                    // valid().
                    if (!dt || !dt->valid())
                        fail(node, "element " + std::string(name) + " of " + std::string(owner) + " holds " +
                                       quoted(value) + ", which is not a date-time");
                }
                return;
            }
            case ElementKind::Complex:
                noText(node, [&] { return "element " + std::string(name) + " of " + std::string(owner); });
                if (const MessageType* t = complexType(d.typeName, xsiType)) checkContent(node, *t);
                return;  // a type without a table is taken as it comes
            case ElementKind::Collection:
                checkCollection(node, d, owner);
                return;
        }
    }

    // A "...Collection" wrapper: only items named as the contract says, qualified like the wrapper.
    void checkCollection(pugi::xml_node wrapper, const ElementDef& d, std::string_view owner) {
        // Built once per wrapper and reused by every item's error message.
        const std::string where = "collection " + std::string(d.name) + " of " + std::string(owner);
        noText(wrapper, [&] { return where; });
        // This looks up the declared item type only. When the contract has no table for it, items
        // are checked for name, namespace and text but not for content, whatever xsi:type they
        // carry.
        const MessageType* itemType = findType(contract, d.typeName);
        NamespaceCache namespaces;
        for (pugi::xml_node item = wrapper.first_child(); item; item = item.next_sibling()) {
            if (!isElement(item)) continue;
            const std::string_view qualified = item.name();
            const std::string_view local = localName(qualified);
            // Only the item name is enforced; among items there is no order or count to keep.
            if (local != d.itemName)
                fail(item, "unknown element " + std::string(local) + " in " + where + " (items are " +
                               std::string(d.itemName) + ")");
            // Items take their qualified flag from the wrapper's own ElementDef d, not from a
            // definition of their own.
            checkNamespace(item, qualified, namespaces.resolve(item, prefixOf(qualified)), d.itemName,
                           d.flags & soap::kQualified, d.name);
            std::string_view xsiType;
            // A nil item needs the wrapper to be nillable, and its content is then not checked.
            if (readAttributes(item, xsiType)) {
                if (!(d.flags & soap::kNillable))
                    fail(item, "item " + std::string(d.itemName) + " of " + where +
                                   " is nil but not nillable");
                continue;
            }
            noText(item, [&] { return "item " + std::string(d.itemName) + " of " + where; });
            if (const MessageType* t = complexType(d.typeName, xsiType); t && itemType)
                checkContent(item, *t);
        }
    }

    // Does `type` have elements that must be present? (None of Veltrano's types do today; the
    // check is kept so that a table marking one required is enforced.)
    static bool hasRequired(const MessageType& type) {
        // A table has required elements as soon as any one of its elements lacks kOptional.
        for (const auto& e : type.elements)
            if (!(e.flags & soap::kOptional)) return true;
        return false;
    }

    // Does `type` have elements that must be present? Worked out once per table.
    bool required(const MessageType& type) {
        // try_emplace inserts false first, so a table is scanned only on its first visit; later
        // visits reuse the stored answer, false included.
        auto [it, fresh] = required_.try_emplace(&type, false);
        if (fresh) it->second = hasRequired(type);
        return it->second;
    }

    // Where `local` stands in `defs`, looked for from `from` on: conforming requests list their
    // elements in table order, so the element is found there without searching the whole
    // table. -1 when it is not there (it is then out of order, or unknown).
    static int findFrom(const std::vector<ElementDef>& defs, std::size_t from, std::string_view local) {
        // The search starts at the last matched index, so a repeated unbounded element is found
        // again at once.
        for (std::size_t i = from; i < defs.size(); ++i)
            if (defs[i].name == local) return static_cast<int>(i);
        return -1;
    }

    // The children of `node` as the elements of `type`.
    void checkContent(pugi::xml_node node, const MessageType& type) {
        const auto& defs = type.elements;
        // seen is allocated only for tables with required elements, so the missing-element pass
        // below does nothing for the rest.
        const bool mustHave = required(type);
        std::vector<char> seen(mustHave ? defs.size() : 0, 0);
        NamespaceCache namespaces;
        int last = -1;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (!isElement(c)) continue;
            const std::string_view qualified = c.name();
            const std::string_view local = localName(qualified);
            // The search from the last index finds elements that are in order; only an element
            // lying earlier, or an unknown one, falls back to the full lookup by name.
            int index = findFrom(defs, static_cast<std::size_t>(std::max(last, 0)), local);
            if (index < 0) index = soap::findElement(type, local);
            if (index < 0)
                fail(c, "unknown element " + std::string(local) + " in " + std::string(type.name));
            const ElementDef& d = defs[static_cast<std::size_t>(index)];
            // Example: table [A, B, C] with children A, C, B. A gives 0 and C gives 2; B is not
            // found from 2, the full lookup gives 1, and 1 < 2 fails as out of order after C.
            if (index < last)
                fail(c, "element " + std::string(local) + " of " + std::string(type.name) +
                            " out of order: after " +
                            std::string(defs[static_cast<std::size_t>(last)].name));
            // The same index twice in a row is a repeat, which only unbounded elements may have.
            if (index == last && !(d.flags & soap::kUnbounded))
                fail(c, "element " + std::string(local) + " of " + std::string(type.name) +
                            " repeated but not unbounded");
            // The namespace is checked after order and repetition, so an element that is both
            // misplaced and wrongly qualified is reported as misplaced.
            checkNamespace(c, qualified, namespaces.resolve(c, prefixOf(qualified)), d.name,
                           d.flags & soap::kQualified, type.name);
            last = index;
            if (mustHave) seen[static_cast<std::size_t>(index)] = 1;
            checkElement(c, d, type.name);
        }
        // This pass runs only after every child has passed, so a missing element is reported at
        // the parent only when nothing earlier failed.
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (!seen[i] && !(defs[i].flags & soap::kOptional))
                fail(node, "element " + std::string(defs[i].name) + " of " + std::string(type.name) +
                               " is missing");
    }

    // The operation element's children: its parameter elements.
    std::vector<pugi::xml_node> checkParameters(pugi::xml_node opNode, const soap::Operation& op) {
        std::vector<pugi::xml_node> params;
        const std::string owner = "operation " + std::string(op.name);
        noText(opNode, [&] { return owner; });
        NamespaceCache namespaces;
        for (pugi::xml_node c = opNode.first_child(); c; c = c.next_sibling()) {
            if (!isElement(c)) continue;
            const std::string_view qualified = c.name();
            const std::string_view local = localName(qualified);
            // Every child element of the operation must carry the one parameter name.
            if (local != op.paramName)
                fail(c, "unknown element " + std::string(local) + " in " + owner + " (expected " +
                            std::string(op.paramName) + ")");
            checkNamespace(c, qualified, namespaces.resolve(c, prefixOf(qualified)), op.paramName,
                           op.paramFlags & soap::kQualified, op.name);
            // The repeat check comes before the nil check, so a second parameter is refused even
            // when it is nil.
            if (!params.empty() && !(op.paramFlags & soap::kUnbounded))
                fail(c, "element " + std::string(local) + " of " + std::string(op.name) +
                            " repeated but not unbounded");
            std::string_view xsiType;
            if (readAttributes(c, xsiType)) {
                if (!(op.paramFlags & soap::kNillable))
                    fail(c, "element " + std::string(local) + " of " + std::string(op.name) +
                                " is nil but not nillable");
                // Unlike in checkElement, a nil parameter is refused only for holding a child
                // element; text inside it is not examined.
                if (firstElement(c))
                    fail(c, "nil element " + std::string(local) + " of " + std::string(op.name) +
                                " has content");
            } else {
                noText(c, [&] { return "element " + std::string(local) + " of " + std::string(op.name); });
                // Without a parameter table, the parameter's content is not checked.
                if (op.paramType) {
                    const MessageType* t = complexType(op.paramType->name, xsiType);
                    checkContent(c, t ? *t : *op.paramType);
                }
            }
            // Nil parameters are returned too, in document order.
            params.push_back(c);
        }
        if (params.empty() && !(op.paramFlags & soap::kOptional))
            fail(opNode, "element " + std::string(op.paramName) + " of " + std::string(op.name) +
                             " is missing");
        return params;
    }
};

// Names every element child for the message, e.g. "<ns1:a>, <ns1:b>".
std::string nameList(pugi::xml_node first) {
    std::string out;
    for (pugi::xml_node c = first; c; c = c.next_sibling())
        if (isElement(c)) out += (out.empty() ? "<" : ", <") + std::string(c.name()) + ">";
    return out;
}

}  // namespace

CheckedRequest checkRequest(std::string_view body, pugi::xml_document& doc,
                            const soap::Contract& contract, std::string_view serviceNamespace) {
    CheckedRequest out;
    try {
        // A blank body gets its own message instead of the parser's error for an empty document.
        if (soap::trimXmlSpace(body).empty()) throw Problem{"the request is empty"};
        const pugi::xml_parse_result parsed =
            doc.load_buffer(body.data(), body.size(), kRequestParseFlags, pugi::encoding_auto);
        if (!parsed)
            throw Problem{std::string("the request is not XML: ") + parsed.description() +
                          " at byte " + std::to_string(parsed.offset)};

        const pugi::xml_node env = doc.document_element();
        // Only the local name is compared here; the namespace check follows, so any prefix passes
        // this test.
        if (localName(env.name()) != "Envelope")
            throw Problem{"the request is not a SOAP envelope (root element <" +
                          std::string(env.name()) + ">)"};
        // Resolved on the root element, so the envelope's prefix must be declared on the root
        // itself.
        const char* envNs = lookupNamespace(env, prefixOf(env.name()));
        // Tested before the general mismatch, so a SOAP 1.2 client is told its version is wrong,
        // and the false marks this as not a client fault.
        if (envNs && std::strcmp(envNs, kSoap12Namespace) == 0)
            throw Problem{"a SOAP 1.2 envelope; this service takes SOAP 1.1 (namespace " +
                              std::string(soap::kSoapEnvelopeNamespace) + ")",
                          false};
        // An undeclared envelope prefix shows as namespace '?' in the message.
        if (!envNs || std::strcmp(envNs, soap::kSoapEnvelopeNamespace) != 0)
            throw Problem{"the envelope is in " + describeNamespace(envNs ? envNs : "?") +
                          ", expected SOAP 1.1 '" + soap::kSoapEnvelopeNamespace + "'"};

        // Envelope: an optional Header, then the Body, nothing else.
        // (Text at the start of an element is its value, see kRequestParseFlags.)
        if (!soap::trimXmlSpace(env.value()).empty())
            throw Problem{"the envelope holds text outside Header and Body"};
        pugi::xml_node soapBody;
        // Comments, processing instructions and blank text between the children are passed over.
        for (pugi::xml_node c = env.first_child(); c; c = c.next_sibling()) {
            if (isText(c) && !soap::trimXmlSpace(c.value()).empty())
                throw Problem{"the envelope holds text outside Header and Body"};
            if (!isElement(c)) continue;
            const std::string_view local = localName(c.name());
            const char* uri = lookupNamespace(c, prefixOf(c.name()));
            const bool soapNs = uri && std::strcmp(uri, soap::kSoapEnvelopeNamespace) == 0;
            // A Header standing before the Body is skipped; its contents are not checked.
            if (soapNs && local == "Header" && !soapBody) continue;
            if (soapNs && local == "Body" && !soapBody) {
                soapBody = c;
                continue;
            }
            // Anything else stops the check: a Header after the Body, a second Body, or an element
            // outside the envelope namespace.
            throw Problem{"unexpected element <" + std::string(c.name()) + "> in the envelope" +
                          (soapBody ? " after the Body" : "")};
        }
        if (!soapBody) throw Problem{"the envelope has no SOAP Body"};

        if (!soap::trimXmlSpace(soapBody.value()).empty()) throw Problem{"the SOAP Body holds text"};
        pugi::xml_node opNode;
        for (pugi::xml_node c = soapBody.first_child(); c; c = c.next_sibling()) {
            if (isText(c) && !soap::trimXmlSpace(c.value()).empty())
                throw Problem{"the SOAP Body holds text"};
            if (!isElement(c)) continue;
            // On a second element, the message lists every element child of the Body, not only the
            // first two.
            if (opNode)
                throw Problem{"the SOAP Body holds more than one element: " +
                              nameList(soapBody.first_child())};
            opNode = c;
        }
        if (!opNode) throw Problem{"the SOAP Body is empty"};

        // Set before the lookup, so the caller keeps the name even when a later check fails.
        out.operationName = std::string(localName(opNode.name()));
        const soap::Operation* op = contract.find(out.operationName);
        if (!op)
            throw Problem{std::string(contract.name) + " has no operation " + out.operationName};
        const char* opNs = lookupNamespace(opNode, prefixOf(opNode.name()));
        if (!opNs)
            throw Problem{"prefix '" + std::string(prefixOf(opNode.name())) +
                          "' of operation element " + out.operationName + " is not declared"};
        // Compares the URI text, so the service namespace passes whether it is bound under any
        // prefix or as the default.
        if (serviceNamespace != opNs)
            throw Problem{"operation element " + out.operationName + " in " +
                          describeNamespace(opNs) + ", expected " +
                          describeNamespace(serviceNamespace)};

        // A fresh Checker for each request: its memoised tables and remembered declaration address
        // belong to this contract and this document.
        Checker checker{contract, serviceNamespace, {}, nullptr};
        out.params = checker.checkParameters(opNode, *op);
        out.operation = op;
    } catch (const Problem& p) {
        out.problem = p.text;
        out.clientFault = p.clientFault;
        // Operation and params are cleared, so a failed request never carries partial results;
        // operationName stays as far as it was read.
        out.operation = nullptr;
        out.params.clear();
    }
    return out;
}

}  // namespace vel::sim
