// A message of one of Veltrano's complex types: holds only the elements that were assigned
// (by a flow before sending, or by the parser from an answer), in any order; the serializer
// writes them in the order of the type's table. A message belongs to one thread at a time
// (reading may sort its entries in place and keeps the texts handed out by text()).
//
// Storage is kept small because a large export holds its whole tree at once next to the
// request text: the entries of a message (16 bytes each) and all of its texts share one heap
// block, so a message costs one allocation however many texts it carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <iterator>
#include <memory>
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
    bool empty() const { return count_ == 0; }  // nothing assigned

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
    // The text of a text, decimal or date-time element as written; "" when absent or nil. The
    // string belongs to the message and stays valid until the message is destroyed or assigned
    // to (moving it is fine); assigning the element again updates it on the next call.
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
    // element's position in the table (entries of one element in the order assigned). The view
    // and the texts in it are valid until the message is changed.

    // The text of an entry, pointing into the message; converts to std::string where one is
    // wanted.
    struct EntryText : std::string_view {
        EntryText() = default;
        EntryText(std::string_view text) : std::string_view(text) {}
        operator std::string() const { return std::string(data(), size()); }
    };
    struct Entry {
        std::uint32_t element;  // index in type().elements
        std::uint32_t child;    // index in the child list, kNoChild or kNilEntry
        EntryText text;         // value of a text, decimal or date-time element
    };
    static constexpr std::uint32_t kNoChild = 0xFFFFFFFFu;
    static constexpr std::uint32_t kNilEntry = 0xFFFFFFFEu;

private:
    // An entry as stored: its text is `length` bytes at `offset` in the message's text area.
    struct Slot {
        std::uint32_t element;
        std::uint32_t child;
        std::uint32_t offset;
        std::uint32_t length;
    };

public:
    class Entries {
    public:
        class iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = Entry;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = Entry;
            iterator() = default;
            Entry operator*() const { return Entries::make(*at_, texts_); }
            iterator& operator++() {
                ++at_;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++at_;
                return before;
            }
            bool operator==(const iterator& other) const { return at_ == other.at_; }

        private:
            friend class Entries;
            iterator(const Slot* at, const char* texts) : at_(at), texts_(texts) {}
            const Slot* at_ = nullptr;
            const char* texts_ = nullptr;
        };
        iterator begin() const { return {slots_, texts_}; }
        iterator end() const { return {slots_ + count_, texts_}; }
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        Entry operator[](std::size_t i) const { return make(slots_[i], texts_); }
        Entry front() const { return make(slots_[0], texts_); }
        Entry back() const { return make(slots_[count_ - 1], texts_); }

    private:
        friend class Message;
        Entries(const Slot* slots, std::size_t count, const char* texts)
            : slots_(slots), count_(count), texts_(texts) {}
        static Entry make(const Slot& s, const char* texts) {
            return {s.element, s.child, std::string_view(texts + s.offset, s.length)};
        }
        const Slot* slots_;
        std::size_t count_;
        const char* texts_;
    };
    // Entries in table order (sorts them first when they were assigned out of order).
    Entries entries() const;
    const Message& childAt(std::uint32_t index) const { return children_[index]; }

    // Appends an entry without any check (the parser, which has matched the element already).
    void appendValue(std::uint32_t element, std::string_view text);
    void appendNil(std::uint32_t element);
    void appendChild(std::uint32_t element, Message child);

private:
    std::uint32_t indexOf(std::string_view element) const;  // throws logic_error when unknown
    const ElementDef& def(std::uint32_t index) const { return type_->elements[index]; }
    Slot* slots() const { return block_.get(); }
    char* textArea() const { return reinterpret_cast<char*>(block_.get() + slotCap_); }
    std::string_view textOf(const Slot& s) const { return {textArea() + s.offset, s.length}; }
    Slot* single(std::uint32_t element);  // the entry of a single element
    const Slot* first(std::uint32_t element) const;
    void push(std::uint32_t element, std::uint32_t child, std::string_view text);
    void makeRoom(std::size_t slots, std::size_t textBytes);
    void repack(const Message& from, std::uint32_t slotCap, std::uint32_t textCap);
    void setSimple(std::uint32_t element, std::string_view text);
    std::uint32_t putChild(std::uint32_t element, Message child, bool append);
    const Slot* simpleEntry(std::string_view element, ElementKind expected, const char* what,
                            std::uint32_t& index) const;
    std::optional<std::string_view> simpleText(std::string_view element, ElementKind expected,
                                               const char* what) const;

    const MessageType* type_;
    // One block: slotCap_ slots, then a text area of textCap_ bytes of which textEnd_ are used
    // (texts replaced by longer ones leave their old bytes behind until the block is rebuilt).
    std::unique_ptr<Slot[]> block_;
    std::uint32_t count_ = 0;
    std::uint32_t slotCap_ = 0;
    std::uint32_t textEnd_ = 0;
    std::uint32_t textCap_ = 0;
    std::vector<Message> children_;
    // Texts handed out by text(), one per element read, so that the references stay valid.
    struct ReadText {
        std::uint32_t element;
        std::string text;
    };
    mutable std::forward_list<ReadText> read_;
    bool nil_ = false;
    mutable bool sorted_ = true;
};

// Index of `element` in the type's table, or -1. Large tables (prcProduto has 240 elements)
// are looked up through a per-thread hash index instead of a linear search.
int findElement(const MessageType& type, std::string_view element);

}  // namespace vel::soap
