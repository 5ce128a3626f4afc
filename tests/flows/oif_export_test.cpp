// The export-queue dispatcher end to end: TSMVeltrano on the embedded demo ERP reads the
// queue of veltrano-sim, runs the event's flow per entry and acknowledges each entry. The
// tests look at the queue the simulator keeps, the requests it recorded and the log rows.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "flows/method_table.h"
#include "core/tsm_veltrano.h"
#include "flow_fixture.h"
#include "sim_process.h"
#include "test_support.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using vel::core::TSMVeltrano;
using vel::test::SimProcess;
using vel::test::simScenario;
using Rows = std::vector<std::string>;

namespace {

// Shorthand for vel::test::queueEntry: transaction id, event number and key. Each test passes as
// the key the document number of the provision or payment meant for that entry, so entry(2001,
// 6065, 3001) goes with provision(3001, ...).
json entry(long id, int event, double pk) { return vel::test::queueEntry(id, event, pk); }

// An expense request of document `doc` on the demo invoice, one line per account.
json provision(long doc, long idSp, std::vector<std::string> accounts) {
    json lines = json::array();
    // Lines are numbered 1, 2, ... in account order, and each carries 100.5. Two provisions on the
    // same invoice and account therefore add up, for example 100.5 + 100.5 = 201 in the
    // lost-acknowledgement test.
    int seq = 1;
    for (const auto& a : accounts)
        lines.push_back({{"seqAdiantamento", seq++}, {"atribFlexVcString1", a}, {"atribFlexVcString2", "4501"},
                         {"valorPrevisto", "100.5"}});
    // Every provision falls on the invoice INV-2026-0077. A test that needs an invoice the ERP
    // lacks overrides numDocumento afterwards.
    return {{"idSp", idSp}, {"numAdiantamento", doc}, {"codArea", "3"}, {"numDocumento", "INV-2026-0077"},
            {"dtEmissao", "2026-12-01T10:30:00"}, {"dataVencimento", "2026-12-20T00:00:00"},
            {"esAdiantDespesasDetalhesCollection", lines}};
}

// A bill payment of request `idSp` with three lines on the demo accounts.
json payment(long idSp) {
    json lines = json::array();
    // Two lines are on 31105 and one on 31106, each paying 10, which matches the header's
    // valorPagar of 30. The payment's numDocumento is idSp as text, and that number later shows up
    // as NUMERO_TITULO.
    for (const char* a : {"31105", "31106", "31105"})
        lines.push_back({{"seqAdiantamento", 1}, {"numDocumento", "INV-2026-0077"}, {"atribFlexVcString1", a},
                         {"valorPagar", "10"}});
    return {{"idSp", idSp}, {"codMoeda", "REAL"}, {"dataSp", "2026-12-05T00:00:00"}, {"codTipoPagto", 1},
            {"credor", "5002"}, {"numDocumento", std::to_string(idSp)}, {"codArea", "3"},
            {"dtEmissao", "2026-12-01T00:00:00"}, {"dataVencimento", "2026-12-20T00:00:00"}, {"valorPagar", "30"},
            {"sAtribFlexVcString1", "4501"}, {"esAdiantDespesasDetalhesCollection", lines}};
}

// The children (local name = text) of the first element named `param` in a recorded request.
std::vector<std::string> paramFields(const std::string& xml, const std::string& param) {
    pugi::xml_document doc;
    // A recording that does not parse fails the test but still reaches the return, giving an empty
    // field list.
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    // Strips any namespace prefix, so that "ns2:status" compares as "status".
    auto local = [](const char* n) {
        std::string s = n;
        auto p = s.find(':');
        return p == std::string::npos ? s : s.substr(p + 1);
    };
    std::vector<std::string> out;
    for (auto n : doc.select_nodes("//*")) {
        if (local(n.node().name()) != param) continue;
        // Only element children count, and an element without text gives "name=". For example, the
        // empty idTransacao of a normal run comes out as "idTransacao=".
        for (auto c : n.node().children())
            if (c.type() == pugi::node_element) out.push_back(local(c.name()) + "=" + c.text().get());
        break;
    }
    return out;
}

// start, q, acks, recordedXml, module_, erp_ and sim_ come from FlowTest.
class OifExport : public vel::test::FlowTest {
protected:
    Rows log() {
        // Columns come back joined with '|' and nulls appear as <null>, as the expected rows show.
        // NVL turns a missing CHAVE into -1, and ordering by the log id keeps insertion order.
        return q("SELECT ID_INTEGRACAO_RECURSO, IDENTIFICADOR, NVL(CHAVE, -1), SITUACAO, MENSAGEM_RETORNO, INFORMACOES "
                 "FROM ARVEN_MAT.INTEGRACAO_LOG ORDER BY ID_INTEGRACAO_LOG");
    }
    // Looks up the status the simulator currently holds for an entry. An entry no longer in the
    // queue gives "<absent>", which fails the comparison instead of throwing.
    std::string status(const std::string& id) {
        const json state = queueState();
        for (const auto& e : state["entries"])
            if (e["idTransacao"] == id) return e["status"];
        return "<absent>";
    }
};

// The queue-level row a run writes once it reads entries: resource 109, key 109, no situation or
// message, and the event in INFORMACOES.
const std::string kQueueRow = "109|WSDL - Fila Integração|109|<null>|<null>|Id. Evento: 6065";

// The only entry is of event 5054 while updateDespesas filters on 6065, so the read returns
// nothing. The run still answers success, with one read, no acknowledgement and not even the queue
// row.
TEST_F(OifExport, AnEmptyQueueIsReadWithTheFourFilterElementsAndLeavesNoTrace) {
    start(simScenario({entry(1, 5054, 1)}));
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoSucesso);
    auto reads = recordedXml("getZelOifExport");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(paramFields(reads[0], "filterZelOifExport"),
              (Rows{"idTransacao=", "idEvento=6065", "dataTransacaoInicial=0001-01-01T00:00:00", "status=1"}));
    EXPECT_TRUE(acks().empty());
    EXPECT_TRUE(log().empty());
}

