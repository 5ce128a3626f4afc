// A message of one of Veltrano's complex types: holds only the elements that were assigned
// (by a flow before sending, or by the parser from an answer), in any order; the serializer
// writes them in the order of the type's table. A message belongs to one thread at a time
// (reading may sort its entries in place).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "soap/message_type.h"
#include "soap/xsd_values.h"

namespace vel::soap {

class Message {
public:
    explicit Message(const MessageType& type);
    // An entry without an object: written as the element with xsi:nil="true" (the async arrays
    // of processaInterfaceAsync).
    static Message nil(const MessageType& type);

    Message(const Message&);
    Message(Message&&) noexcept;
    Message& operator=(const Message&);
    Message& operator=(Message&&) noexcept;
    ~Message();

    const MessageType& type() const { return *type_; }
    bool isNil() const { return nil_; }
    bool empty() const { return entries_.empty(); }  // nothing assigned

    // ---- Assigning. Every call names an element of the type. An element that the type does not
    // have, or that is of another kind, throws std::logic_error (a programming error).
    // Assigning a single element again replaces its value.

    // A text element; an empty text is kept and written as an empty element.
    Message& set(std::string_view element, std::string text);
    // A decimal element from a number (written without exponent; NaN/infinity throw
    // std::invalid_argument) or from its text, which must be an xs:decimal or empty (then the
    // element is written empty); other texts throw std::invalid_argument.
    Message& setDecimal(std::string_view element, double value);
    Message& setDecimal(std::string_view element, std::string_view text);
    // A date-time element (invalid dates throw std::invalid_argument).
    Message& setDateTime(std::string_view element, const DateTime& value);
    // Any text, decimal or date-time element, written as an empty element.
    Message& setEmpty(std::string_view element);

    // The child message of a single Complex element, created empty on first use. `type` must be
    // the element's type (checked by name).
    Message& child(std::string_view element, const MessageType& type);
    // A new entry of an unbounded Complex element or of a Collection (one item). Entries are
    // written in the order they were added.
    Message& add(std::string_view element, const MessageType& type);
    // The same with a message built beforehand (may be Message::nil for a nillable element).
    Message& add(std::string_view element, Message entry);
    // A nil entry (xsi:nil="true") of a nillable element: appended to an unbounded element or
    // collection, replacing the value of a single one.
    Message& addNil(std::string_view element);

    // ---- Reading. Naming an element the type does not have throws std::logic_error.

    // True when the element was assigned or received (also when empty or nil).
    bool has(std::string_view element) const;
    // The text of a text, decimal or date-time element as written; "" when absent or nil.
    const std::string& text(std::string_view element) const;
    // A decimal element's value; nullopt when absent, empty or nil (so distinct from zero).
    // Text that is not a decimal throws ResponseError naming the element and the text.
    std::optional<double> decimal(std::string_view element) const;
    // A date-time element's value; nullopt when absent, empty or nil. Text that is not an
    // xs:dateTime throws ResponseError naming the element and the text.
    std::optional<DateTime> dateTime(std::string_view element) const;
    // The child of a Complex element (the first one when repeated); nullptr when absent or nil.
    const Message* child(std::string_view element) const;
    // The entries of an unbounded Complex element or the items of a Collection, in order; nil
    // entries are left out.
    std::vector<const Message*> children(std::string_view element) const;

    // ---- Raw view used by the serializer and parser: the assigned entries, ordered by the
    // element's position in the table (entries of one element in the order assigned).
    struct Entry {
        std::uint32_t element;     // index in type().elements
        std::uint32_t child;       // index in the child list, kNoChild or kNilEntry
        std::string text;          // value of a text, decimal or date-time element
    };
    static constexpr std::uint32_t kNoChild = 0xFFFFFFFFu;
    static constexpr std::uint32_t kNilEntry = 0xFFFFFFFEu;
    // Entries in table order (sorts them first when they were assigned out of order).
    const std::vector<Entry>& entries() const;
    const Message& childAt(std::uint32_t index) const { return children_[index]; }

    // Appends an entry without any check (the parser, which has matched the element already).
    void appendValue(std::uint32_t element, std::string text);
    void appendNil(std::uint32_t element);
    void appendChild(std::uint32_t element, Message child);

private:
    std::uint32_t indexOf(std::string_view element) const;  // throws logic_error when unknown
    const ElementDef& def(std::uint32_t index) const { return type_->elements[index]; }
    Entry* single(std::uint32_t element);                    // the entry of a single element
    const Entry* first(std::uint32_t element) const;
    void push(Entry entry);
    void setSimple(std::uint32_t element, std::string text);
    std::uint32_t putChild(std::uint32_t element, Message child, bool append);
    const std::string* simpleText(std::string_view element, ElementKind expected,
                                  const char* what) const;

    const MessageType* type_;
    bool nil_ = false;
    mutable bool sorted_ = true;
    mutable std::vector<Entry> entries_;
    std::vector<Message> children_;
};

// Index of `element` in the type's table, or -1. Large tables (prcProduto has 240 elements)
// are looked up through a per-thread hash index instead of a linear search.
int findElement(const MessageType& type, std::string_view element);

}  // namespace vel::soap
