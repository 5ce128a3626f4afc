// Veltrano's SOAP message types as data: one table per complex type listing its elements in
// contract order with their flags. The serializer writes a message's assigned elements in
// table order; the parser reads answers by the same tables.
#pragma once

#include <string_view>
#include <vector>

namespace vel::soap {

enum class ElementKind {
    Text,        // xs:string, written verbatim
    Decimal,     // xs:decimal, written in XML Schema decimal form
    DateTime,    // xs:dateTime
    Complex,     // one child message of type `typeName`
    Collection,  // a "...Collection" wrapper element holding one child per entry, named `itemName`, of type `typeName`
};

// Flags of an element, combined with |.
enum ElementFlags : unsigned {
    kRequired = 0,      // minOccurs = 1 (rare in these contracts)
    kOptional = 1u << 0,   // minOccurs = 0: written only when assigned
    kUnbounded = 1u << 1,  // maxOccurs = unbounded: repeated elements of this name, no wrapper
    kNillable = 1u << 2,   // an unassigned entry is written with xsi:nil="true"
    kQualified = 1u << 3,  // element in the service's target namespace (else no namespace)
};

struct ElementDef {
    std::string_view name;
    ElementKind kind = ElementKind::Text;
    unsigned flags = kOptional | kQualified;
    std::string_view typeName = {};  // Complex / Collection: the child type's name
    std::string_view itemName = {};  // Collection: the item element name
};

struct MessageType {
    std::string_view name;                // XML type name, e.g. "prcProduto"
    std::vector<ElementDef> elements;     // contract order
    const ElementDef* find(std::string_view element) const {
        for (const auto& e : elements)
            if (e.name == element) return &e;
        return nullptr;
    }
};

}  // namespace vel::soap
