// Reading answers: status results, lists in the forms peers send, faults, and answers that
// cannot be read.
#include <gtest/gtest.h>

#include <chrono>

#include "soap/errors.h"
#include "soap/parser.h"
#include "soap/status.h"
#include "soap_fixtures.h"

using namespace vel::soap;
using namespace vel::soap::test;

namespace {

// An answer envelope around `body`, with the service namespace under prefix "a" and the
// default namespace left free for the cases that use it.
std::string envelope(const std::string& body) {
    // Wraps `body` verbatim in a SOAP 1.1 answer envelope. The prefixes "S", "a" and "xsi" are
    // declared on the Envelope, so any body can use them. Unprefixed elements stay in no namespace
    // unless the body declares its own default, as one list case does with urn:other.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:a=\"urn:test:shop\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<S:Body>" + body + "</S:Body></S:Envelope>";
}

// Reads `body` as kShop's answer to the named operation. The name must be one of kShop's
// operations, because the lookup result is dereferenced without a check.
Result read(const char* operation, const std::string& body) {
    return readResponse(kShop, *kShop.find(operation), envelope(body));
}

// In these cases acceptance follows mensagemErro. An absent, empty or self-closed element is
// accepted, while any content, even two spaces, refuses and is kept untrimmed. A missing status
// reads as "".
TEST(StatusAnswer, MensagemErroDecidesAcceptance) {
    struct Case {
        const char* returnContent;
        bool accepted;
        const char* mensagemErro;
        const char* status;
    };
    // Each row holds the content placed inside <return>, then the expected accepted(),
    // mensagemErro and status.
    const Case cases[] = {
        {"<idProcessamento>77</idProcessamento><status>Success</status>", true, "", "Success"},
        {"<mensagemErro></mensagemErro><status>Success</status>", true, "", "Success"},
        {"<mensagemErro/>", true, "", ""},
        {"<mensagemErro>  </mensagemErro>", false, "  ", ""},
        {"<idProcessamento>1</idProcessamento><mensagemErro>NCM inválida</mensagemErro>"
         "<status>Error</status>", false, "NCM inválida", "Error"},
        // Prefixed and namespaced elements, unknown extras and comments are read leniently.
        {"<a:mensagemErro>x &amp; <![CDATA[<y>]]></a:mensagemErro><a:extra>1</a:extra><!--c-->",
         false, "x & <y>", ""},
    };
    for (const auto& c : cases) {
        const std::string body = std::string("<a:processaInterfaceResponse><return>") +
                                 c.returnContent + "</return></a:processaInterfaceResponse>";
        const ProcessingStatus s = readStatus(read("processaInterface", body));
        // answered is true whenever <return> is present, even when it holds no mensagemErro at
        // all.
        EXPECT_TRUE(s.answered) << body;
        EXPECT_EQ(s.accepted(), c.accepted) << body;
        // In the last row, entity and CDATA text are joined in order, so "x &amp; " plus
        // "<![CDATA[<y>]]>" reads as "x & <y>"; the a:extra element and the comment do not disturb
        // the result.
        EXPECT_EQ(s.mensagemErro, c.mensagemErro) << body;
        EXPECT_EQ(s.status, c.status) << body;
    }
}

// Neither a missing <return> nor one marked xsi:nil yields a value, and readStatus then reports
// not answered. The second wrapper is unprefixed and in no namespace, yet it is still accepted.
TEST(StatusAnswer, AbsentReturnIsNoValue) {
    for (const char* body : {"<a:processaInterfaceAsyncResponse/>",
                             "<processaInterfaceAsyncResponse><return xsi:nil=\"true\"/>"
                             "</processaInterfaceAsyncResponse>"}) {
        Result r = read("processaInterfaceAsync", body);
        EXPECT_EQ(r.value(), nullptr) << body;
        EXPECT_FALSE(readStatus(r).answered) << body;
    }
}

// Collects each item's "code" text in item order. An item without a code contributes "", because
// text() gives "" for a missing element (see the bare item below).
std::vector<std::string> codes(const Result& r) {
    std::vector<std::string> out;
    for (const auto& m : r.items) out.push_back(m.text("code"));
    return out;
}

struct ListCase {
    const char* what;
    const char* operation;
    const char* response;  // content of the Body
    std::vector<std::string> codes;
};

// gtest prints a parameter with this when a case fails, so the description appears instead of raw
// bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

// getItems names its result "Items" and its entries "Item". getItem uses "Item" for both, so the
// reader must tell an Item wrapping Items apart from an Item that is itself an entry. An absent,
// empty, whitespace-only or nil result yields no items, never one empty item.
const ListCase kListCases[] = {
    {"result element repeated once per entry", "getItems",
     "<a:getItemsResponse><a:Items><a:code>1</a:code></a:Items>"
     "<a:Items><a:code>2</a:code></a:Items></a:getItemsResponse>",
     {"1", "2"}},
    {"item element repeated", "getItems",
     "<a:getItemsResponse><Item><code>1</code></Item><Item><code>2</code></Item>"
     "<Item><code>3</code></Item></a:getItemsResponse>",
     {"1", "2", "3"}},
    {"one result element wrapping the items", "getItems",
     "<a:getItemsResponse><a:Items><a:Item><a:code>1</a:code></a:Item>"
     "<a:Item><a:code>2</a:code></a:Item></a:Items></a:getItemsResponse>",
     {"1", "2"}},
    {"same result and item name: repeated", "getItem",
     "<getItemResponse xmlns=\"urn:other\"><Item><code>1</code></Item>"
     "<Item><code>2</code></Item></getItemResponse>",
     {"1", "2"}},
    {"same result and item name: wrapped", "getItem",
     "<a:getItemResponse><a:Item><a:Item><a:code>1</a:code></a:Item>"
     "<a:Item><a:code>2</a:code></a:Item></a:Item></a:getItemResponse>",
     {"1", "2"}},
    {"a single entry", "getItem",
     "<a:getItemResponse><a:Item><a:code>only</a:code></a:Item></a:getItemResponse>", {"only"}},
    {"no result element", "getItems", "<a:getItemsResponse/>", {}},
    {"empty result element", "getItems", "<a:getItemsResponse><a:Items/></a:getItemsResponse>",
     {}},
    {"empty wrapper", "getItems",
     "<a:getItemsResponse><a:Items>\n  </a:Items></a:getItemsResponse>", {}},
    {"nil result", "getItem",
     "<a:getItemResponse><a:Item xsi:nil=\"true\"/></a:getItemResponse>", {}},
    {"elements of other names are ignored", "getItems",
     "<a:getItemsResponse><a:Other><a:code>9</a:code></a:Other><a:Items><a:code>1</a:code>"
     "</a:Items></a:getItemsResponse>",
     {"1"}},
};

class ResultList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ResultList, ReadsEveryForm) {
    const ListCase& c = GetParam();
    EXPECT_EQ(codes(read(c.operation, c.response)), c.codes);
}

