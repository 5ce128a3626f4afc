// Small message types and a contract for the SOAP layer's tests, shaped like Veltrano's: an
// item with qualified and unqualified, decimal, date-time, repeated, nillable and collection
// elements; the status answer; send, read and one-way operations.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "soap/contract.h"

namespace vel::soap::test {

using K = ElementKind;

inline const MessageType kStatus{"statusProcessamento", {
    {"idProcessamento", K::Text, kOptional},
    {"mensagemErro", K::Text, kOptional},
    {"status", K::Text, kOptional},
}};

inline const MessageType kDescr{"descr", {
    {"lang"},
    {"text"},
}};

inline const MessageType kPart{"part", {
    {"n", K::Decimal},
    {"name", K::Text, kOptional},  // unqualified
}};

inline const MessageType kItem{"item", {
    {"code"},
    {"descr", K::Complex, kOptional | kQualified | kUnbounded | kNillable, "descr"},
    {"weight", K::Decimal},
    {"note", K::Text, kOptional},  // unqualified
    {"when", K::DateTime},
    {"parts", K::Collection, kOptional | kQualified, "part", "part"},
    {"extra", K::Complex, kOptional | kQualified | kNillable, "descr"},
}};

inline const MessageType kFilter{"filter", {
    {"code"},
    {"since", K::DateTime},
}};

inline constexpr unsigned kAsync = kOptional | kUnbounded | kNillable | kQualified;
inline constexpr unsigned kList = kOptional | kUnbounded | kQualified;

inline const Contract kShop{
    "ShopWSImpl",
    "urn:test:shop",
    "http://127.0.0.1:9/ShopWSImpl",
    {
        {"processaInterfaceAsync", "pItem", &kItem, kAsync, "return", &kStatus, false, "", kOptional},
        {"processaInterface", "pItem", &kItem, kQualified, "return", &kStatus, false, "", kOptional},
        // The list's result and item names differ, as for getPagamento.
        {"getItems", "filterItems", &kFilter, kQualified, "Items", &kItem, true, "Item", kList},
        // The same name for both, as for getZelOifExport; the parameter carries no namespace.
        {"getItem", "filterItem", &kFilter, 0, "Item", &kItem, true, "Item", kList},
        {"atualiza", "pItem", &kItem, kQualified, "", nullptr, false, "", 0},
    },
    {&kStatus, &kDescr, &kPart, &kItem, &kFilter},
};

// The namespace URI of an element or attribute name, resolved through the node's ancestors.
inline std::string namespaceOf(pugi::xml_node node, const char* qualifiedName) {
    std::string name(qualifiedName);
    const auto colon = name.find(':');
    const std::string attr = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
    for (pugi::xml_node n = node; n; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    return "";
}

inline std::string localPart(const char* qualifiedName) {
    std::string name(qualifiedName);
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string canonical(pugi::xml_node node, const std::string& serviceNs);

// A compact form of an element's content that shows namespaces instead of prefixes: elements
// in `serviceNs` as "s:name", without namespace as "name", others as "{uri}name"; xsi:nil as
// " nil"; empty elements as "<name/>". Text as parsed, so escaping is checked too.
inline std::string canonicalChildren(pugi::xml_node node, const std::string& serviceNs) {
    std::string out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            out += canonical(c, serviceNs);
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += c.value();
    }
    return out;
}

inline std::string canonical(pugi::xml_node node, const std::string& serviceNs) {
    const std::string ns = namespaceOf(node, node.name());
    std::string name = ns == serviceNs ? "s:" + localPart(node.name())
                       : ns.empty()    ? localPart(node.name())
                                       : "{" + ns + "}" + localPart(node.name());
    std::string attrs;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string an = a.name();
        if (an == "xmlns" || an.rfind("xmlns:", 0) == 0) continue;
        if (localPart(a.name()) == "nil" &&
            namespaceOf(node, a.name()) == "http://www.w3.org/2001/XMLSchema-instance")
            attrs += std::string(" nil=") + a.value();
        else
            attrs += " " + an + "=" + a.value();
    }
    const std::string inner = canonicalChildren(node, serviceNs);
    if (inner.empty()) return "<" + name + attrs + "/>";
    return "<" + name + attrs + ">" + inner + "</" + name + ">";
}

}  // namespace vel::soap::test
