// Expense-provision import end to end: queue entries of event 6065 in veltrano-sim, their
// expense requests read from the expense service, provisions written into the demo ERP's
// invoice expense forecast. A document is written whole or not at all.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <nlohmann/json.hpp>

#include "flows/method_table.h"
#include "core/tsm_veltrano.h"
#include "inbound_fixture.h"
#include "sim_process.h"
#include "test_support.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using Rows = std::vector<std::string>;

namespace {

// A null account leaves atribFlexVcString1 out of the line, while an empty order keeps the tag
// with an empty value.
json line(int seq, const char* account, const char* value, const char* order = "4501") {
    json l = {{"seqAdiantamento", seq}, {"valorPrevisto", value}, {"atribFlexVcString2", order}};
    if (account) l["atribFlexVcString1"] = account;
    return l;
}

// An expense request of document 3001 on the demo invoice INV-2026-0077 (sales order 4501),
// company area "3" (a branch of head office 1, whose accounts are used).
json request(long idSp, json lines) {
    // codArea is sent as text, and both dates carry a time of day that the stored provision drops.
    return {{"idSp", idSp}, {"numAdiantamento", 3001}, {"codArea", "3"}, {"numDocumento", "INV-2026-0077"},
            {"dtEmissao", "2026-12-01T10:30:00"}, {"dataVencimento", "2026-12-20T15:00:00"},
            {"esAdiantDespesasDetalhesCollection", std::move(lines)}};
}

// ID_LANCAMENTO_KOVA holds the request's idSp, which is 9001 or 9002 in the first test.
const char* kProvisions =
    "SELECT ID_INVOICE_DESPESA_PREVISAO, ID_INVOICE, CODIGO_EMPRESA, CODIGO_CONTA_CONTABIL, DATA_CRIACAO, DATA_PREVISAO, "
    "USUARIO_CRIACAO, VALOR, ID_LANCAMENTO_KOVA FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO ORDER BY 1";

// Every field is given directly here: method, event 6065, read operation getDespesas and resource
// 112.
const vel::test::InboundFlow kFlow = {.method = "updateDespesas",
                                      .event = 6065,
                                      .operation = "getDespesas",
                                      .resource = 112,
                                      .resourceName = "DESPESAS"};

class Despesas : public vel::test::InboundFlowTest {
protected:
    Despesas() : InboundFlowTest(kFlow) {}
    // The flow's own log rows, with whether each needs attention.
    Rows log() { return logOf(std::string(kLogColumns) + ", RESOLVE_INTEGRACAO"); }
};

TEST_F(Despesas, EveryLineOfAGoodDocumentBecomesAProvisionAndAResentLaunchUpdatesIt) {
    // Request 9001 has two lines on the same account; request 9002 one line on another.
    start(scenario({entry(2001, 3001)},
                   {request(9001, {line(7, "31105", "1250.50"), line(8, "31105", "0.25")}),
                    request(9002, {line(9, "31106", "300")})}));
    // Captured before run() as the first ten characters of the module's server date, so it can be
    // compared with the pointer afterwards.
    const std::string today = module_->DateServer().substr(0, 10);
    EXPECT_EQ(run(), kTextoSucesso);

    // The read asks for the document by number and system code only.
    auto reads = recordedXml("getDespesas");
    // One entry gives one read, although its document holds two requests.
    ASSERT_EQ(reads.size(), 1u);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(reads[0].c_str()));
    Rows filter;
    // Namespace prefixes are cut at the colon. A name without a colon stays whole, since find
    // returns npos and npos + 1 wraps to 0.
    for (auto n : doc.select_nodes("//*[local-name()='filterEsDespesas']/*"))
        filter.push_back(std::string(n.node().name()).substr(std::string(n.node().name()).find(':') + 1) + "=" +
                         n.node().text().get());
    // Exactly these two children, in this order, and nothing else.
    EXPECT_EQ(filter, (Rows{"numAdiantamento=3001", "codSistema=2"}));

    // Key from the sequence, invoice 7001 of order 4501, company 3, the head office's
    // accounts, dates without time of day, no user, amounts read with "." as decimal point.
    // The second line adds to the first line's row; every line draws its own key.
    EXPECT_EQ(q(kProvisions),
              (Rows{"1|7001|3|5101|2026-12-01 00:00:00|2026-12-20 00:00:00|<null>|1250.75|9001",
                    "3|7001|3|5102|2026-12-01 00:00:00|2026-12-20 00:00:00|<null>|300|9002"}));
    // One row covers the whole document, with flag 0. The number 7 is the first line's
    // seqAdiantamento, just as the 1 of the failure cases is.
    EXPECT_EQ(log(), Rows{"WSDL - Provisão de Despesas|2001|Executado|<null>|Nº Despesa: 7|0"});
    // A success moves the pointer to today, while a failed run leaves it at nenhum.
    EXPECT_EQ(pointer(), today);
    EXPECT_EQ(acks(), (json{{{"idTransacao", "2001"}, {"status", "2"}}}));

