#include "soap/serializer.h"

#include <sys/mman.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <utility>

namespace vel::soap {

namespace {

struct StringWriter : pugi::xml_writer {
    explicit StringWriter(std::string& out) : out(out) {}
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
    std::string& out;
};

// Builds "prefix:name" or "name" in a reused buffer (pugixml wants terminated names).
class NameBuffer {
public:
    explicit NameBuffer(std::string_view prefix) : prefix_(prefix) {}
    const char* get(std::string_view name, bool qualified) {
        buf_.clear();
        if (qualified && !prefix_.empty()) {
            buf_.append(prefix_);
            buf_ += ':';
        }
        buf_.append(name);
        return buf_.c_str();
    }

private:
    std::string_view prefix_;
    std::string buf_;
};

void markNil(pugi::xml_node node) { node.append_attribute("xsi:nil").set_value("true"); }

void writeContent(pugi::xml_node element, const Message& message, NameBuffer& names) {
    if (message.isNil()) {
        markNil(element);
        return;
    }
    const auto& entries = message.entries();
    const auto& defs = message.type().elements;
    pugi::xml_node wrapper;  // the open Collection wrapper
    std::uint32_t wrapperElement = Message::kNoChild;
    for (const auto& e : entries) {
        const ElementDef& d = defs[e.element];
        const bool qualified = d.flags & kQualified;
        if (d.kind == ElementKind::Collection) {
            if (!wrapper || wrapperElement != e.element) {
                wrapper = element.append_child(names.get(d.name, qualified));
                wrapperElement = e.element;
            }
            pugi::xml_node item = wrapper.append_child(names.get(d.itemName, qualified));
            if (e.child == Message::kNilEntry)
                markNil(item);
            else
                writeContent(item, message.childAt(e.child), names);
            continue;
        }
        pugi::xml_node node = element.append_child(names.get(d.name, qualified));
        if (e.child == Message::kNilEntry)
            markNil(node);
        else if (e.child != Message::kNoChild)
            writeContent(node, message.childAt(e.child), names);
        else if (!e.text.empty())
            node.append_child(pugi::node_pcdata).set_value(e.text.data(), e.text.size());
    }
}

// Close upper estimate of the bytes writeContent produces for `message` (before escaping), so
// that the request string is allocated once instead of growing by doubling.
std::size_t estimateMessage(const Message& message, std::size_t prefix) {
    if (message.isNil()) return 24;
    std::size_t total = 0;
    const auto& defs = message.type().elements;
    for (const auto& e : message.entries()) {
        const ElementDef& d = defs[e.element];
        const std::size_t tag = 2 * (d.name.size() + prefix) + 6;
        total += tag;
        if (d.kind == ElementKind::Collection) total += 2 * (d.itemName.size() + prefix) + 6;
        if (e.child == Message::kNilEntry)
            total += 24;
        else if (e.child != Message::kNoChild)
            total += estimateMessage(message.childAt(e.child), prefix);
        else
            total += e.text.size();
    }
    return total;
}

// The elements inside the operation-level element: one per message, all of one name.
struct Entries {
    const std::vector<Message>& messages;
    std::string_view name;
    bool qualified;