// Instances are named case0, case1 and so on by index, because the descriptions hold spaces that
// gtest names do not allow.
INSTANTIATE_TEST_SUITE_P(Forms, ResultList, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Two getItems entries: the first exercises every accessor, and the second holds only empty or
// missing fields.
TEST(ResultItems, ValuesNestedElementsAndMissingOnes) {
    Result r = read("getItems",
                    "<a:getItemsResponse>"
                    "<a:Items><a:code>full</a:code>"
                    "<a:descr><a:lang>pt</a:lang><a:text>um</a:text></a:descr>"
                    "<a:descr xsi:nil=\"true\"/><a:descr><a:lang>en</a:lang></a:descr>"
                    "<a:weight> 12.50 </a:weight><note>n</note>"
                    "<a:when>2026-01-31T14:05:00-03:00</a:when>"
                    "<a:parts><a:part><a:n>1</a:n><name>p1</name></a:part>"
                    "<a:part><a:n>2</a:n></a:part></a:parts>"
                    "<a:extra><a:text>e</a:text></a:extra></a:Items>"
                    "<a:Items><a:code>bare</a:code><a:weight/><a:when></a:when></a:Items>"
                    "</a:getItemsResponse>");
    ASSERT_EQ(r.items.size(), 2u);
    const Message& full = r.items[0];
    // " 12.50 " reads as 12.5 despite the surrounding spaces.
    EXPECT_EQ(full.decimal("weight"), 12.5);
    EXPECT_EQ(full.text("note"), "n");
    // The -03:00 offset is not part of the DateTime; the clock fields come back as written,
    // 14:05:00.
    EXPECT_EQ(full.dateTime("when"), (DateTime{2026, 1, 31, 14, 5, 0}));
    // There are three descr elements, but the xsi:nil one is skipped, so two remain; the second
    // has lang but no text.
    auto descrs = full.children("descr");
    ASSERT_EQ(descrs.size(), 2u);
    EXPECT_EQ(descrs[0]->text("text"), "um");
    EXPECT_EQ(descrs[1]->text("lang"), "en");
    // children() of a collection returns its part entries, not the single parts wrapper. The
    // unprefixed name element is still found.
    auto parts = full.children("parts");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->text("name"), "p1");
    EXPECT_EQ(parts[1]->decimal("n"), 2.0);
    ASSERT_NE(full.child("extra"), nullptr);
    EXPECT_EQ(full.child("extra")->text("text"), "e");

    const Message& bare = r.items[1];
    // Empty decimal and date-time elements read as nullopt instead of raising an error.
    EXPECT_EQ(bare.decimal("weight"), std::nullopt);
    EXPECT_EQ(bare.dateTime("when"), std::nullopt);
    EXPECT_EQ(bare.text("note"), "");
    EXPECT_TRUE(bare.children("descr").empty());
    EXPECT_TRUE(bare.children("parts").empty());
    EXPECT_EQ(bare.child("extra"), nullptr);
}