    // Veltrano sends launch 9002 again with a new amount: the provision it created is
    // updated in place, whatever the entry's transaction type.
    start(scenario({entry(2002, 3001)}, {request(9002, {line(9, "31106", "99.9")})}));
    // Entry 2002 carries only request 9002, so the row of request 9001 must stay as it was.
    EXPECT_EQ(run(), kTextoSucesso);
    EXPECT_EQ(q(kProvisions),
              (Rows{"1|7001|3|5101|2026-12-01 00:00:00|2026-12-20 00:00:00|<null>|1250.75|9001",
                    "3|7001|3|5102|2026-12-01 00:00:00|2026-12-20 00:00:00|<null>|99.9|9002"}));
}

TEST_F(Despesas, AFailedDocumentLeavesTheErpUntouchedLogsWhyAndIsAcknowledgedAsFailed) {
    // The prefix of every write failure in the log message; the trigger case carries it twice.
    const std::string gravar = "Falha ao Gravar Informações da Previsão Despesas. ";
    // The reason for a line whose order tag is empty; the log message wraps it in gravar and "
    // Verifique!".
    const std::string semOrdem =
        "Problemas com o XML! Ordem de Venda não informada no campo <atribFlexVcString2> da DetalhesCollection.";
    const std::string semConta = "Problemas no XML! Conta Contábil não foi informada na tag <atribFlexVcString1> do item.";
    // The situation shown for structure errors: the non-numeric area and the missing emission
    // date.
    const std::string estrutura = "Falha na Execução. Erro Estrutura XML. ";
    json noDate = request(9001, {line(1, "31105", "10")});
    // Removes the emission date entirely rather than leaving it empty.
    noDate.erase("dtEmissao");
    json areaText = request(9001, {line(1, "31105", "10")});
    // A company area that does not parse as a number.
    areaText["codArea"] = "AN03";
    struct Case {
        const char* what;
        json requests;
        json answers;
        const char* setup;      // SQL run before, undone after
        std::string situation;
        std::string logMessage;
        std::string reason;     // pkVc209
        std::string document;   // pkVc210
    };
    const std::vector<Case> cases = {
        {"service returns no request", json::array(), json::object(), nullptr, "Falha na Execução",
         "XML não retornado pelo WebService!", "XML não retornado pelo WebService!", "Nº Documento: 3001"},
        {"last line names no sales order", {request(9001, {line(1, "31105", "10"), line(2, "31106", "5", "")})},
         json::object(), nullptr, "Falha na Execução", gravar + semOrdem + " Verifique!", semOrdem, "Nº Despesa: 1"},
        {"last line's account is unknown", {request(9001, {line(1, "31105", "10"), line(2, "39999", "5")})},
         json::object(), nullptr, "Falha na Execução", gravar + semConta + " Verifique!", semConta, "Nº Despesa: 1"},
        {"first line fails, last line is good", {request(9001, {line(1, nullptr, "10"), line(2, "31106", "5")})},
         json::object(), nullptr, "Falha na Execução", gravar + semConta + " Verifique!", semConta, "Nº Despesa: 1"},
        {"second request fails", {request(9001, {line(1, "31105", "10")}), request(9002, {line(2, "39999", "5")})},
         json::object(), nullptr, "Falha na Execução", gravar + semConta + " Verifique!", semConta, "Nº Despesa: 1"},
        {"the database refuses the last write", {request(9001, {line(1, "31105", "10"), line(2, "31106", "5")})},
         json::object(),
         "CREATE TRIGGER ARVEN_VEN.TRG_PREVISAO BEFORE INSERT ON INVOICE_DESPESA_PREVISAO WHEN NEW.VALOR = 5 "
         "BEGIN SELECT RAISE(ABORT, 'previsão bloqueada'); END",
         "Falha na Execução", gravar + gravar + "Erro: statement failed: previsão bloqueada Verifique!",
         gravar + "Erro: statement failed: previsão bloqueada",
         "Nº Despesa: 1"},
        {"company area is not a number", {areaText}, json::object(), nullptr, estrutura,
         "<codArea> \"AN03\" não é um número válido", "<codArea> \"AN03\" não é um número válido", "Nº Despesa: 1"},
        {"emission date missing", {noDate}, json::object(), nullptr, estrutura, "<dtEmissao> não informado",
         "<dtEmissao> não informado", "Nº Despesa: 1"},
        {"service fault", {request(9001, {line(1, "31105", "10")})},
         {{"PrcEsDespesaWSImpl", {{"message", "serviço de despesas fora do ar"}}}}, nullptr, "Falha na Execução",
         "serviço de despesas fora do ar", "serviço de despesas fora do ar", "Nº Documento: 3001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the log is cleared between cases; the provisions need no clearing, since no case
        // may write any.
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        if (c.setup) erp_.db().exec(c.setup);
        start(scenario({entry(2001, 3001)}, c.requests, c.answers));
        EXPECT_EQ(run(), kTextoFalha) << "an entry of the run failed";
        // The table stays empty even when earlier lines or requests were written before the
        // failing one.
        EXPECT_TRUE(q(kProvisions).empty());
        // One row per failed entry, with flag 1.
        EXPECT_EQ(log(), Rows{"WSDL - Provisão de Despesas|2001|" + c.situation + "|" + c.logMessage + "|" + c.document + "|1"});
        EXPECT_EQ(acks(), (json{{{"idTransacao", "2001"}, {"status", "4"}, {"pkVc209", c.reason}, {"pkVc210", c.document}}}));
        EXPECT_EQ(pointer(), "nenhum");
        // No transaction is left open on the Veltrano connection.
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        // Drops the trigger the only setup created, so later cases can write again.
        if (c.setup) erp_.db().exec("DROP TRIGGER ARVEN_VEN.TRG_PREVISAO");
    }
}

TEST_F(Despesas, APeerThatHangsLeavesTheEntryWaitingForTheNextRun) {
    vel::core::ModuleSettings settings;
    // A one-second timeout against a 4000 ms delay from the expense service makes the read time
    // out.
    settings.soap.soapTimeoutSeconds = 1;
    start(scenario({entry(2001, 3001)}, {request(9001, {line(1, "31105", "10")})},
                   {{"PrcEsDespesaWSImpl", {{"delayMs", 4000}}}}),
          settings);
    EXPECT_EQ(run(), kTextoFalha);
    auto rows = log();
    ASSERT_EQ(rows.size(), 1u);
    // rfind from position 0 returns 0 only when the row starts with the prefix.
    EXPECT_EQ(rows[0].rfind("WSDL - Provisão de Despesas|2001|Falha na Execução|", 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find("continua na fila"), std::string::npos) << rows[0];
    EXPECT_TRUE(acks().empty()) << "no acknowledgement: the entry stays waiting";
    // The queue entry keeps status 1, so the next run offers it again.
    EXPECT_EQ(queueState()["entries"][0]["status"], "1");
    EXPECT_TRUE(q(kProvisions).empty());
    // The row holds this entry's request, not an earlier exchange's answer.
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 112 AND JSON_ENVIO LIKE "
                "'%getDespesas%' AND JSON_RETORNO IS NULL"),
              Rows{"1"});
}