TEST_F(OifExport, EachEntryIsAcknowledgedByItsOwnOutcomeOnly) {
    // 2001 fails (account 39999 is not in the ERP), 2002 is integrated, 2003 waits for an
    // invoice the ERP does not have yet.
    json waiting = provision(3003, 9003, {"31105"});
    // Moves 2003 to an invoice the ERP lacks, so its flow neither books nor fails and acknowledges
    // status 1.
    waiting["numDocumento"] = "INV-2026-0099";
    start(simScenario({entry(2001, 6065, 3001), entry(2002, 6065, 3002), entry(2003, 6065, 3003)},
                   {{"getDespesas", {provision(3001, 9001, {"31105", "39999"}), provision(3002, 9002, {"31106"}), waiting}}}));
    // One failed entry is enough to make the whole answer failure, even though 2002 was
    // integrated.
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoFalha) << "entry 2001 failed";

    const std::string reason = "Problemas no XML! Conta Contábil não foi informada na tag <atribFlexVcString1> do item.";
    // Only the failure acknowledgement carries the reason (pkVc209) and the document text
    // (pkVc210). The waiting entry writes no log row of its own.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "2001"}, {"status", "4"}, {"pkVc209", reason}, {"pkVc210", "Nº Despesa: 1"}},
                            {{"idTransacao", "2002"}, {"status", "2"}},
                            {{"idTransacao", "2003"}, {"status", "1"}}}));
    EXPECT_EQ(status("2001"), "4");
    EXPECT_EQ(status("2002"), "2");
    EXPECT_EQ(status("2003"), "1");
    // The queue-level row carries the read's XML; each document logs its own row.
    EXPECT_EQ(log(), (Rows{kQueueRow,
                           "112|WSDL - Provisão de Despesas|2001|Falha na Execução|Falha ao Gravar Informações da Previsão "
                           "Despesas. " + reason + " Verifique!|Nº Despesa: 1",
                           "112|WSDL - Provisão de Despesas|2002|Executado|<null>|Nº Despesa: 1"}));
    // Exactly one row of resource 109 keeps both the read request and its response and is marked
    // resolved.
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 109 AND JSON_ENVIO LIKE "
                "'%getZelOifExport%' AND JSON_RETORNO LIKE '%ZelOifExport%' AND RESOLVE_INTEGRACAO = 1"),
              Rows{"1"});
    // Only 9002 is booked: 2001 failed and 2003 is still waiting.
    EXPECT_EQ(q("SELECT ID_LANCAMENTO_KOVA FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO"), Rows{"9002"});
}

