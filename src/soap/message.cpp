#include "soap/message.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "soap/errors.h"

namespace vel::soap {

namespace {

// Hash index of one table: (hash of name, position) sorted by hash. It stores no pointer into
// the table, and every hit is confirmed against the table itself, so an index left behind by
// a table that no longer exists (test tables on the stack) can never give a wrong answer.
using NameIndex = std::vector<std::pair<std::size_t, std::uint32_t>>;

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

constexpr std::size_t kLinearLimit = 16;

std::string quoted(std::string_view text) {
    constexpr std::size_t kMax = 80;
    std::string out = "\"";
    out.append(text.substr(0, kMax));
    if (text.size() > kMax) out += "...";
    return out + "\"";
}

const std::string kEmpty;

}  // namespace

int findElement(const MessageType& type, std::string_view element) {
    const auto& els = type.elements;
    if (els.size() <= kLinearLimit) return linearFind(type, element);
    thread_local std::unordered_map<const MessageType*, NameIndex> indexes;
    auto [it, fresh] = indexes.try_emplace(&type);
    if (fresh) it->second = buildIndex(type);
    const std::size_t h = std::hash<std::string_view>{}(element);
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
    found = linearFind(type, element);
    if (found >= 0) it->second = buildIndex(type);  // another table now lives at this address
    return found;
}

Message::Message(const MessageType& type) : type_(&type) {}

Message Message::nil(const MessageType& type) {
    Message m(type);
    m.nil_ = true;
    return m;
}

Message::Message(const Message&) = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(const Message&) = default;
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

std::uint32_t Message::indexOf(std::string_view element) const {
    int i = findElement(*type_, element);
    if (i < 0)
        throw std::logic_error("type " + std::string(type_->name) + " has no element " +
                               std::string(element));
    return static_cast<std::uint32_t>(i);
}

void Message::push(Entry entry) {
    if (!entries_.empty() && entry.element < entries_.back().element) sorted_ = false;
    entries_.push_back(std::move(entry));
}

Message::Entry* Message::single(std::uint32_t element) {
    for (auto& e : entries_)
        if (e.element == element) return &e;
    return nullptr;
}

const Message::Entry* Message::first(std::uint32_t element) const {
    for (const auto& e : entries_)
        if (e.element == element) return &e;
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
void Message::setSimple(std::uint32_t element, std::string text) {
    if (def(element).flags & kUnbounded)
        throw std::logic_error("element " + std::string(def(element).name) +
                               " is repeated; repeated simple elements are not supported");
    if (Entry* e = single(element)) {
        e->child = kNoChild;
        e->text = std::move(text);
    } else {
        push(Entry{element, kNoChild, std::move(text)});
    }
}

Message& Message::set(std::string_view element, std::string text) {
    const std::uint32_t i = indexOf(element);
    requireKind(*type_, def(i), def(i).kind == ElementKind::Text, "a text element");
    setSimple(i, std::move(text));
    return *this;
}

Message& Message::setDecimal(std::string_view element, double value) {
    const std::uint32_t i = indexOf(element);
    requireKind(*type_, def(i), def(i).kind == ElementKind::Decimal, "a decimal element");
    setSimple(i, formatDecimal(value));
    return *this;
}

Message& Message::setDecimal(std::string_view element, std::string_view text) {
    const std::uint32_t i = indexOf(element);
    requireKind(*type_, def(i), def(i).kind == ElementKind::Decimal, "a decimal element");
    if (!text.empty() && !isDecimal(text))
        throw std::invalid_argument("element " + std::string(element) + ": " + quoted(text) +
                                    " is not a decimal number");
    setSimple(i, std::string(text));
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
    setSimple(i, std::string());
    return *this;
}

std::uint32_t Message::putChild(std::uint32_t element, Message child, bool append) {
    if (!append) {
        if (Entry* e = single(element)) {
            if (e->child < kNilEntry) {
                children_[e->child] = std::move(child);
                return e->child;
            }
            e->child = static_cast<std::uint32_t>(children_.size());
            children_.push_back(std::move(child));
            return e->child;
        }
    }
    const auto index = static_cast<std::uint32_t>(children_.size());
    children_.push_back(std::move(child));
    push(Entry{element, index, {}});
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
    if (Entry* e = single(i); e && e->child < kNilEntry) return children_[e->child];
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
    return children_[putChild(i, std::move(entry), repeated(def(i)))];
}

Message& Message::addNil(std::string_view element) {
    const std::uint32_t i = indexOf(element);
    if (!(def(i).flags & kNillable))
        throw std::logic_error("element " + std::string(element) + " of " +
                               std::string(type_->name) + " is not nillable");
    if (!repeated(def(i))) {
        if (Entry* e = single(i)) {
            e->child = kNilEntry;
            e->text.clear();
            return *this;
        }
    }
    push(Entry{i, kNilEntry, {}});
    return *this;
}

bool Message::has(std::string_view element) const { return first(indexOf(element)) != nullptr; }

const std::string* Message::simpleText(std::string_view element, ElementKind expected,
                                       const char* what) const {
    const std::uint32_t i = indexOf(element);
    const ElementKind k = def(i).kind;
    requireKind(*type_, def(i), expected == ElementKind::Text ? isSimple(k) : k == expected,
                what);
    const Entry* e = first(i);
    if (!e || e->child != kNoChild) return nullptr;
    return &e->text;
}

const std::string& Message::text(std::string_view element) const {
    const std::string* t =
        simpleText(element, ElementKind::Text, "a text, decimal or date-time element");
    return t ? *t : kEmpty;
}

std::optional<double> Message::decimal(std::string_view element) const {
    const std::string* t = simpleText(element, ElementKind::Decimal, "a decimal element");
    if (!t || trimXmlSpace(*t).empty()) return std::nullopt;
    if (auto v = parseDecimal(*t)) return v;
    throw ResponseError("element " + std::string(element) + " of " + std::string(type_->name) +
                        " holds " + quoted(*t) + ", which is not a decimal number");
}

std::optional<DateTime> Message::dateTime(std::string_view element) const {
    const std::string* t = simpleText(element, ElementKind::DateTime, "a date-time element");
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
    for (const auto& e : entries_)
        if (e.element == i && e.child < kNilEntry && !children_[e.child].isNil())
            return &children_[e.child];
    return nullptr;
}

std::vector<const Message*> Message::children(std::string_view element) const {
    const std::uint32_t i = indexOf(element);
    const ElementKind k = def(i).kind;
    if (k != ElementKind::Complex && k != ElementKind::Collection)
        throw std::logic_error("element " + std::string(element) + " of " +
                               std::string(type_->name) + " holds no child message");
    std::vector<const Message*> out;
    for (const auto& e : entries_)
        if (e.element == i && e.child < kNilEntry && !children_[e.child].isNil())
            out.push_back(&children_[e.child]);
    return out;
}

const std::vector<Message::Entry>& Message::entries() const {
    if (!sorted_) {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.element < b.element; });
        sorted_ = true;
    }
    return entries_;
}

void Message::appendValue(std::uint32_t element, std::string text) {
    push(Entry{element, kNoChild, std::move(text)});
}

void Message::appendNil(std::uint32_t element) { push(Entry{element, kNilEntry, {}}); }

void Message::appendChild(std::uint32_t element, Message child) {
    putChild(element, std::move(child), true);
}

}  // namespace vel::soap