TEST_F(Despesas, ADocumentWhoseInvoiceIsNotInTheErpYetStaysWaitingWithoutATrace) {
    // Invoice INV-2026-0099, which the ERP does not hold.
    json unknownInvoice = request(9001, {line(1, "31105", "10")});
    unknownInvoice["numDocumento"] = "INV-2026-0099";
    const std::vector<std::pair<const char*, json>> cases = {
        {"invoice of the first line's sales order unknown", unknownInvoice},
        {"first request without lines", request(9001, json::array())},
    };
    for (const auto& [what, doc] : cases) {
        SCOPED_TRACE(what);
        start(scenario({entry(2001, 3001)}, {doc}));
        for (int i = 0; i < 2; ++i) EXPECT_EQ(run(), kTextoSucesso);
        // Status 1 comes once per run, and no log row or provision follows.
        EXPECT_EQ(acks(), (json{{{"idTransacao", "2001"}, {"status", "1"}}, {{"idTransacao", "2001"}, {"status", "1"}}}))
            << "offered again on every run";
        EXPECT_TRUE(log().empty());
        EXPECT_TRUE(q(kProvisions).empty());
    }
}

TEST_F(Despesas, AFailedEntryIsIntegratedOnceWhenReprocessedAfterTheErpIsFixed) {
    start(scenario({entry(2001, 3001)}, {request(9001, {line(1, "31105", "10"), line(2, "31107", "5")})}));
    EXPECT_EQ(run(), kTextoFalha);
    ASSERT_EQ(acks()[0]["status"], "4");
    // The id of the only log row, which is the failure row.
    const std::string failureRow = logOf("ID_INTEGRACAO_LOG").at(0);

    // Account 31107 is set up; the entry is reprocessed by its failure row, twice.
    erp_.db().exec("INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, POSSUI_CENTRO_CUSTO) "
                   "VALUES (5107, 1, 31107, 0)");
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    // A plain run afterwards must not integrate the entry again.
    EXPECT_EQ(run(), kTextoSucesso);

    // Both lines appear once: 10 on account 5101 and 5 on the new 5107.
    EXPECT_EQ(q("SELECT CODIGO_CONTA_CONTABIL, VALOR FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO ORDER BY 1"),
              (Rows{"5101|10", "5107|5"}));
    EXPECT_EQ(acks(), (json{{{"idTransacao", "2001"},
                             {"status", "4"},
                             {"pkVc209", "Problemas no XML! Conta Contábil não foi informada na tag <atribFlexVcString1> do item."},
                             {"pkVc210", "Nº Despesa: 1"}},
                            {{"idTransacao", "2001"}, {"status", "2"}}}));
    // Four runs make only two reads: the failed run's read and the successful reprocessing's read.
    EXPECT_EQ(recordedXml("getDespesas").size(), 2u);
    // One failure row and one success row; the later runs add none.
    EXPECT_EQ(logOf("SITUACAO"), (Rows{"Falha na Execução", "Executado"}));
}

}  // namespace