// The argument is a log id. Row 500 has key 2001, so the filter asks for transaction 2001 in
// status 4. An unknown id still reads, with idTransacao=0, and a non-numeric id ("50O" ends in the
// letter O) makes no read at all.
TEST_F(OifExport, AReprocessingRunReadsTheFailedEntryOfTheLogRowOnly) {
    start(simScenario({entry(2001, 6065, 3001)}));
    // Seeds the failed provision row whose key a reprocessing run resolves to a transaction id.
    module_->Log({.id = 500,
                  .resource = 112,
                  .timestamp = "2026-12-01 08:00:00",
                  .identify = "WSDL - Provisão de Despesas",
                  .key = 2001,
                  .situation = "Falha na Execução",
                  .message = "x"});
    struct Case {
        std::string idTransacao;
        Rows filter;  // empty: no read at all
        std::string_view answer;
    };
    const std::vector<Case> cases = {
        {"500", {"idTransacao=2001", "idEvento=6065", "dataTransacaoInicial=0001-01-01T00:00:00", "status=4"}, kTextoSucesso},
        {"424242", {"idTransacao=0", "idEvento=6065", "dataTransacaoInicial=0001-01-01T00:00:00", "status=4"}, kTextoSucesso},
        {"50O", {}, kTextoFalha},
    };
    // Counts the reads made so far, so that the non-numeric case can show it added none.
    size_t reads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("AIdTransacao \"" + c.idTransacao + "\"");
        // Row 500 must survive every case. The rows of earlier cases go, so each case's counts
        // start from that row alone.
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_LOG <> 500");
        EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {c.idTransacao}), c.answer);
        auto recorded = recordedXml("getZelOifExport");
        if (c.filter.empty()) {
            EXPECT_EQ(recorded.size(), reads);
            EXPECT_EQ(q("SELECT MENSAGEM_RETORNO, INFORMACOES FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 109"),
                      Rows{"Id. de log para reprocessamento inválido: \"50O\" não é um número.|Id. Evento: 6065"});
            continue;
        }
        // ASSERT, so that recorded.back() is surely this case's read.
        ASSERT_EQ(recorded.size(), ++reads);
        EXPECT_EQ(paramFields(recorded.back(), "filterZelOifExport"), c.filter);
        // Like the empty-queue run, a read that matched nothing writes no queue row, leaving only
        // row 500.
        EXPECT_EQ(log().size(), 1u) << "nothing matched: no queue row";
    }
    // No case matched an entry, so the simulator received no acknowledgement.
    EXPECT_TRUE(acks().empty());
}

TEST_F(OifExport, AnEntryWhoseFlowRaisesStaysWaitingAndTheOthersStillRun) {
    // The log cannot take rows of transaction 2003: its flow raises out of its own handler.
    json docs = json::array(), queue = json::array();
    // Entries 2001..2005 with keys 3001..3005, each with a single-line provision on account 31105
    // of the demo invoice.
    for (int i = 1; i <= 5; ++i) {
        queue.push_back(entry(2000 + i, 6065, 3000 + i));
        docs.push_back(provision(3000 + i, 9000 + i, {"31105"}));
    }
    start(simScenario(queue, {{"getDespesas", docs}}));
    // The trigger aborts any log insert keyed 2003. Its message reappears in the queue row written
    // for that entry.
    erp_.db().exec("CREATE TRIGGER ARVEN_MAT.TRG_LOG_2003 BEFORE INSERT ON INTEGRACAO_LOG WHEN NEW.CHAVE = 2003 "
                   "BEGIN SELECT RAISE(ABORT, 'log indisponível'); END");
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoFalha);

    Rows acked;
    for (const auto& a : acks()) acked.push_back(a["idTransacao"].get<std::string>() + ":" + a["status"].get<std::string>());
    // 2003 is missing here and the entries after it are still acknowledged, so one raising flow
    // does not stop the loop.
    EXPECT_EQ(acked, (Rows{"2001:2", "2002:2", "2004:2", "2005:2"}));
    EXPECT_EQ(status("2003"), "1");
    // All five provisions fall on the same invoice and account, so they add up in one row:
    // four of them, the raising entry's provision rolled back.
    EXPECT_EQ(q("SELECT ID_LANCAMENTO_KOVA, VALOR FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO"), Rows{"9001|402"});
    EXPECT_EQ(q("SELECT MENSAGEM_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 109 "
                "ORDER BY ID_INTEGRACAO_LOG"),
              (Rows{"<null>", "Falha ao processar a entrada da fila (idTransacao 2003): log indisponível"}));
    // The raising entry's work must not leave the Veltrano connection inside a transaction.
    EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
}

