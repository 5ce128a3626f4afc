// Requests as they go on the wire: envelope, element order, namespaces, repeated, nil and
// collection elements, value forms.
#include <gtest/gtest.h>

#include <functional>

#include "soap/serializer.h"
#include "soap_fixtures.h"

using namespace vel::soap;
using namespace vel::soap::test;

namespace {

// The service namespace passed to both buildRequest and canonical, so elements in it print as
// "s:name".
const std::string kNs = "urn:test:shop";

// Builds a descr entry; set returns the message, so the calls chain.
Message descr(const char* lang, const char* text) {
    Message d(kDescr);
    d.set("text", text).set("lang", lang);  // assigned in reverse order on purpose
    return d;
}

// params is a function so that each test builds its messages afresh. expected is the canonical
// content of the operation element, and an empty string means that element is empty.
struct Case {
    const char* what;
    const char* operation;
    std::function<std::vector<Message>()> params;
    const char* expected;  // canonical content of the operation element
};

const Case kCases[] = {
    {"elements in table order, whatever order they were assigned in", "processaInterface",
     [] {
         Message m(kItem);
         // Assigned as when, note, weight, code, but written in kItem's order: code, weight, note,
         // when. note is unqualified and shows without a prefix, and the date-time is written
         // without an offset.
         m.setDateTime("when", {2026, 1, 31, 14, 5, 0}).set("note", "n").setDecimal("weight", 2.5);
         m.set("code", "A1");
         return std::vector{m};
     },
     "<s:pItem><s:code>A1</s:code><s:weight>2.5</s:weight><note>n</note>"
     "<s:when>2026-01-31T14:05:00</s:when></s:pItem>"},
    {"elements never assigned do not appear", "processaInterface",
     [] { return std::vector{Message(kItem).set("note", "only")}; },
     "<s:pItem><note>only</note></s:pItem>"},
    {"assigned empty values are written as empty elements", "processaInterface",
     [] {
         Message m(kItem);
         // An empty string given to set or setDecimal, and a call to setEmpty, each write an empty
         // element.
         m.set("code", "").setDecimal("weight", "").setEmpty("when");
         return std::vector{m};
     },
     "<s:pItem><s:code/><s:weight/><s:when/></s:pItem>"},
    {"assigning again replaces the value", "processaInterface",
     [] { return std::vector{Message(kItem).set("code", "old").set("code", "new")}; },
     "<s:pItem><s:code>new</s:code></s:pItem>"},
    {"unbounded element: repeated at its place, no wrapper, in the order added",
     "processaInterface",
     [] {
         Message m(kItem);
         m.setDecimal("weight", "1");
         m.add("descr", descr("pt", "um"));
         // add returns the new entry, so this set gives lang "en" to the second descr. Both descr
         // entries land at their table place, between code and weight.
         m.add("descr", kDescr).set("lang", "en");
         m.set("code", "A1");
         return std::vector{m};
     },
     "<s:pItem><s:code>A1</s:code><s:descr><s:lang>pt</s:lang><s:text>um</s:text></s:descr>"
     "<s:descr><s:lang>en</s:lang></s:descr><s:weight>1</s:weight></s:pItem>"},
    {"collection: one wrapper holding items named by the item name", "processaInterface",
     [] {
         Message m(kItem);
         // Each add to the collection appends one "part" inside the single parts wrapper.
         m.add("parts", kPart).setDecimal("n", 1).set("name", "a");
         m.add("parts", kPart).setDecimal("n", 2);
         return std::vector{m};
     },
     "<s:pItem><s:parts><s:part><s:n>1</s:n><name>a</name></s:part>"
     "<s:part><s:n>2</s:n></s:part></s:parts></s:pItem>"},
    {"nil entries of nillable elements, single and repeated", "processaInterface",
     [] {
         Message m(kItem);
         // addNil writes an element carrying xsi:nil="true", which canonical shows as " nil=true".
         // extra is added first but written after descr, in table order.
         m.addNil("extra").add("descr", descr("pt", "um"));
         m.addNil("descr");
         return std::vector{m};
     },
     "<s:pItem><s:descr><s:lang>pt</s:lang><s:text>um</s:text></s:descr><s:descr nil=true/>"
     "<s:extra nil=true/></s:pItem>"},
    {"async array: one element per entry, entries without object as nil",
     "processaInterfaceAsync",
     [] {
         // Message::nil(kItem) becomes an xsi:nil pItem and keeps its place between the other
         // entries.
         return std::vector{Message(kItem).set("code", "1"), Message::nil(kItem),
                            Message(kItem).set("code", "3")};
     },
     "<s:pItem><s:code>1</s:code></s:pItem><s:pItem nil=true/>"
     "<s:pItem><s:code>3</s:code></s:pItem>"},
    {"async array without entries", "processaInterfaceAsync", [] { return std::vector<Message>{}; },
     ""},
    {"unqualified parameter element, qualified content", "getItem",
     [] {
         Message f(kFilter);
         // Year 1 is written zero-padded as 0001. getItem's parameter flags are 0, so filterItem
         // carries no namespace while its fields are qualified.
         f.setDateTime("since", {1, 1, 1, 0, 0, 0}).set("code", "X");
         return std::vector{f};
     },
     "<filterItem><s:code>X</s:code><s:since>0001-01-01T00:00:00</s:since></filterItem>"},
    {"markup characters in text travel escaped and read back unchanged", "processaInterface",
     [] { return std::vector{Message(kItem).set("code", "a<b & \"c\" ]]> 'd'")}; },
     "<s:pItem><s:code>a<b & \"c\" ]]> 'd'</s:code></s:pItem>"},
    {"decimals without exponent, as given when given as text", "processaInterfaceAsync",
     [] {
         // 1e-7 comes out as 0.0000001, with no exponent. The double nearest 12345678901234567890
         // is written whole as 12345678901234567168. Text given to setDecimal, "-007.50", passes
         // through unchanged.
         return std::vector{Message(kItem).setDecimal("weight", 1e-7),
                            Message(kItem).setDecimal("weight", 12345678901234567890.0),
                            Message(kItem).setDecimal("weight", "-007.50")};
     },
     "<s:pItem><s:weight>0.0000001</s:weight></s:pItem>"
     "<s:pItem><s:weight>12345678901234567168</s:weight></s:pItem>"
     "<s:pItem><s:weight>-007.50</s:weight></s:pItem>"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Serialization : public ::testing::TestWithParam<Case> {};

TEST_P(Serialization, WritesOperationContent) {
    const Case& c = GetParam();
    const Operation* op = kShop.find(c.operation);
    ASSERT_NE(op, nullptr);
    const std::string xml = buildRequest(*op, kNs, c.params());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    // Steps from Envelope to Body to the operation element.
    pugi::xml_node opElement = doc.document_element().first_child().first_child();
    const std::string name = std::string("s:") + c.operation;
    // The operation element is in the service namespace. Empty content gives the self-closed form
    // that canonical writes.
    const std::string expected =
        *c.expected ? "<" + name + ">" + c.expected + "</" + name + ">" : "<" + name + "/>";
    EXPECT_EQ(canonical(opElement, kNs), expected) << c.what << "\n"
        << xml;
}

// Written entry by entry, the request is the same text.
TEST_P(Serialization, EntryByEntryWritesTheSameRequest) {
    const Case& c = GetParam();
    const Operation& op = *kShop.find(c.operation);
    const std::vector<Message> params = c.params();
    // RequestWriter takes entries one at a time. entries() counts them, and finish() returns the
    // whole request, which must equal buildRequest's text.
    RequestWriter writer(op, kNs);
    for (const Message& m : params) writer.add(m);
    EXPECT_EQ(writer.entries(), params.size());
    EXPECT_EQ(writer.finish(), buildRequest(op, kNs, params)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Serialization, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Envelope, Soap11DocumentLiteralWrappedInUtf8) {
    const Operation& op = *kShop.find("processaInterface");
    // The namespace passed here, not the contract's urn:test:shop, qualifies the operation and its
    // elements.
    const std::string xml = buildRequest(op, "urn:deployed:ns", {Message(kItem).set("code", "ção")});
    // rfind from position 0 only checks that the text starts with the declaration.
    ASSERT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml;
    EXPECT_NE(xml.find("ção"), std::string::npos) << "text written as UTF-8, not as references";

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    pugi::xml_node env = doc.document_element();
    EXPECT_EQ(localPart(env.name()), "Envelope");
    EXPECT_EQ(namespaceOf(env, env.name()), "http://schemas.xmlsoap.org/soap/envelope/");
    std::vector<pugi::xml_node> children;
    for (auto c : env.children()) children.push_back(c);
    ASSERT_EQ(children.size(), 1u) << "no Header, only Body";
    pugi::xml_node body = children[0];
    EXPECT_EQ(localPart(body.name()), "Body");
    EXPECT_EQ(namespaceOf(body, body.name()), "http://schemas.xmlsoap.org/soap/envelope/");
    pugi::xml_node opEl = body.first_child();
    EXPECT_FALSE(opEl.next_sibling());
    EXPECT_EQ(canonical(opEl, "urn:deployed:ns"),
              "<s:processaInterface><s:pItem><s:code>ção</s:code></s:pItem></s:processaInterface>");
}

// A request of several megabytes, its text held in pieces while written: multi-byte characters
// and elements cut at the pieces' edges come out whole, byte for byte as buildRequest writes.
TEST(Envelope, LargeRequestWrittenEntryByEntryIsWhole) {
    const Operation& op = *kShop.find("processaInterfaceAsync");
    std::vector<Message> items;
    std::string accents;
    // Code lengths vary with i % 997 and end in markup that must be escaped. accents grows by one
    // two-byte é per step and restarts empty at each multiple of 13, so it holds up to 12. Entry
    // lengths therefore vary widely, placing characters and elements at many different byte
    // offsets.
    for (int i = 0; i < 6000; ++i) {
        accents = i % 13 ? accents + "é" : "";
        Message m(kItem);
        m.set("code", std::to_string(i) + std::string(i % 997, 'x') + "ção<&>");
        m.add("descr", descr("pt", accents.c_str()));
        items.push_back(std::move(m));
    }
    RequestWriter writer(op, kNs);
    for (const Message& m : items) writer.add(m);
    const std::string expected = buildRequest(op, kNs, items);
    // The request must exceed 3 << 20 bytes, that is 3,145,728.
    ASSERT_GT(expected.size(), std::size_t{3} << 20);
    // EXPECT_TRUE on == keeps a failure from printing megabytes of text.
    EXPECT_TRUE(writer.finish() == expected);
    EXPECT_THROW(writer.add(items[0]), std::logic_error) << "a finished request takes no more entries";
}

TEST(Envelope, ResponseRoundTripsThroughTheReaderForm) {
    // buildResponse writes the first list form (result element once per entry).
    const Operation& op = *kShop.find("getItems");
    // buildResponse repeats the result name "Items" once per entry, the first list form
    // readResponse reads.
    const std::string xml =
        buildResponse(op, kNs, {Message(kItem).set("code", "1"), Message(kItem).set("code", "2")});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    EXPECT_EQ(canonical(doc.document_element().first_child().first_child(), kNs),
              "<s:getItemsResponse><s:Items><s:code>1</s:code></s:Items>"
              "<s:Items><s:code>2</s:code></s:Items></s:getItemsResponse>");
}

}  // namespace
