/*
 * Stores a message's assigned elements as fixed-size slots and their texts in one heap block, and
 * checks every typed set or get against the element table of the message's MessageType. Names are
 * turned into table positions by findElement: short tables are searched linearly, and longer ones
 * go through a per-thread hash index. Setters and putChild append slots through push(), which
 * calls makeRoom() to grow the block via repack(). Child messages live in children_, and a slot
 * refers to one by its index there. Readers search the slots in place. entries() sorts them by
 * table position for the serializer, and the append* methods let the parser add slots without
 * checks.
 */
#include "soap/message.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "soap/errors.h"
#include "common/text.h"

namespace vel::soap {

namespace {

// Hash index of one table: (hash of name, position) sorted by hash. It stores no pointer into
// the table, and every hit is confirmed against the table itself, so an index left behind by
// a table that no longer exists (test tables on the stack) can never give a wrong answer.
using NameIndex = std::vector<std::pair<std::size_t, std::uint32_t>>;

// Pairs are sorted by hash first, so names sharing a hash sit next to each other and one
// equal_range finds them all.
NameIndex buildIndex(const MessageType& type) {
    NameIndex index;
    index.reserve(type.elements.size());
    for (std::uint32_t i = 0; i < type.elements.size(); ++i)
        index.emplace_back(std::hash<std::string_view>{}(type.elements[i].name), i);
    std::sort(index.begin(), index.end());
    return index;
}

int linearFind(const MessageType& type, std::string_view element) {
    for (std::size_t i = 0; i < type.elements.size(); ++i)
        if (type.elements[i].name == element) return static_cast<int>(i);
    return -1;
}

// Tables of up to 16 elements are searched linearly; only larger ones get a hash index.
constexpr std::size_t kLinearLimit = 16;

// A static empty string that text() can hand back by reference for absent values.
const std::string kEmpty;

}  // namespace

int findElement(const MessageType& type, std::string_view element) {
    const auto& els = type.elements;
    if (els.size() <= kLinearLimit) return linearFind(type, element);
    // Each thread keeps its own map keyed by the table's address, so no lock is needed. An entry
    // is never removed, even after its table is destroyed.
    thread_local std::unordered_map<const MessageType*, NameIndex> indexes;
    // The first lookup in a table on this thread inserts an empty index and fills it at once.
    auto [it, fresh] = indexes.try_emplace(&type);
    if (fresh) it->second = buildIndex(type);
    const std::size_t h = std::hash<std::string_view>{}(element);
    // equal_range compares only hashes. Each candidate is then checked for being within this
    // table's size and for its name, because the index may belong to an earlier table at the same
    // address.
    auto lookup = [&]() -> int {
        auto range = std::equal_range(it->second.begin(), it->second.end(),
                                      std::pair<std::size_t, std::uint32_t>(h, 0),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto p = range.first; p != range.second; ++p)
            if (p->second < els.size() && els[p->second].name == element)
                return static_cast<int>(p->second);
        return -1;
    };
    int found = lookup();
    if (found >= 0) return found;
    // A miss in the index is confirmed linearly. If the name is found after all, the index was
    // stale and is rebuilt; a name missing from the table leaves the index as it is.
    found = linearFind(type, element);
    if (found >= 0) it->second = buildIndex(type);  // another table now lives at this address
    return found;
}

// Only a pointer to `type` is kept, so the table must outlive the message.
Message::Message(const MessageType& type) : type_(&type) {}

Message Message::nil(const MessageType& type) {
    Message m(type);
    m.nil_ = true;
    return m;
}

// A copy gets a block of exactly the size its entries and texts need.
Message::Message(const Message& other)
    : type_(other.type_), children_(other.children_), nil_(other.nil_), sorted_(other.sorted_) {
    // An empty source leaves block_ null and every capacity zero.
    if (other.count_ == 0) return;
    // Counts only live bytes, so text left behind by replaced values is not copied. For lengths 5,
    // 0 and 7 the new text area asks for 12 bytes, which repack rounds up to 16.
    std::size_t live = 0;
    for (std::uint32_t k = 0; k < other.count_; ++k) live += other.slots()[k].length;
    repack(other, other.count_, static_cast<std::uint32_t>(live));
}

// The source is left as an empty message with no block, while nil_ and type_ stay as they were.
Message::Message(Message&& other) noexcept
    : type_(other.type_),
      block_(std::move(other.block_)),
      count_(std::exchange(other.count_, 0)),
      slotCap_(std::exchange(other.slotCap_, 0)),
      textEnd_(std::exchange(other.textEnd_, 0)),
      textCap_(std::exchange(other.textCap_, 0)),
      children_(std::move(other.children_)),
      read_(std::move(other.read_)),
      nil_(other.nil_),
      sorted_(std::exchange(other.sorted_, true)) {}

Message& Message::operator=(const Message& other) {
    // Copies first and then moves, so a copy that throws leaves this message unchanged.
    if (this != &other) *this = Message(other);
    return *this;
}

Message& Message::operator=(Message&& other) noexcept {
    if (this == &other) return *this;
    type_ = other.type_;
    block_ = std::move(other.block_);
    count_ = std::exchange(other.count_, 0);
    slotCap_ = std::exchange(other.slotCap_, 0);
    textEnd_ = std::exchange(other.textEnd_, 0);
    textCap_ = std::exchange(other.textCap_, 0);
    children_ = std::move(other.children_);
    // Clearing makes the source's children and cached texts certainly empty, matching its zeroed
    // counts.
    other.children_.clear();
    read_ = std::move(other.read_);
    other.read_.clear();
    nil_ = other.nil_;
    sorted_ = std::exchange(other.sorted_, true);
    return *this;
}

Message::~Message() = default;

std::uint32_t Message::indexOf(std::string_view element) const {
    int i = findElement(*type_, element);
    if (i < 0)
        throw std::logic_error("type " + std::string(type_->name) + " has no element " +
                               std::string(element));
    return static_cast<std::uint32_t>(i);
}

// Builds a new block of `slotCap` slots and `textCap` text bytes holding the entries of `from`
// (this message or another), their texts packed one after the other, and makes it this
// message's block. Texts left behind by replaced values are not carried over.
void Message::repack(const Message& from, std::uint32_t slotCap, std::uint32_t textCap) {
    // The text area is counted in whole slots so the block can be a single Slot array; for
    // example, textCap 33 becomes 3 slots, or 48 bytes.
    const std::size_t textSlots = (std::size_t(textCap) + sizeof(Slot) - 1) / sizeof(Slot);
    std::unique_ptr<Slot[]> fresh(new Slot[slotCap + textSlots]);
    char* to = reinterpret_cast<char*>(fresh.get() + slotCap);
    std::uint32_t end = 0;
    // Texts are packed in slot order and each offset is rewritten. `from` may be this message, so
    // its block is read here and replaced only afterwards.
    for (std::uint32_t k = 0; k < from.count_; ++k) {
        Slot s = from.slots()[k];
        if (s.length) std::memcpy(to + end, from.textArea() + s.offset, s.length);
        s.offset = end;
        end += s.length;
        fresh[k] = s;
    }
    count_ = from.count_;
    block_ = std::move(fresh);
    slotCap_ = slotCap;
    textEnd_ = end;
    // The stored capacity is the rounded-up size, which can exceed what was asked for.
    textCap_ = static_cast<std::uint32_t>(textSlots * sizeof(Slot));
}

// Makes sure `slots` more entries and `textBytes` more text fit. A full block is rebuilt half
// again as large as needed, not twice: the slack of hundreds of thousands of messages adds up.
void Message::makeRoom(std::size_t slots, std::size_t textBytes) {
    // The capacity test compares against textEnd_, which includes dead bytes, while a rebuild
    // needs room only for the live bytes counted next.
    if (count_ + slots <= slotCap_ && textEnd_ + textBytes <= textCap_) return;
    std::size_t live = 0;
    for (std::uint32_t k = 0; k < count_; ++k) live += this->slots()[k].length;
    const std::size_t needSlots = count_ + slots, needText = live + textBytes;
    constexpr std::size_t kMinSlots = 4, kMinText = 32;
    // The limit is half the uint32 range, so offsets and lengths stored as uint32 cannot overflow
    // when added.
    constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max() / 2;
    if (needSlots > kLimit || needText > kLimit)
        throw std::length_error("message of type " + std::string(type_->name) + " is too large");
    // Only a dimension that ran short grows. For example, 4 full slots needing 1 more give max(5,
    // 6, 4) = 6, and 32 text bytes needing 40 give max(40, 48, 32) = 48.
    const std::size_t slotCap = needSlots <= slotCap_
                                    ? slotCap_
                                    : std::max({needSlots, std::size_t(slotCap_) * 3 / 2, kMinSlots});
    const std::size_t textCap = needText <= textCap_
                                    ? textCap_
                                    : std::max({needText, std::size_t(textCap_) * 3 / 2, kMinText});
    repack(*this, static_cast<std::uint32_t>(std::min(slotCap, kLimit)),
           static_cast<std::uint32_t>(std::min(textCap, kLimit)));
}

void Message::push(std::uint32_t element, std::uint32_t child, std::string_view text) {
    // Room is made before textArea() is read, because making room may replace the block.
    makeRoom(1, text.size());
    char* to = textArea() + textEnd_;
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    const Slot s{element, child, textEnd_, static_cast<std::uint32_t>(text.size())};
    textEnd_ += s.length;
    // An element with a lower table position than the last entry marks the message unsorted:
    // pushing 5 and then 3 makes entries() sort before handing out the slots.
    if (count_ > 0 && element < slots()[count_ - 1].element) sorted_ = false;
    slots()[count_++] = s;
}

// Both return the first slot of the element; `single` is the mutable form, used for single-valued
// elements.
Message::Slot* Message::single(std::uint32_t element) {
    for (std::uint32_t k = 0; k < count_; ++k)
        if (slots()[k].element == element) return &slots()[k];
    return nullptr;
}

const Message::Slot* Message::first(std::uint32_t element) const {
    for (std::uint32_t k = 0; k < count_; ++k)
        if (slots()[k].element == element) return &slots()[k];
    return nullptr;
}

namespace {

void requireKind(const MessageType& type, const ElementDef& d, bool ok, const char* wanted) {
    if (!ok)
        throw std::logic_error("element " + std::string(d.name) + " of " + std::string(type.name) +
                               " is not " + wanted);
}

bool isSimple(ElementKind k) {
    return k == ElementKind::Text || k == ElementKind::Decimal || k == ElementKind::DateTime;
}

}  // namespace

// Simple elements are single-valued: the contracts repeat only complex elements.
void Message::setSimple(std::uint32_t element, std::string_view text) {
    // Repeated simple elements are refused here, since a single slot per element is assumed below.
    if (def(element).flags & kUnbounded)
        throw std::logic_error("element " + std::string(def(element).name) +
                               " is repeated; repeated simple elements are not supported");
    // A text taken from this very message would move when the block is rebuilt.
    std::string own;
    // std::less gives a total order over unrelated pointers, so this test for text lying inside
    // this block's text area is well defined.
    const std::less<const char*> before;
    if (block_ && !before(text.data(), textArea()) && before(text.data(), textArea() + textCap_)) {
        own.assign(text);
        text = own;
    }
    Slot* e = single(element);
    if (!e) {
        push(element, kNoChild, text);
        return;
    }
    // Clears a nil mark left by addNil, so the element holds a value again.
    e->child = kNoChild;
    // A shorter or equal text overwrites the old bytes in place, and its unused tail becomes dead
    // space.
    if (text.size() <= e->length) {  // fits where the old value was
        if (!text.empty()) std::memmove(textArea() + e->offset, text.data(), text.size());
        e->length = static_cast<std::uint32_t>(text.size());
        return;
    }
    // The old value is left out if the block is rebuilt now; kept if that fails.
    const auto at = static_cast<std::uint32_t>(e - slots());
    // A zero length keeps the old value out of the live count and out of any repack. The old
    // length is put back if makeRoom throws, so the element keeps its value.
    const std::uint32_t oldLength = std::exchange(e->length, 0);
    try {
        makeRoom(0, text.size());
    } catch (...) {
        slots()[at].length = oldLength;
        throw;
    }
    Slot& s = slots()[at];
    // After makeRoom the new text always fits at textEnd_. Replacing "abc" with "abcdef" without a
    // rebuild leaves the 3 old bytes dead and appends 6.
    std::memcpy(textArea() + textEnd_, text.data(), text.size());
    s.offset = textEnd_;
    s.length = static_cast<std::uint32_t>(text.size());
    textEnd_ += s.length;
}

Message& Message::set(std::string_view element, std::string text) {
    const std::uint32_t i = indexOf(element);
    requireKind(*type_, def(i), def(i).kind == ElementKind::Text, "a text element");
    setSimple(i, text);
    return *this;
}

Message& Message::setDecimal(std::string_view element, double value) {
    const std::uint32_t i = indexOf(element);
    requireKind(*type_, def(i), def(i).kind == ElementKind::Decimal, "a decimal element");
    setSimple(i, formatDecimal(value));
    return *this;
}

// An empty text is accepted and stored, and is written as an empty element.
Message& Message::setDecimal(std::string_view element, std::string_view text) {
    const std::uint32_t i = indexOf(element);
    requireKind(*type_, def(i), def(i).kind == ElementKind::Decimal, "a decimal element");
    if (!text.empty() && !isDecimal(text))
        throw std::invalid_argument("element " + std::string(element) + ": " + quoted(text) +
                                    " is not a decimal number");
    setSimple(i, text);
    return *this;
}

Message& Message::setDateTime(std::string_view element, const DateTime& value) {
    const std::uint32_t i = indexOf(element);
    requireKind(*type_, def(i), def(i).kind == ElementKind::DateTime, "a date-time element");
    setSimple(i, formatDateTime(value));
    return *this;
}

Message& Message::setEmpty(std::string_view element) {
    const std::uint32_t i = indexOf(element);
    requireKind(*type_, def(i), isSimple(def(i).kind), "a text, decimal or date-time element");
    // Stores an empty text, so has() reports the element as present while text() returns "".
    setSimple(i, {});
    return *this;
}

// Returns the child's index in children_. With `append` false, an element that already holds a
// child has that child replaced in place. A slot without one (empty or nil) gets a newly appended
// child; otherwise a new slot and child are both added.
std::uint32_t Message::putChild(std::uint32_t element, Message child, bool append) {
    if (!append) {
        if (Slot* e = single(element)) {
            if (e->child < kNilEntry) {
                children_[e->child] = std::move(child);
                return e->child;
            }
            const auto index = static_cast<std::uint32_t>(children_.size());
            children_.push_back(std::move(child));
            e->child = index;
            return index;
        }
    }
    const auto index = static_cast<std::uint32_t>(children_.size());
    children_.push_back(std::move(child));
    push(element, index, {});
    return index;
}

namespace {

bool repeated(const ElementDef& d) {
    return d.kind == ElementKind::Collection || (d.flags & kUnbounded);
}

void requireChildType(const MessageType& owner, const ElementDef& d, const MessageType& type) {
    if (d.kind != ElementKind::Complex && d.kind != ElementKind::Collection)
        throw std::logic_error("element " + std::string(d.name) + " of " +
                               std::string(owner.name) + " holds no child message");
    // Types are matched by name only, as given in the element's definition.
    if (type.name != d.typeName)
        throw std::logic_error("element " + std::string(d.name) + " of " +
                               std::string(owner.name) + " holds " + std::string(d.typeName) +
                               ", not " + std::string(type.name));
}

}  // namespace

Message& Message::child(std::string_view element, const MessageType& type) {
    const std::uint32_t i = indexOf(element);
    requireChildType(*type_, def(i), type);
    if (repeated(def(i)))
        throw std::logic_error("element " + std::string(element) + " is repeated: use add()");
    // An existing child is returned as it is; a missing or nil one is replaced by a fresh empty
    // message.
    if (Slot* e = single(i); e && e->child < kNilEntry) return children_[e->child];
    return children_[putChild(i, Message(type), false)];
}

Message& Message::add(std::string_view element, const MessageType& type) {
    return add(element, Message(type));
}

Message& Message::add(std::string_view element, Message entry) {
    const std::uint32_t i = indexOf(element);
    requireChildType(*type_, def(i), entry.type());
    if (entry.isNil() && !(def(i).flags & kNillable))
        throw std::logic_error("element " + std::string(element) + " is not nillable");
    // A repeated element always gains a new entry; a single one has its current child replaced.
    return children_[putChild(i, std::move(entry), repeated(def(i)))];
}

Message& Message::addNil(std::string_view element) {
    const std::uint32_t i = indexOf(element);
    if (!(def(i).flags & kNillable))
        throw std::logic_error("element " + std::string(element) + " of " +
                               std::string(type_->name) + " is not nillable");
    // A single element that is already assigned becomes nil in place, and any text it had is
    // dropped by the zero length.
    if (!repeated(def(i))) {
        if (Slot* e = single(i)) {
            e->child = kNilEntry;
            e->length = 0;
            return *this;
        }
    }
    push(i, kNilEntry, {});
    return *this;
}

// True for any slot of the element, including empty and nil ones.
bool Message::has(std::string_view element) const { return first(indexOf(element)) != nullptr; }

const Message::Slot* Message::simpleEntry(std::string_view element, ElementKind expected,
                                          const char* what, std::uint32_t& index) const {
    index = indexOf(element);
    const ElementKind k = def(index).kind;
    // Asking for Text accepts any simple kind, so text() can also read decimals and date-times as
    // written.
    requireKind(*type_, def(index), expected == ElementKind::Text ? isSimple(k) : k == expected,
                what);
    const Slot* e = first(index);
    // A nil slot or one holding a child counts as absent for a simple read.
    if (!e || e->child != kNoChild) return nullptr;
    return e;
}

std::optional<std::string_view> Message::simpleText(std::string_view element,
                                                    ElementKind expected, const char* what) const {
    std::uint32_t index = 0;
    const Slot* e = simpleEntry(element, expected, what, index);
    if (!e) return std::nullopt;
    return textOf(*e);
}

const std::string& Message::text(std::string_view element) const {
    std::uint32_t index = 0;
    const Slot* e =
        simpleEntry(element, ElementKind::Text, "a text, decimal or date-time element", index);
    if (!e || e->length == 0) return kEmpty;
    const std::string_view value = textOf(*e);
    // Each element gets one cached string, updated when its value has changed. forward_list nodes
    // never move, so references handed out earlier stay valid.
    for (ReadText& r : read_)
        if (r.element == index) {
            if (r.text != value) r.text.assign(value);
            return r.text;
        }
    read_.push_front({index, std::string(value)});
    return read_.front().text;
}

std::optional<double> Message::decimal(std::string_view element) const {
    const auto t = simpleText(element, ElementKind::Decimal, "a decimal element");
    // A value that is only whitespace reads as absent. Any other text that fails to parse came
    // from an answer, hence a ResponseError and not a logic_error.
    if (!t || trimXmlSpace(*t).empty()) return std::nullopt;
    if (auto v = parseDecimal(*t)) return v;
    throw ResponseError("element " + std::string(element) + " of " + std::string(type_->name) +
                        " holds " + quoted(*t) + ", which is not a decimal number");
}

std::optional<DateTime> Message::dateTime(std::string_view element) const {
    const auto t = simpleText(element, ElementKind::DateTime, "a date-time element");
    if (!t || trimXmlSpace(*t).empty()) return std::nullopt;
    if (auto v = parseDateTime(*t)) return v;
    throw ResponseError("element " + std::string(element) + " of " + std::string(type_->name) +
                        " holds " + quoted(*t) + ", which is not a date-time");
}

const Message* Message::child(std::string_view element) const {
    const std::uint32_t i = indexOf(element);
    const ElementKind k = def(i).kind;
    if (k != ElementKind::Complex && k != ElementKind::Collection)
        throw std::logic_error("element " + std::string(element) + " of " +
                               std::string(type_->name) + " holds no child message");
    // Nil entries are skipped: with entries [nil, A], A is returned.
    for (std::uint32_t k = 0; k < count_; ++k) {
        const Slot& e = slots()[k];
        if (e.element == i && e.child < kNilEntry && !children_[e.child].isNil())
            return &children_[e.child];
    }
    return nullptr;
}

std::vector<const Message*> Message::children(std::string_view element) const {
    const std::uint32_t i = indexOf(element);
    const ElementKind k = def(i).kind;
    if (k != ElementKind::Complex && k != ElementKind::Collection)
        throw std::logic_error("element " + std::string(element) + " of " +
                               std::string(type_->name) + " holds no child message");
    std::vector<const Message*> out;
    for (std::uint32_t k = 0; k < count_; ++k) {
        const Slot& e = slots()[k];
        if (e.element == i && e.child < kNilEntry && !children_[e.child].isNil())
            out.push_back(&children_[e.child]);
    }
    return out;
}

Message::Entries Message::entries() const {
    if (!sorted_) {
        // A stable sort keeps the entries of one element in the order they were assigned. Only
        // slots move, so text offsets and child indexes stay correct.
        std::stable_sort(slots(), slots() + count_,
                         [](const Slot& a, const Slot& b) { return a.element < b.element; });
        sorted_ = true;
    }
    return Entries(slots(), count_, textArea());
}

// No kind, nillable or repetition checks are made here; the parser has already matched the
// element.
void Message::appendValue(std::uint32_t element, std::string_view text) {
    push(element, kNoChild, text);
}

void Message::appendNil(std::uint32_t element) { push(element, kNilEntry, {}); }

void Message::appendChild(std::uint32_t element, Message child) {
    // Always appends a new entry, even for a single element.
    putChild(element, std::move(child), true);
}

}  // namespace vel::soap