    std::size_t estimate(std::size_t prefix) const {
        std::size_t total = 0;
        for (const auto& m : messages)
            total += 2 * (name.size() + prefix) + 6 + estimateMessage(m, prefix);
        return total;
    }
    template <typename Write>
    void write(Write&& write) const {
        for (const auto& m : messages) write(name, qualified, m);
    }
};

// The envelope's text before and after the elements inside the operation-level element
// named `wrapperName`, from pugixml's own output of the skeleton split at a marker comment.
struct Frame {
    std::string text;
    std::size_t at = 0;  // where the elements go
};

Frame envelopeFrame(std::string_view wrapperName, std::string_view serviceNamespace, NameBuffer& names) {
    static constexpr const char* kMarker = "velsoap-content";
    pugi::xml_document skeleton;
    auto decl = skeleton.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    auto env = skeleton.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap").set_value(kSoapEnvelopeNamespace);
    env.append_attribute("xmlns:xsi").set_value(kXsiNamespace);
    const std::string nsAttr = "xmlns:" + std::string(kServicePrefix);
    const std::string ns(serviceNamespace);
    env.append_attribute(nsAttr.c_str()).set_value(ns.c_str());
    auto op = env.append_child("soap:Body").append_child(names.get(wrapperName, true));
    op.append_child(pugi::node_comment).set_value(kMarker);

    Frame frame;
    StringWriter frameWriter(frame.text);
    skeleton.save(frameWriter, "", pugi::format_raw);
    const std::string marker = std::string("<!--") + kMarker + "-->";
    const auto at = frame.text.rfind(marker);
    if (at == std::string::npos) throw std::logic_error("envelope marker not found");
    frame.text.erase(at, marker.size());
    frame.at = at;
    return frame;
}

// Writes one element named `name` holding `message` to `out`, through the small document
// `part`, which is emptied again.
void writeElement(pugi::xml_document& part, pugi::xml_writer& out, NameBuffer& names, std::string_view name,
                  bool qualified, const Message& message) {
    pugi::xml_node node = part.append_child(names.get(name, qualified));
    writeContent(node, message, names);
    node.print(out, "", pugi::format_raw);
    part.reset();
}

// Writes the envelope around the elements of `fill`. The elements inside are written one at a
// time through a small document, so a request of ten thousand entries never exists twice in
// memory.
std::string envelope(std::string_view wrapperName, std::string_view serviceNamespace,
                     const Entries& fill) {
    NameBuffer names(kServicePrefix);
    const Frame frame = envelopeFrame(wrapperName, serviceNamespace, names);
    std::string out;
    out.reserve(frame.text.size() + fill.estimate(kServicePrefix.size() + 1) / 64 * 65);
    out.append(frame.text, 0, frame.at);
    StringWriter writer(out);
    pugi::xml_document part;
    fill.write([&](std::string_view name, bool qualified, const Message& m) {
        writeElement(part, writer, names, name, qualified, m);
    });
    out.append(frame.text, frame.at);
    return out;
}

// Pages of memory mapped for the text of a request being written: handed back to the system
// as soon as they are released, whatever the allocator's thresholds, so that assembling the
// finished request never holds its text twice.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

struct Piece {
    char* data = nullptr;
    std::size_t used = 0;
    Piece() {
        void* p = mmap(nullptr, kPieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data = static_cast<char*>(p);
    }
    Piece(Piece&& other) noexcept : data(std::exchange(other.data, nullptr)), used(other.used) {}
    Piece& operator=(Piece&&) = delete;
    ~Piece() {
        if (data) munmap(data, kPieceBytes);
    }
};

}  // namespace

// The text written so far, and what writing an entry needs.
struct RequestWriter::Text : pugi::xml_writer {
    std::deque<Piece> pieces;
    std::size_t size = 0;
    pugi::xml_document part;
    NameBuffer names{kServicePrefix};
    void write(const void* data, size_t bytes) override {
        const char* from = static_cast<const char*>(data);
        size += bytes;
        while (bytes > 0) {
            if (pieces.empty() || pieces.back().used == kPieceBytes) pieces.emplace_back();
            Piece& p = pieces.back();
            const std::size_t n = std::min(bytes, kPieceBytes - p.used);
            std::memcpy(p.data + p.used, from, n);
            p.used += n;
            from += n;
            bytes -= n;
        }
    }
};

RequestWriter::RequestWriter(const Operation& operation, std::string_view serviceNamespace)
    : operation_(&operation), text_(std::make_unique<Text>()) {
    Frame frame = envelopeFrame(operation.name, serviceNamespace, text_->names);
    tail_ = frame.text.substr(frame.at);
    text_->write(frame.text.data(), frame.at);
}

RequestWriter::RequestWriter(RequestWriter&&) noexcept = default;
RequestWriter& RequestWriter::operator=(RequestWriter&&) noexcept = default;
RequestWriter::~RequestWriter() = default;

void RequestWriter::add(const Message& entry) {
    if (!text_) throw std::logic_error("request already finished");
    writeElement(text_->part, *text_, text_->names, operation_->paramName, operation_->paramFlags & kQualified, entry);
    ++entries_;
}

std::string RequestWriter::finish() {
    if (!text_) throw std::logic_error("request already finished");
    text_->write(tail_.data(), tail_.size());
    std::unique_ptr<Text> text = std::move(text_);
    // One allocation of the exact size, filled a piece at a time while each piece is handed back.
    std::string out;
    out.reserve(text->size);
    while (!text->pieces.empty()) {
        out.append(text->pieces.front().data, text->pieces.front().used);
        text->pieces.pop_front();
    }
    return out;
}

void writeMessage(pugi::xml_node element, const Message& message, std::string_view servicePrefix) {
    NameBuffer names(servicePrefix);
    writeContent(element, message, names);
}

std::string buildRequest(const Operation& operation, std::string_view serviceNamespace,
                         const std::vector<Message>& params) {
    return envelope(operation.name, serviceNamespace,
                    Entries{params, operation.paramName, bool(operation.paramFlags & kQualified)});
}

std::string buildResponse(const Operation& operation, std::string_view serviceNamespace,
                          const std::vector<Message>& results) {
    const std::string wrapper = std::string(operation.name) + "Response";
    return envelope(wrapper, serviceNamespace,
                    Entries{results, operation.resultName, bool(operation.resultFlags & kQualified)});
}

}  // namespace vel::soap
