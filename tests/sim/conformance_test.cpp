// Requests that break the binding or a contract, posted as raw XML, are refused with a SOAP
// fault that names the problem; conforming ones next to them are answered.
#include <gtest/gtest.h>

#include "sim_process.h"
#include "soap/parser.h"

using namespace vel::test;

namespace {

// Posts hand-built SOAP 1.1 envelopes straight to a simulator process over HTTP, without the
// project's client, and checks how each one is answered. Each Case row pairs a body and a content
// type with either nullptr, for a request that must be answered, or the start of the faultstring
// it must draw. The loop checks the HTTP status, the fault and the simulator's own record of the
// request, whose outcome, problem and stored XML must agree with the answer. Two further tests
// check that read operations with no data answer with an empty list, and that only a SOAPAction
// naming something is refused. The helpers envelope, product and queueFilter build the bodies, so
// each case spells out only the part it breaks.
const std::string kProductNs = "urn:veltrano:PrcProdutoWSImpl";
const std::string kQueueNs = "urn:veltrano:PrcOifExportWSImpl";

// A SOAP 1.1 request with the operation element `operation` (prefix ns1, bound to `ns`).
std::string envelope(const std::string& operation, const std::string& content,
                     const std::string& ns = kProductNs,
                     const std::string& soapNs = "http://schemas.xmlsoap.org/soap/envelope/") {
    // Plain concatenation with no escaping, so operation and content land in the body as given;
    // the xsi prefix is declared so cases can write xsi:nil, and passing another soapNs yields the
    // SOAP 1.2 envelope case. For example, envelope("processaTudo", product("")) puts
    // <ns1:processaTudo><ns1:pPrcProduto></ns1:pPrcProduto></ns1:processaTudo> inside soap:Body.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"" + soapNs +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns1=\"" + ns +
           "\"><soap:Body><ns1:" + operation + ">" + content + "</ns1:" + operation +
           "></soap:Body></soap:Envelope>";
}

// product("") still yields an empty but present parameter element; the missing-parameter case
// passes "" straight to envelope to leave the parameter out.
std::string product(const std::string& content) { return "<ns1:pPrcProduto>" + content + "</ns1:pPrcProduto>"; }
// Wraps the filter's children in filterZelOifExport under getZelOifExport, with ns1 bound to the
// queue namespace, so queue cases give only the elements they test.
std::string queueFilter(const std::string& content) {
    return envelope("getZelOifExport", "<ns1:filterZelOifExport>" + content + "</ns1:filterZelOifExport>",
                    kQueueNs);
}

// One row of the first test; only the JSON case overrides contentType, so every other row is
// posted as text/xml with a charset.
struct Case {
    const char* what;
    const char* service;
    std::string body;
    const char* fault;  // the faultstring starts with this; nullptr: the request conforms
    const char* contentType = "text/xml; charset=utf-8";
};

TEST(Conformance, RequestsBreakingTheContractAreRefusedWithAFaultNamingTheProblem) {
    const char* P = "PrcProdutoWSImpl";
    const char* Q = "PrcOifExportWSImpl";
    // Rows run in this order against one simulator. In the nested-entry case, pPrcProduto[2] names
    // the second parameter, so positions in a fault path count from one. The comment-split decimal
    // fails as "60,04", so text on both sides of a comment is read as one value. An empty
    // idTransacao, " 6004 " with spaces and a date-time with an offset all pass.
    const Case cases[] = {
        {"a conforming product", P,
         envelope("processaInterface", product("<ns1:PModelo>M</ns1:PModelo><ns1:PPartNumber>A</ns1:PPartNumber>")),
         nullptr},
        {"an unknown element", P,
         envelope("processaInterface", product("<ns1:PPartNumber>A</ns1:PPartNumber><ns1:PCorFavorita>azul</ns1:PCorFavorita>")),
         "unknown element PCorFavorita in prcProduto (at /processaInterface/pPrcProduto/PCorFavorita)"},
        {"elements out of table order", P,
         envelope("processaInterface", product("<ns1:PPartNumber>A</ns1:PPartNumber><ns1:PModelo>M</ns1:PModelo>")),
         "element PModelo of prcProduto out of order: after PPartNumber"},
        {"the operation element in another namespace", P,
         envelope("processaInterface", product(""), "urn:veltrano:Other"),
         "operation element processaInterface in namespace 'urn:veltrano:Other', expected namespace "
         "'urn:veltrano:PrcProdutoWSImpl'"},
        {"a qualified element without namespace", P,
         envelope("processaInterface", product("<PPartNumber>A</PPartNumber>")),
         "element PPartNumber of prcProduto in no namespace, expected namespace 'urn:veltrano:PrcProdutoWSImpl'"},
        {"a single element repeated", P,
         envelope("processaInterface", product("<ns1:PPartNumber>A</ns1:PPartNumber><ns1:PPartNumber>B</ns1:PPartNumber>")),
         "element PPartNumber of prcProduto repeated but not unbounded"},
        {"the single parameter repeated", P,
         envelope("processaInterface", product("") + product("")),
         "element pPrcProduto of processaInterface repeated but not unbounded"},
        {"the single parameter missing", P, envelope("processaInterface", ""),
         "element pPrcProduto of processaInterface is missing"},
        {"repeated descriptions and nil array entries", P,
         envelope("processaInterfaceAsync",
                  product("<ns1:PPartNumber>A</ns1:PPartNumber>"
                          "<ns1:PPrcDescricaoProduto><ns1:PCodIdioma>PT</ns1:PCodIdioma></ns1:PPrcDescricaoProduto>"
                          "<ns1:PPrcDescricaoProduto><ns1:PCodIdioma>EN</ns1:PCodIdioma></ns1:PPrcDescricaoProduto>") +
                      "<ns1:pPrcProduto xsi:nil=\"true\"/>" + product("")),
         nullptr},
        {"an unknown element inside a nested entry", P,
         envelope("processaInterfaceAsync",
                  product("") + product("<ns1:PPrcDescricaoProduto><ns1:PIdioma>PT</ns1:PIdioma></ns1:PPrcDescricaoProduto>")),
         "unknown element PIdioma in prcDescricaoProduto (at /processaInterfaceAsync/pPrcProduto[2]/"
         "PPrcDescricaoProduto/PIdioma)"},
        {"nil where the element is not nillable", P,
         envelope("processaInterface", product("<ns1:PPartNumber xsi:nil=\"true\"/>")),
         "element PPartNumber of prcProduto is nil but not nillable"},
        {"an operation the service does not have", P, envelope("processaTudo", product("")),
         "PrcProdutoWSImpl has no operation processaTudo"},
        {"a decimal with a comma", Q, queueFilter("<ns1:idEvento>60,04</ns1:idEvento>"),
         "element idEvento of filterZelOifExport holds \"60,04\", which is not a decimal number"},
        {"a date in local form", Q, queueFilter("<ns1:dataTransacaoInicial>31/01/2026</ns1:dataTransacaoInicial>"),
         "element dataTransacaoInicial of filterZelOifExport holds \"31/01/2026\", which is not a date-time"},
        {"empty decimal and a date-time with zone", Q,
         queueFilter("<ns1:idTransacao/><ns1:idEvento> 6004 </ns1:idEvento>"
                     "<ns1:dataTransacaoInicial>2026-01-31T00:00:00-03:00</ns1:dataTransacaoInicial>"),
         nullptr},
        {"a text element holding elements", Q, queueFilter("<ns1:pkVc201><ns1:x/></ns1:pkVc201>"),
         "element pkVc201 of filterZelOifExport holds a value, not element <ns1:x>"},
        // Text is refused wherever only elements may stand, before the first element as after it.
        {"text before the first element of a product", P,
         envelope("processaInterface", product("solto<ns1:PPartNumber>A</ns1:PPartNumber>")),
         "element pPrcProduto of processaInterface holds text \"solto\" where only elements may stand"},
        {"text after an element of a product", P,
         envelope("processaInterface", product("<ns1:PPartNumber>A</ns1:PPartNumber>solto")),
         "element pPrcProduto of processaInterface holds text \"solto\" where only elements may stand"},
        {"text in a description before its elements", P,
         envelope("processaInterfaceAsync",
                  product("<ns1:PPrcDescricaoProduto>solto<ns1:PCodIdioma>PT</ns1:PCodIdioma></ns1:PPrcDescricaoProduto>")),
         "element PPrcDescricaoProduto of prcProduto holds text \"solto\" where only elements may stand"},
        {"text at the start of the SOAP Body", P,
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>solto<a/></soap:Body></soap:Envelope>",
         "the SOAP Body holds text"},
        {"text at the start of the envelope", P,
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">solto<soap:Body><a/></soap:Body></soap:Envelope>",
         "the envelope holds text outside Header and Body"},
        {"a decimal split by a comment", Q, queueFilter("<ns1:idEvento>60<!-- x -->,04</ns1:idEvento>"),
         "element idEvento of filterZelOifExport holds \"60,04\", which is not a decimal number"},
        {"not XML", P, "<soap:Envelope><soap:Body>", "the request is not XML"},
        {"a SOAP 1.2 envelope", P,
         envelope("processaInterface", product(""), kProductNs, "http://www.w3.org/2003/05/soap-envelope"),
         "a SOAP 1.2 envelope; this service takes SOAP 1.1"},
        {"two operations in one body", P,
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><a/><b/></soap:Body></soap:Envelope>",
         "the SOAP Body holds more than one element: <a>, <b>"},
        {"a JSON content type", P, envelope("processaInterface", product("")),
         "Content-Type is \"application/json\"; SOAP 1.1 requests are text/xml", "application/json"},
    };

    // One simulator serves every case in turn, so lastRequest after each post is that post's
    // record.
    SimProcess sim;
    auto client = sim.httpClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same quoted empty SOAPAction goes with every post, so only the body and the content
        // type differ from row to row; the path is "/" followed by the service name.
        auto res = client->Post((std::string("/") + c.service).c_str(), {{"SOAPAction", "\"\""}},
                                c.body, c.contentType);
        // A false result means no HTTP answer came back at all; ASSERT stops the test rather than
        // dereferencing it.
        ASSERT_TRUE(res);
        // Read before the branch, because both answered and refused posts are checked against the
        // record.
        const auto record = sim.lastRequest();
        if (!c.fault) {
            EXPECT_EQ(res->status, 200) << res->body;
            EXPECT_FALSE(vel::soap::findFault(res->body).has_value()) << res->body;
            EXPECT_EQ(record["outcome"], "accept");
            continue;
        }
        // Refused requests must come back as HTTP 500 carrying a fault.
        EXPECT_EQ(res->status, 500);
        const auto fault = vel::soap::findFault(res->body);
        ASSERT_TRUE(fault.has_value()) << res->body;
        // rfind at position 0 equal to 0 means the faultstring starts with c.fault, so the
        // simulator may add text after the expected part.
        EXPECT_EQ(fault->faultString().rfind(c.fault, 0), 0u) << fault->faultString();
        // Only the row whose what is exactly "a SOAP 1.2 envelope" expects VersionMismatch;
        // renaming that row would make it expect soap:Client.
        EXPECT_EQ(fault->faultCode(), std::string(c.what) == "a SOAP 1.2 envelope"
                                          ? "soap:VersionMismatch" : "soap:Client");
        EXPECT_EQ(record["outcome"], "refused");
        // The record's problem must be the whole faultstring, not only the prefix the row gives.
        EXPECT_EQ(record["problem"], fault->faultString());
        // The stored XML must match the posted bytes exactly, even for the body that is not XML.
        EXPECT_EQ(sim.requestXml(record["seq"]), c.body) << "refused requests are recorded too";
    }
}