// atualiza declares no result, so an empty wrapper, and even an empty Body, give no items. For
// getItems an empty Body is an error instead.
TEST(OneWay, AnswerWithoutResult) {
    EXPECT_TRUE(read("atualiza", "<a:atualizaResponse/>").items.empty());
    EXPECT_TRUE(read("atualiza", "").items.empty());
}

// A Fault raises RemoteError. When detail holds an element of the service namespace, its message
// is used and declaredException() is true. A detail under another name is ignored in favour of
// faultstring. An empty faultstring falls back to "SOAP fault " plus the code.
TEST(Faults, RaiseRemoteErrorWithTheFaultText) {
    struct Case {
        const char* fault;
        const char* message;
        bool declared;
    };
    const Case cases[] = {
        {"<faultcode>S:Server</faultcode><faultstring>Produto inválido</faultstring>",
         "Produto inválido", false},
        {"<faultcode>S:Server</faultcode><faultstring>generic</faultstring>"
         "<detail><ns2:Exception xmlns:ns2=\"urn:test:shop\"><message>Ordem 12 não existe"
         "</message></ns2:Exception></detail>",
         "Ordem 12 não existe", true},
        {"<faultcode>S:Server</faultcode><faultstring>generic</faultstring>"
         "<detail><Other><message>not ours</message></Other></detail>",
         "generic", false},
        {"<faultcode>S:Client</faultcode><faultstring/>", "SOAP fault S:Client", false},
    };
    for (const auto& c : cases) {
        const std::string body = std::string("<S:Fault>") + c.fault + "</S:Fault>";
        // A call that returns, or that throws something other than RemoteError, fails that case
        // without stopping the loop.
        try {
            read("processaInterface", body);
            ADD_FAILURE() << "no error for " << body;
        } catch (const RemoteError& e) {
            EXPECT_STREQ(e.what(), c.message) << body;
            EXPECT_EQ(e.declaredException(), c.declared) << body;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a RemoteError: " << e.what();
        }
    }
}

