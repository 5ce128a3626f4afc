// Round trips through the real veltrano-sim over HTTP with the project's SOAP client: for each
// of the thirteen services one request, recorded byte for byte as sent, and its answer read
// back; then how the read services select their documents by the filter's elements.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "sim_messages.h"
#include "sim_process.h"
#include "soap/status.h"
#include "soap/errors.h"
#include "soap/service.h"

using namespace vel::soap;
using namespace vel::sim::test;
using namespace vel::test;

namespace {

// statusProcessamento as the flows read it (the invoice and process services' variant has
// no idProcessamento, which readStatus must cope with).
struct Status {
    // Only the two fields every check compares; the status is empty when the answer had no return
    // element.
    std::string mensagemErro, status;
};
// Without a value, readStatus is never reached and the marker text goes into mensagemErro, so the
// empty-text check fails with a readable message.
Status statusOf(const Result& r) {
    if (!r.value()) return {"<no return element>", ""};
    const ProcessingStatus s = readStatus(r);
    return {s.mensagemErro, s.status};
}

// One call: request builds the parameters anew on each run, and check asserts on the decoded
// answer.
struct Exchange {
    std::string service, operation;
    std::function<std::vector<Message>()> request;
    std::function<void(const Result&)> check;
};

// A sending service answers with the status text the scenario gives for it.
std::function<void(const Result&)> acceptedAs(const std::string& service) {
    // service is captured by value because the returned function is called long after acceptedAs
    // returns. For PrcCondPagtoWSImpl the status must be "Recebido PrcCondPagtoWSImpl".
    return [service](const Result& r) {
        // The sending services answer with exactly one status element; ASSERT leaves only this
        // lambda.
        ASSERT_EQ(r.items.size(), 1u);
        const Status s = statusOf(r);
        EXPECT_EQ(s.mensagemErro, "");
        EXPECT_EQ(s.status, "Recebido " + service);
    };
}

// Thirteen cases, one per service: eight sending calls first, then five reads whose expected
// values come from the scenario the test loads.
std::vector<Exchange> exchanges() {
    const char* P = "PrcProdutoWSImpl";
    std::vector<Exchange> x;

    x.push_back({P, "processaInterfaceAsync",
                 [=] {
                     Message a = message(P, "prcProduto");
                     a.set("PPartNumber", "P-001").set("PNcm", "84713012").set("pSLocField1", "");
                     // Two language children, each with "<", ">" and "&", which XML must escape,
                     // so the recording must still equal the escaped bytes sent.
                     for (const char* lang : {"PT", "EN"})
                         a.add("PPrcDescricaoProduto", type(contract(P), "prcDescricaoProduto"))
                             .set("PCodIdioma", lang)
                             .set("PDescricaoResumida", std::string("Notebook <") + lang + "> & cia");
                     Message b = message(P, "prcProduto");
                     b.set("PPartNumber", "P-002");
                     // A nil entry sits between two real products, so the array serialization
                     // covers a nil item in the middle.
                     return std::vector<Message>{a, Message::nil(a.type()), b};
                 },
                 [](const Result& r) {
                     acceptedAs("PrcProdutoWSImpl")(r);
                     // The scenario gives "P-1" as this service's idProcessamento.
                     EXPECT_EQ(r.value()->text("idProcessamento"), "P-1");
                 }});

    const char* C = "PrcCondPagtoWSImpl";
    x.push_back({C, "processaInterfaceAsync",
                 [=] {
                     Message m = message(C, "prcCondPagto");
                     m.set("piCodCondPagto", "30DD");
                     m.add("PPrcCondPagtoDia", type(contract(C), "prcCondPagtoDia")).set("piQtdeDiasPagto", "30");
                     m.add("PPrcCondPagtoIdioma", type(contract(C), "prcCondPagtoIdioma"))
                         .set("piCodIdioma", "EN")
                         .set("piTraducaoCondPagto", "30 days");
                     return std::vector<Message>{m};
                 },
                 acceptedAs(C)});

    const char* R = "PrcParceiroWSImpl";
    x.push_back({R, "processaInterface",
                 [=] {
                     Message m = message(R, "prcParceiro");
                     m.set("PNotificar", "S");
                     m.add("PPrcParceiroOrganizacao", type(contract(R), "prcParceiroOrganizacao"))
                         .set("PCodOrganizacao", "10")
                         .set("PCodParceiro", "CLI-1");
                     return std::vector<Message>{m};
                 },
                 acceptedAs(R)});

    const char* O = "PrcEsOrdemWSImpl";
    x.push_back({O, "processaInterfaceAsync",
                 [=] {
                     Message m = message(O, "prcOrdemHeader");
                     m.set("piNumOrdem", "OV-1");
                     // add returns the new child, so the item can be filled and given its own
                     // nested description.
                     Message& item = m.add("prcOrdemItem", type(contract(O), "prcOrdemItem"));
                     item.set("piSeqItemOrdem", "1");
                     item.add("prcOrdemItemDescricao", type(contract(O), "prcOrdemItemDescricao"))
                         .set("piDescricao", "Peça")
                         .set("piCodIdioma", "PT");
                     // A nil item follows the filled one in the same repeated element.
                     m.addNil("prcOrdemItem");
                     return std::vector<Message>{m};
                 },
                 acceptedAs(O)});

    const char* S = "PrcEsProcessoWSImpl";
    x.push_back({S, "processaInterface",
                 [=] {
                     Message m = message(S, "prcProcessoHeader");
                     m.set("piNumCartaCredito", "LC-7");
                     m.add("prcProcessoItem", type(contract(S), "prcProcessoItem")).set("piCodAreaNeg", "EXP");
                     return std::vector<Message>{m};
                 },
                 acceptedAs(S)});

    const char* I = "PrcEsInvoiceWSImpl";
    x.push_back({I, "processaInterface",
                 [=] {
                     Message m = message(I, "prcInvoiceHeader");
                     m.set("piNumInvoice", "INV-1").set("piPesoBrutoInvoice", "10.5");
                     m.add("prcInvoiceItem", type(contract(I), "prcInvoiceItem")).set("piNumInvoice", "INV-1");
                     return std::vector<Message>{m};
                 },
                 acceptedAs(I)});

    const char* E = "PrcEsEmbalagemWSImpl";
    x.push_back({E, "processaInterfaceAsync",
                 [=] {
                     Message m = message(E, "prcEmbalagemHeader");
                     m.set("piCodEmb", "CX-1");
                     // The second add is called on the doc item, so piIdLote lands on the lot two
                     // levels below the header.
                     m.add("prcEmbalagemDocItem", type(contract(E), "prcEmbalagemDocItem"))
                         .set("piCodEmb", "CX-1")
                         .add("prcEmbalagemDocItemLote", type(contract(E), "prcEmbalagemDocItemLote"))
                         .set("piIdLote", "L-9");
                     return std::vector<Message>{m};
                 },
                 acceptedAs(E)});

    const char* N = "PrcEsNotaFiscalWSImpl";
    x.push_back({N, "processaInterface",
                 [=] {
                     Message m = message(N, "prcNotaFiscalHeader");
                     m.add("prcNotaFiscalItem", type(contract(N), "prcNotaFiscalItem")).set("piNumInvoice", "INV-1");
                     m.set("piNumNf", "1001");
                     return std::vector<Message>{m};
                 },
                 acceptedAs(N)});

    const char* Q = "PrcOifExportWSImpl";
    x.push_back({Q, "getZelOifExport",
                 [=] {
                     Message f = message(Q, "filterZelOifExport");
                     // idEvento is set from a number, status from text, and idTransacao is sent as
                     // an empty element.
                     f.setDecimal("idEvento", 6004.0).setDecimal("status", "1").setEmpty("idTransacao");
                     return std::vector<Message>{f};
                 },
                 [](const Result& r) {
                     ASSERT_EQ(r.items.size(), 2u);
                     EXPECT_EQ(r.items[0].decimal("idTransacao"), 101.0);
                     EXPECT_EQ(r.items[0].decimal("tipoTransacao"), 1.0);
                     EXPECT_EQ(r.items[0].text("pkVc201"), "S-100");
                     EXPECT_EQ(r.items[0].dateTime("dataTransacao"), (DateTime{2026, 1, 10, 8, 0, 0}));
                     EXPECT_EQ(r.items[1].decimal("idTransacao"), 102.0);
                     // The second transaction has no date in the answer, and it reads back as no
                     // value rather than as an error.
                     EXPECT_EQ(r.items[1].dateTime("dataTransacao"), std::nullopt);
                 }});

    const char* F = "PrcEsSenfWSImpl";
    x.push_back({F, "getEsSenf",
                 [=] {
                     Message f = message(F, "filterEsSenfHeader");
                     f.set("numSenf", "S-100").set("codSistema", "ERP");
                     return std::vector<Message>{f};
                 },
                 [](const Result& r) {
                     ASSERT_EQ(r.items.size(), 1u);
                     const Message& h = r.items[0];
                     EXPECT_EQ(h.text("numProcesso"), "PR-1");
                     EXPECT_EQ(h.decimal("taxaMoedaConversaoSenf"), 5.1234);
                     // Read as text, the amount keeps its trailing zero, which a decimal read
                     // would lose.
                     EXPECT_EQ(h.text("valorTotalLe"), "1500.50");
                     // A date with no time compares equal to midnight of that day.
                     EXPECT_EQ(h.dateTime("dataEmissaoSenf"), (DateTime{2026, 1, 10}));
                     const auto items = h.children("esSenfItemCollection");
                     ASSERT_EQ(items.size(), 2u);
                     EXPECT_EQ(items[0]->text("partNumber"), "P-001");
                     EXPECT_EQ(items[1]->decimal("seqItemSenf"), 2.0);
                     const auto costs = h.children("esSenfDespesaCollection");
                     ASSERT_EQ(costs.size(), 1u);
                     EXPECT_EQ(costs[0]->decimal("valorDespesaReal"), 120.0);
                 }});

    const char* L = "PrcEsLivrosFiscaisWSImpl";
    x.push_back({L, "getLivrosFiscais",
                 [=] {
                     Message f = message(L, "filterEsLivrosFiscais");
                     f.set("numNf", "1001").set("serieNf", "1");
                     return std::vector<Message>{f};
                 },
                 [](const Result& r) {
                     ASSERT_EQ(r.items.size(), 1u);
                     EXPECT_EQ(r.items[0].text("numDocumento"), "DUE-77");
                     EXPECT_EQ(r.items[0].dateTime("dataAverbacao"), (DateTime{2026, 1, 20, 10, 30, 0}));
                     EXPECT_EQ(r.items[0].text("numConhecimento"), "BL-9");
                     EXPECT_EQ(r.items[0].decimal("pesoBruto"), 1200.5);
                     EXPECT_EQ(r.items[0].text("codOrganizacao"), "") << "left out, read as empty";
                 }});

    const char* D = "PrcEsDespesaWSImpl";
    x.push_back({D, "getDespesas",
                 [=] {
                     Message f = message(D, "filterEsAdiantDespesasAll");
                     f.setDecimal("numAdiantamento", 501.0).set("codSistema", "ERP");
                     return std::vector<Message>{f};
                 },
                 [](const Result& r) {
                     ASSERT_EQ(r.items.size(), 1u);
                     const Message& d = r.items[0];
                     EXPECT_EQ(d.decimal("idSp"), 9001.0);
                     EXPECT_EQ(d.text("codMoeda"), "USD");
                     EXPECT_EQ(d.decimal("valorPagar"), 250.75);
                     const auto lines = d.children("esAdiantDespesasDetalhesCollection");
                     ASSERT_EQ(lines.size(), 2u);
                     EXPECT_EQ(lines[0]->text("codDespesa"), "ARMAZ");
                     EXPECT_EQ(lines[0]->decimal("valorReal"), 200.0);
                     EXPECT_EQ(lines[1]->decimal("valorReal"), 50.75);
                 }});

    const char* K = "PrcCeContabilizacaoWSImpl";
    x.push_back({K, "getContabilizacao",
                 [=] {
                     Message f = message(K, "filterCeCtbHeader");
                     f.setDecimal("idLancamento", 7001.0).set("codSistema", "ERP");
                     return std::vector<Message>{f};
                 },
                 [](const Result& r) {
                     ASSERT_EQ(r.items.size(), 1u);
                     const Message& h = r.items[0];
                     EXPECT_EQ(h.text("referencia1"), "OP-55");
                     EXPECT_EQ(h.decimal("taxaConversao"), 5.0012);
                     EXPECT_EQ(h.text("flex7"), "");
                     const auto items = h.children("ceCtbItemCollection");
                     ASSERT_EQ(items.size(), 2u);
                     EXPECT_EQ(items[1]->text("chaveLancamento"), "CR");
                     EXPECT_EQ(items[1]->decimal("valorMe"), 1000.0);
                     EXPECT_EQ(items[1]->text("flex2"), "OV-9");
                 }});
    return x;
}

TEST(RoundTrip, EachServiceRecordsTheRequestAsSentAndItsAnswerIsReadBack) {
    // One simulator serves every case, so its log grows by one record per call; lastRequest is
    // then this call's record.
    SimProcess sim(SimOptions{.scenario = fixture("round_trip.json")});
    const auto cases = exchanges();
    std::set<std::string> services;
    for (const auto& x : cases) {
        SCOPED_TRACE(x.service + "." + x.operation);
        services.insert(x.service);
        // A fresh caller per case, since the hook captures this iteration's sent by reference.
        HttpCaller caller("HttpRIO");
        // The password holds a colon; Basic authentication splits user from password at the first
        // colon, so the recorded user must stay "veltrano".
        caller.setCredentials("veltrano", "s3cr:et");
        std::string sent;
        caller.setBeforeExecute([&](std::string_view, const std::string& xml) { sent = xml; });
        Service service = bindService(contract(x.service), sim.url(x.service), caller, Settings{});
        // The same parameters are used for the call and for rebuilding the envelope on the next
        // check.
        const std::vector<Message> params = x.request();

        const Result result = service.call(x.operation, params);
        x.check(result);

        // The envelope built again from these parameters must equal what the hook captured before
        // sending.
        ASSERT_EQ(sent, service.request(x.operation, params));
        const auto record = sim.lastRequest();
        EXPECT_EQ(record["service"], x.service);
        EXPECT_EQ(record["operation"], x.operation);
        EXPECT_EQ(record["outcome"], "accept");
        EXPECT_EQ(record["user"], "veltrano");
        // The simulator's byte count must match the size of the body sent.
        EXPECT_EQ(record["bytes"], sent.size());
        EXPECT_EQ(sim.requestXml(record["seq"]), sent) << "recorded byte for byte";
    }
    // bindService took each name through contract(), which throws for an unknown one, so an equal
    // count means every contract has a case.
    EXPECT_EQ(services.size(), vel::contracts::allContracts().size());
    // One record per call: the client made no retries or extra requests.
    EXPECT_EQ(sim.requestList().size(), cases.size());
}

TEST(RoundTrip, ReadServicesSelectDocumentsByTheFilterElementsTheDocumentsShare) {
    // A read call with its filter as element and text pairs; the key element is listed from each
    // answer item in order.
    struct Selection {
        const char* service;
        const char* operation;
        const char* filterType;
        std::vector<std::pair<const char*, std::string>> filter;
        const char* key;  // element of the answer listed in `expected`
        std::vector<std::string> expected;
    };
    // An empty expected list means no document matches; "9201.00" must match the document numbered
    // 9201; an empty tipoSp must not narrow the selection.
    const Selection cases[] = {
        {"PrcEsSenfWSImpl", "getEsSenf", "filterEsSenfHeader", {{"numSenf", "S-200"}}, "numSenf", {"S-200"}},
        {"PrcEsSenfWSImpl", "getEsSenf", "filterEsSenfHeader", {{"numSenf", "S-999"}}, "numSenf", {}},
        {"PrcEsSenfWSImpl", "getEsSenf", "filterEsSenfHeader",
         {{"numProcesso", "PR-1"}, {"numInvoice", "INV-1"}}, "numSenf", {"S-100"}},
        // codSistema names the asking system: the documents have no such element.
        {"PrcEsSenfWSImpl", "getEsSenf", "filterEsSenfHeader", {{"codSistema", "ERP"}}, "numSenf",
         {"S-100", "S-200"}},
        {"PrcEsLivrosFiscaisWSImpl", "getLivrosFiscais", "filterEsLivrosFiscais",
         {{"numNf", "1001"}}, "numDocumento", {"DUE-77", "DUE-78"}},
        {"PrcEsLivrosFiscaisWSImpl", "getLivrosFiscais", "filterEsLivrosFiscais",
         {{"numNf", "1001"}, {"serieNf", "2"}}, "numDocumento", {"DUE-78"}},
        {"PrcEsLivrosFiscaisWSImpl", "getLivrosFiscais", "filterEsLivrosFiscais",
         {{"dataNfMin", "2026-02-01T00:00:00"}, {"dataNfMax", "2026-03-05T00:00:00"}}, "numDocumento",
         {"DUE-78", "DUE-79"}},
        {"PrcEsDespesaWSImpl", "getPagamento", "filterEsAdiantDespesas", {{"idSp", "9102"}}, "idSp", {"9102"}},
        {"PrcEsDespesaWSImpl", "getPrestacaoContas", "filterEsAdiantDespesas", {{"idSp", "9201.00"}},
         "concluido", {"S"}},
        {"PrcEsDespesaWSImpl", "getAdiantamentoDespesa", "filterEsAdiantDespesas",
         {{"numAdiantamento", "802"}}, "idSp", {"9302"}},
        {"PrcEsDespesaWSImpl", "getDespesas", "filterEsAdiantDespesasAll",
         {{"numAdiantamento", "502"}, {"tipoSp", ""}}, "idSp", {"9002"}},
        {"PrcCeContabilizacaoWSImpl", "getContabilizacao", "filterCeCtbHeader",
         {{"idLancamento", "7002"}, {"codSistema", "ERP"}}, "empresa", {"20"}},
        {"PrcOifExportWSImpl", "getZelOifExport", "filterZelOifExport",
         {{"idEvento", "6045"}, {"status", "1"}}, "idTransacao", {"103"}},
        {"PrcOifExportWSImpl", "getZelOifExport", "filterZelOifExport",
         {{"dataTransacaoInicial", "2026-01-01T00:00:00"}, {"dataTransacaoFinal", "2026-01-31T00:00:00"}},
         "idTransacao", {"101"}},
    };
    // A single caller serves every case here, since no hook ties it to one iteration.
    SimProcess sim(SimOptions{.scenario = fixture("round_trip.json")});
    HttpCaller caller("HTTPRIOAux");
    caller.setCredentials("veltrano", "s3cr:et");
    for (const auto& c : cases) {
        // The trace names the call and its filter, as in "getEsSenf numProcesso=PR-1
        // numInvoice=INV-1".
        std::string what = std::string(c.operation);
        for (const auto& [element, value] : c.filter) what += " " + std::string(element) + "=" + value;
        SCOPED_TRACE(what);
        Message filter = message(c.service, c.filterType);
        // assign picks the setter by the element's kind, so the same text becomes a decimal, a
        // date-time or plain text, and "" becomes an empty element.
        for (const auto& [element, value] : c.filter) assign(filter, element, value);
        Service service = bindService(contract(c.service), sim.url(c.service), caller, Settings{});
        // texts keeps the order of the answer, so each expected list also fixes the order of the
        // documents.
        EXPECT_EQ(texts(service.call(c.operation, filter), c.key), c.expected);
    }
}

}  // namespace