// A read operation whose data table is empty still answers 200 with its response element and
// nothing inside it.
TEST(Conformance, TheEmptyListsOfReadOperationsWithoutTablesAreValidAnswers) {
    SimProcess sim;
    auto client = sim.httpClient();
    const struct {
        const char* service;
        std::string body;
        const char* response;
    } cases[] = {
        {"PrcProdutoWSImpl",
         envelope("getZelProduto", "<ns1:filterPrcProduto><ns1:PPartNumber>A</ns1:PPartNumber></ns1:filterPrcProduto>"),
         "getZelProdutoResponse"},
        {"PrcEsOrdemWSImpl",
         envelope("getEsOrdemHeader", "<ns1:filterEsOrdemHeader><ns1:piNumOrdem>OV-1</ns1:piNumOrdem></ns1:filterEsOrdemHeader>",
                  "urn:veltrano:PrcEsOrdemWSImpl"),
         "getEsOrdemHeaderResponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        auto res = client->Post((std::string("/") + c.service).c_str(), {{"SOAPAction", "\"\""}}, c.body,
                                "text/xml; charset=utf-8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(res->body.c_str()));
        // document_element is the Envelope, its first child the Body, and that node's first child
        // the operation's response element.
        pugi::xml_node op = doc.document_element().first_child().first_child();
        // localName drops the prefix, so the check holds whatever prefix the answer uses.
        EXPECT_EQ(vel::soap::localName(op.name()), c.response);
        // No first child means the list has no entries and no text.
        EXPECT_FALSE(op.first_child()) << "no entries";
    }
}