// Every broken answer must raise a ResponseError whose message contains the given fragment and is
// shorter than 300 characters.
TEST(BadAnswers, GiveResponseErrorsThatSayWhatIsWrong) {
    const std::string ok = envelope(
        "<a:getItemsResponse><a:Items><a:code>1</a:code><a:weight>3</a:weight></a:Items>"
        "</a:getItemsResponse>");
    // Half of a valid answer is unclosed XML and so counts as not XML, while the HTML page parses
    // but is no envelope. The last value is 1000 nines plus an x, 1001 characters, and its message
    // carries it shortened with "...".
    const std::pair<std::string, const char*> cases[] = {
        {"", "empty"},
        {"Service Unavailable", "not XML"},
        {"<html><body><h1>502 Bad Gateway</h1></body></html>", "not a SOAP envelope"},
        {ok.substr(0, ok.size() / 2), "not XML"},  // cut off mid-way
        {"<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", "no Body"},
        {envelope(""), "body is empty"},
        {envelope("<a:processaInterfaceResponse/>"), "instead of <getItemsResponse>"},
        {envelope("<a:getItemsResponse><a:Items><a:weight>3,5</a:weight></a:Items>"
                  "</a:getItemsResponse>"),
         "weight of item holds \"3,5\", which is not a decimal"},
        {envelope("<a:getItemsResponse><a:Items><a:when>31/01/2026</a:when></a:Items>"
                  "</a:getItemsResponse>"),
         "when of item holds \"31/01/2026\", which is not a date-time"},
        {envelope("<a:getItemsResponse><a:Items><a:weight>" + std::string(1000, '9') + "x" +
                  "</a:weight></a:Items></a:getItemsResponse>"),
         "..."},  // the long text is shortened in the message
    };
    for (const auto& [xml, expected] : cases) {
        try {
            // readResponse is called directly because most of these inputs are not built with
            // envelope().
            readResponse(kShop, *kShop.find("getItems"), xml);
            ADD_FAILURE() << "no error for " << xml;
        } catch (const ResponseError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos)
                << e.what() << "\nfor " << xml.substr(0, 200);
            // The length cap holds even for the 1001-character value.
            EXPECT_LT(std::string(e.what()).size(), 300u);
        }
    }
}

// 50u << 20 is 52,428,800 characters. mensagemErro must come back whole, at exactly that size,
// within ten seconds.
TEST(BadAnswers, HugeTextIsReadWithoutTrouble) {
    // 50 MB in one text element: read in well under the time a caller waits.
    const std::string body = "<a:processaInterfaceResponse><return><mensagemErro>" +
                             std::string(50u << 20, 'x') +
                             "</mensagemErro></return></a:processaInterfaceResponse>";
    const auto start = std::chrono::steady_clock::now();
    const ProcessingStatus s = readStatus(read("processaInterface", body));
    EXPECT_EQ(s.mensagemErro.size(), 50u << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// findFault gives a value only for an envelope that holds S:Fault; empty text, an HTML page and a
// normal answer give none. what() is the faultstring, and faultCode() is the code as written, with
// its prefix.
TEST(BadAnswers, FindFaultOnlyInSoapFaults) {
    EXPECT_FALSE(findFault("").has_value());
    EXPECT_FALSE(findFault("<html>Internal Server Error</html>").has_value());
    EXPECT_FALSE(findFault(envelope("<a:getItemsResponse/>")).has_value());
    auto f = findFault(envelope("<S:Fault><faultcode>S:Server</faultcode>"
                                "<faultstring>boom</faultstring></S:Fault>"));
    ASSERT_TRUE(f.has_value());
    EXPECT_STREQ(f->what(), "boom");
    EXPECT_EQ(f->faultCode(), "S:Server");
}

}  // namespace