TEST_F(OifExport, EventsWithoutAFlowAreReadAndLoggedButNeverAcknowledged) {
    // Entries of three events, read through updateInterface_Desagio. The logged queue row names
    // only event 6014.
    start(simScenario({entry(1, 6014, 10), entry(2, 6004, 11), entry(3, 6045, 12)}));
    for (int run = 0; run < 2; ++run) {  // the same entries again on the second run
        SCOPED_TRACE(run);
        // Clears the log so each run's single row is compared alone. The unacknowledged entries
        // are still in the queue for the second run.
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        EXPECT_EQ(vel::flows::callMethod(*module_, "updateInterface_Desagio", {}), kTextoSucesso);
        EXPECT_EQ(q("SELECT IDENTIFICADOR, CHAVE, INFORMACOES FROM ARVEN_MAT.INTEGRACAO_LOG"),
                  Rows{"WSDL - Fila Integração|109|Id. Evento: 6014"});
    }
    EXPECT_TRUE(acks().empty());
    // Neither document service is ever called for these events.
    EXPECT_EQ(recordedXml("getDespesas").size() + recordedXml("getEsSenf").size(), 0u);
}

TEST_F(OifExport, AQueueThatCannotBeReadIsLoggedAndAnswersFailure) {
    struct Case {
        const char* what;
        json answer;
        std::string message;  // start of the queue row's message
    };
    // Three ways the read fails: a fault whose message begins the row, a non-XML answer whose
    // message names the operation and local address, and a reply slower than the timeout. An empty
    // prefix accepts any message there.
    const std::vector<Case> cases = {
        {"fault", {{"message", "fila indisponível"}}, "fila indisponível"},
        {"not xml", {{"form", "not-xml"}}, "getZelOifExport at http://127.0.0.1:"},
        {"hangs", {{"delayMs", 4000}}, ""},
    };
    vel::core::ModuleSettings settings;
    // One second is well under the 4000 ms delay of the "hangs" case.
    settings.soap.soapTimeoutSeconds = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        // A restart per case gives the simulator this case's answer for the queue read and applies
        // the settings.
        start(simScenario({entry(2001, 6065, 3001)}, {{"getDespesas", {provision(3001, 9001, {"31105"})}}},
                       {{"PrcOifExportWSImpl.getZelOifExport", c.answer}}),
              settings);
        EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoFalha);
        auto rows = q("SELECT IDENTIFICADOR, MENSAGEM_RETORNO, INFORMACOES FROM ARVEN_MAT.INTEGRACAO_LOG");
        ASSERT_EQ(rows.size(), 1u);
        // rfind from position 0 equal to 0 is a starts-with test.
        EXPECT_EQ(rows[0].rfind("WSDL - Fila Integração|" + c.message, 0), 0u) << rows[0];
        EXPECT_NE(rows[0].find("|Id. Evento: 6065"), std::string::npos) << rows[0];
        EXPECT_TRUE(acks().empty());
        // When the queue cannot be read, no document is fetched.
        EXPECT_TRUE(recordedXml("getDespesas").empty());
    }
}