// The action is empty in these services; an empty header is all one with none on the wire
// (HTTP servers drop empty header values), so only an action naming something is refused.
TEST(Conformance, TheSoapActionMustBeEmpty) {
    SimProcess sim;
    auto client = sim.httpClient();
    const std::string body = envelope("processaInterface", product(""));
    // Sent with no header, with a named action, with an empty value and with a quoted empty value;
    // only the named action must be refused.
    const struct {
        vel::test::Headers headers;
        const char* fault;
    } cases[] = {
        {{}, nullptr},
        {{{"SOAPAction", "\"urn:processaInterface\""}}, "SOAPAction is \"urn:processaInterface\"; these services take an empty action"},
        {{{"SOAPAction", ""}}, nullptr},
        {{{"SOAPAction", "\"\""}}, nullptr},
    };
    for (const auto& c : cases) {
        // Posted as text/xml without a charset, which must still be taken.
        auto res = client->Post("/PrcProdutoWSImpl", c.headers, body, "text/xml");
        ASSERT_TRUE(res);
        const auto fault = vel::soap::findFault(res->body);
        if (!c.fault) {
            EXPECT_EQ(res->status, 200);
            EXPECT_FALSE(fault.has_value());
            continue;
        }
        ASSERT_TRUE(fault.has_value()) << c.fault;
        // Unlike the first test, the faultstring must match in full here.
        EXPECT_EQ(fault->faultString(), c.fault);
    }
}

}  // namespace