TEST_F(OifExport, AnEntryWhoseAcknowledgementIsLostIsAcknowledgedAgainWithoutBookingItTwice) {
    // Each document read and acknowledged in turn (the same with read-ahead: read_ahead_test).
    vel::core::ModuleSettings inTurn;
    inTurn.readAhead = 1;
    // In "calls", the key "1" makes only the first acknowledgement fail. Later acknowledgements
    // succeed.
    start(simScenario({entry(2001, 6065, 3001), entry(2002, 6065, 3002)},
                   {{"getDespesas", {provision(3001, 9001, {"31105", "31106"}), provision(3002, 9002, {"31105"})}}},
                   {{"PrcOifExportWSImpl.atualizaOifExport", {{"calls", {{"1", {{"message", "fila bloqueada"}}}}}}}}),
          inTurn);
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoFalha);
    EXPECT_TRUE(acks().empty());
    // The first run books 2001, loses its acknowledgement and stops before fetching 2002.
    EXPECT_EQ(recordedXml("getDespesas").size(), 1u) << "the run stops at the lost acknowledgement";
    EXPECT_EQ(log().back(), "109|WSDL - Fila Integração|109|<null>|Falha ao confirmar a entrada da fila (idTransacao 2001, "
                            "status 2): fila bloqueada|Id. Evento: 6065");

    // The second run acknowledges 2001 without fetching it again and integrates 2002.
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoSucesso);
    EXPECT_EQ(acks(), json::parse(R"([{"idTransacao": "2001", "status": "2"}, {"idTransacao": "2002", "status": "2"}])"));
    // 9002's line adds to the row of the same invoice and account; 2001 counted once.
    EXPECT_EQ(q("SELECT ID_LANCAMENTO_KOVA, CODIGO_CONTA_CONTABIL, VALOR FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO ORDER BY 1, 2"),
              (Rows{"9001|5101|201", "9001|5102|100.5"}));
    EXPECT_EQ(recordedXml("getDespesas").size(), 2u) << "2001 is not read again";
}

TEST_F(OifExport, TwoSessionsRunningTheSameEventImportEachEntryOnce) {
    json queue = json::array(), docs = json::array();
    for (int i = 1; i <= 3; ++i) {
        queue.push_back(entry(4000 + i, 5054, 5000 + i));
        docs.push_back(payment(5000 + i));
    }
    // The 250 ms delay on each payment fetch keeps the two sessions' runs overlapping.
    start(simScenario(queue, {{"getPagamento", docs}}, {{"PrcEsDespesaWSImpl.getPagamento", {{"delayMs", 250}}}}));
    // A second session on the same ERP and simulator.
    auto other = newModule();
    std::string first, second;
    std::thread a([&] { first = vel::flows::callMethod(*module_, "updatePagamento_Contas", {""}); });
    std::thread b([&] { second = vel::flows::callMethod(*other, "updatePagamento_Contas", {""}); });
    a.join();
    b.join();
    EXPECT_EQ(first, kTextoSucesso);
    EXPECT_EQ(second, kTextoSucesso);
    // Three entries become three bills. None is duplicated, even though both sessions answer
    // success.
    EXPECT_EQ(q("SELECT NUMERO_TITULO FROM ARVEN_FIN.TITULO_PAGAR ORDER BY 1"), (Rows{"5001", "5002", "5003"}));
    EXPECT_EQ(recordedXml("getPagamento").size(), 3u);
    EXPECT_EQ(acks().size(), 3u);
}

TEST_F(OifExport, MissingRegistryResourcesAnswerFailureAndLeaveTheEntriesWaiting) {
    start(simScenario({entry(2001, 6065, 3001), entry(2002, 6065, 3002)}));
    // The flow's resource is missing: each entry is logged at queue level and stays waiting.
    erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_RECURSO = 12");
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoFalha);
    EXPECT_EQ(q("SELECT MENSAGEM_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE IDENTIFICADOR = 'WSDL - Fila Integração' ORDER BY "
                "ID_INTEGRACAO_LOG"),
              (Rows{"<null>",
                    "Falha ao processar a entrada da fila (idTransacao 2001): Recurso DESPESAS não encontrado no Cadastro de API.",
                    "Falha ao processar a entrada da fila (idTransacao 2002): Recurso DESPESAS não encontrado no Cadastro de API."}));
    EXPECT_TRUE(acks().empty());

    // The queue's resource is missing: nothing is read; the registry row says why.
    erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
    erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_RECURSO = 9");
    // Counts every simulator request so far, so an unchanged count proves no SOAP call was made.
    const size_t before = sim_->requests().size();
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoFalha);
    EXPECT_EQ(sim_->requests().size(), before);
    // Only the registry row is logged. The queue row never appears, because no read happens.
    EXPECT_EQ(q("SELECT IDENTIFICADOR, INFORMACOES FROM ARVEN_MAT.INTEGRACAO_LOG"),
              Rows{"WSDL - Api|Recurso não encontrado! Por Favor, verifique o Cadastro de API."});
}

}  // namespace
