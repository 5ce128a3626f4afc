// Accounts-rendering import end to end: queue entries of event 5016 in veltrano-sim, the
// renderings read from the expense service, the entry note, its maturity on the advance's
// payable, its invoice link and its cost distribution written into the demo ERP. An entry is
// committed whole or not at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/tsm_veltrano.h"
#include "inbound_fixture.h"
#include "flows/method_table.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using Rows = std::vector<std::string>;

namespace {

// A line of the rendering: the invoice number, the account, the advance's document number.
json line(int seq, const char* account, const char* real, const char* adiantado, const char* advance = "ADT-77") {
    // A null account, real or advanced value leaves its key out of the line entirely. The default
    // advance ADT-77 matches the payable seeded in SetUp; any other number makes the advance
    // lookup fail.
    json l = {{"seqAdiantamento", seq}, {"numDocumento", "INV-2026-0077"}, {"atribFlexVcString2", advance}};
    if (account) l["atribFlexVcString1"] = account;
    if (real) l["valorReal"] = real;
    if (adiantado) l["valorAdiantado"] = adiantado;
    return l;
}

// A rendering of supplier 5002 by company area "3": entry note 990 for sales order 4501.
json request(long idSp, json lines) {
    // The idSp must be the document the queue entry names (7101 in these tests); failure rows
    // quote it as "Nº Documento". The fixed header fields give the note's number, series source,
    // issue and book dates and access key seen in the expected rows.
    return {{"idSp", idSp}, {"codMoeda", "REAL"}, {"dataSp", "2026-12-05T16:00:00"}, {"codTipoPagto", 1},
            {"credor", "5002"}, {"numDocumento", "990"}, {"codArea", "3"}, {"dtEmissao", "2026-12-01T09:15:00"},
            {"dataVencimento", "2026-12-20T14:00:00"}, {"sAtribFlexVcString1", "4501"},
            {"sAtribFlexVcString2", "NFSE-X"}, {"sAtribFlexVcString5", "35261212345678000352550010000009901000009901"},
            {"esAdiantDespesasDetalhesCollection", std::move(lines)}};
}

// Real values 1000.25 + 300 give the note total 1300.25. Advanced values 900 + 300 give the 1200
// paid on the advance's maturity.
json twoLines() { return {line(51, "31105", "1000.25", "900"), line(52, "31106", "300", "300")}; }

// These are the four tables chain() reads back, in the order each expected row list follows. Each
// query is ordered by its first column so the comparison does not depend on insertion order.
const std::vector<const char*> kChain = {
    "SELECT SEQUENCIAL_NOTA_ENTRADA, CODIGO_FORNECEDOR, CODIGO_EMPRESA, NOTA_ENTRADA, SERIE, ESPECIE, DATA_EMISSAO, "
    "DATA_ENTRADA, DATA_LIVRO, VALOR_TOTAL, TOTAL_PRODUTOS, SEQUENCIAL_CATEGORIA_ENTRADA, ORIGEM, CODIGO_INDICE, CHAVE_ACESSO_NFE "
    "FROM ARVEN_MAT.NOTA_ENTRADA ORDER BY 1",
    "SELECT SEQUENCIAL_NOTA_ENTRADA, SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, DATA_VENCIMENTO, VALOR, VALOR_PAGO "
    "FROM ARVEN_MAT.VENCIMENTOS_NOTA ORDER BY 1",
    "SELECT ID_NOTA_ENTRADA_INVOICE, SEQUENCIAL_NOTA_ENTRADA, ID_INVOICE, VALOR FROM ARVEN_MAT.NOTA_ENTRADA_INVOICE ORDER BY 1",
    "SELECT ID_NOTA_ENTRADA_CUSTO, SEQUENCIAL_NOTA_ENTRADA, CODIGO_EMPENHO, CODIGO_CONTA_CONTABIL, CODIGO_OBJETO_CUSTO, "
    "VALOR, ORIGEM FROM ARVEN_MAT.NOTA_ENTRADA_CUSTO ORDER BY 1",
};

// This ties the method under test to queue event 5016, the service's read operation and log
// resource 115.
const vel::test::InboundFlow kFlow = {.method = "updatePrestacao_Contas",
                                      .event = 5016,
                                      .operation = "getPrestacaoContas",
                                      .resource = 115,
                                      .resourceName = "PRESTACAO_CONTAS"};

class PrestacaoContas : public vel::test::InboundFlowTest {
protected:
    PrestacaoContas() : InboundFlowTest(kFlow, kChain) {}
    // The payable's value, 1300.25, equals the twoLines() total.
    void SetUp() override {
        // The advance payable ADT-77 of supplier 5002 that the renderings settle.
        erp_.db().exec("INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, VALOR, "
                       "NUMERO_TITULO, ORIGEM) VALUES (500, 5002, 1300.25, 'ADT-77', 'A')");
        // 31109 has no commitment.
        erp_.db().exec("INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, "
                       "POSSUI_CENTRO_CUSTO) VALUES (5109, 1, 31109, 0)");
    }
};

// A good rendering books one row in each of the four tables. The log row is marked Executado, the
// entry is acknowledged with status 2, and the change pointer ends on the run's date.
TEST_F(PrestacaoContas, AGoodRenderingIsBookedAsAnEntryNoteOnTheAdvance) {
    start(scenario({entry(4201, 7101)}, {request(7101, twoLines())}));
    // The date is taken from the module's date server before the run, and only its first 10
    // characters (the date part) are kept. pointer() must equal it after a successful run.
    const std::string today = module_->DateServer().substr(0, 10);
    EXPECT_EQ(run(), kTextoSucesso);

    const std::vector<Rows> expected = {
        // The note: total = the lines' real values; series " " when empty; species 4
        // characters; book date from dataSp; currency "REAL" looked up as BRL; category of
        // payment type 1.
        {"1|5002|3|990| |NFSE|2026-12-01 00:00:00|2026-12-01 00:00:00|2026-12-05 00:00:00|1300.25|1300.25|11|M|1|"
         "35261212345678000352550010000009901000009901"},
        // The maturity settles the advance's payable 500 with the advanced amounts.
        {"1|500|5002|2026-12-20 00:00:00|1300.25|1200"},
        // The note's share of invoice INV-2026-0077 of order 4501.
        {"1|1|7001|1300.25"},
        // One cost share per line, each with its own line's value.
        {"1|1|31105|5101|801|1000.25|A", "2|1|31106|5102|802|300|A"},
    };
    EXPECT_EQ(chain(), expected);
    // In every case shown, the 51 in the information is the seqAdiantamento of the first request's
    // first line, even when a later request is the one that fails.
    EXPECT_EQ(log(), Rows{"WSDL - Prestação Contas|4201|Executado|<null>|Nº Prestação de Contas: 51"});
    // Status 2 acknowledges success; failures are acknowledged with status 4 and empty
    // pkVc209/pkVc210.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4201"}, {"status", "2"}}}));
    EXPECT_EQ(pointer(), today);
}

TEST_F(PrestacaoContas, AnyFailureRollsBackTheWholeEntryAndIsLoggedAndAcknowledgedAsFailed) {
    // Each bad variant copies a good request and spoils one header field, so only that field's
    // check can fail.
    json badOrder = request(7101, twoLines());
    badOrder["sAtribFlexVcString1"] = "OV-4501";
    json badNumber = request(7101, twoLines());
    badNumber["numDocumento"] = "NF-990";
    json textCredor = request(7101, twoLines());
    textCredor["credor"] = "Despachante Santos";
    struct Case {
        const char* what;
        json requests;
        const char* setup;  // SQL run before the run, undone by teardown after it
        const char* teardown;
        std::string row;  // identifier|situation|message|information
    };
    const std::string id = "WSDL - Prestação Contas|Falha na Execução|";
    const std::string info = "|Nº Prestação de Contas: 51";
    // The "second request fails" and trigger cases fail after earlier writes have already been
    // made, so they test that those writes are rolled back. In the trigger case, only the cost
    // share for commitment 31106 (the last line) is refused.
    const std::vector<Case> cases = {
        {"service returns no request", json::array(), nullptr, nullptr,
         id + "XML não retornado pelo WebService!|Nº Documento: 7101"},
        {"request without lines", {request(7101, json::array())}, nullptr, nullptr,
         id + "Problemas com o XML! Nenhuma despesa informada na <esAdiantDespesasDetalhesCollection> da prestação de "
              "contas.|Nº Documento: 7101"},
        {"sales order is not a number", {badOrder}, nullptr, nullptr,
         id + "O número da Ordem de Venda não está correto no campo \"sAtribFlexVcString1\" do Header. Erro: "
              "<sAtribFlexVcString1> \"OV-4501\" não é um número válido" + info},
        {"note number is not a number", {badNumber}, nullptr, nullptr,
         id + "O número da Ordem de Venda não está correto no campo \"NumDocumento\" do Header. Erro: "
              "<numDocumento> \"NF-990\" não é um número válido" + info},
        {"advance payable not found", {request(7101, {line(51, "31105", "10", "10", "ADT-99")})}, nullptr, nullptr,
         id + "Título a Pagar de Adiantamento não Localizado para esta Prestação de Contas. Numero Documento: 990 "
              "Fornecedor: 5002" + info},
        {"first line without commitment", {request(7101, {line(51, "31109", "1", "1"), line(52, "31106", "2", "2")})},
         nullptr, nullptr, id + "Código da Conta Contábil não localizado no cadastro de empenho." + info},
        {"last line without commitment", {request(7101, {line(51, "31105", "1", "1"), line(52, "31109", "2", "2")})},
         nullptr, nullptr, id + "Código da Conta Contábil não localizado no cadastro de empenho." + info},
        {"second request fails", {request(7101, twoLines()), request(7101, {line(61, "31105", "5", "5", "ADT-99")})},
         nullptr, nullptr,
         id + "Título a Pagar de Adiantamento não Localizado para esta Prestação de Contas. Numero Documento: 990 "
              "Fornecedor: 5002" + info},
        {"the database refuses the last write", {request(7101, twoLines())},
         "CREATE TRIGGER ARVEN_MAT.TRG_NOTA_CUSTO BEFORE INSERT ON NOTA_ENTRADA_CUSTO WHEN NEW.CODIGO_EMPENHO = 31106 "
         "BEGIN SELECT RAISE(ABORT, 'rateio bloqueado'); END",
         "DROP TRIGGER ARVEN_MAT.TRG_NOTA_CUSTO",
         id + "Falha ao Gravar Informações da Distribuição Financeira da Nota.statement failed: rateio bloqueado" + info},
        {"supplier is not a number", {textCredor}, nullptr, nullptr,
         "WSDL - Prestação Contas|Falha na Execução. Erro de estrutura do XML.|<credor> \"Despachante Santos\" não é um "
         "número válido" + info},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the log makes log() hold only this case's row.
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        if (c.setup) erp_.db().exec(c.setup);
        start(scenario({entry(4201, 7101)}, c.requests));
        EXPECT_EQ(run(), kTextoFalha);
        // Nothing may remain in any of the four tables, even when the failure comes after earlier
        // inserts succeeded.
        EXPECT_TRUE(chainEmpty());
        EXPECT_EQ(log(), Rows{[&] {
                      std::string r = c.row;
                      // This inserts "|4201" before the first '|'. For example, "WSDL - Prestação
                      // Contas|Falha na Execução|..." becomes "WSDL - Prestação Contas|4201|Falha
                      // na Execução|...".
                      return r.insert(r.find('|'), "|4201");
                  }()});
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4201"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}}}));
        // A rolled-back entry must not leave the connection inside a transaction for the next
        // case.
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        // EXPECT failures do not abort the loop, so the trigger is dropped even when a check fails
        // and cannot leak into later cases.
        if (c.teardown) erp_.db().exec(c.teardown);
    }
}

TEST_F(PrestacaoContas, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    // ADT-99 has no payable yet, so this first run must fail and leave nothing written.
    start(scenario({entry(4201, 7101)}, {request(7101, {line(51, "31105", "40", "40", "ADT-99")})}));
    EXPECT_EQ(run(), kTextoFalha);
    ASSERT_TRUE(chainEmpty());
    // The failure row's ID_INTEGRACAO_LOG is what run() takes to reprocess that entry.
    const std::string failureRow = logOf("ID_INTEGRACAO_LOG").at(0);

    // The advance's payable arrives; the entry is reprocessed by its failure row twice.
    erp_.db().exec("INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, VALOR, "
                   "NUMERO_TITULO, ORIGEM) VALUES (501, 5002, 40, 'ADT-99', 'A')");
    // The second reprocessing and the plain queue run that follows must find the entry already
    // booked and book nothing more.
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(), kTextoSucesso);

    // Exactly one note is booked, with total 40, and its maturity is on the new payable 501.
    EXPECT_EQ(q("SELECT COUNT(*), SUM(VALOR_TOTAL) FROM ARVEN_MAT.NOTA_ENTRADA"), Rows{"1|40"});
    EXPECT_EQ(q("SELECT SEQUENCIAL_TITULO_PAGAR, VALOR FROM ARVEN_MAT.VENCIMENTOS_NOTA"), Rows{"501|40"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_MAT.NOTA_ENTRADA_CUSTO"), Rows{"1"});
    // Only two acknowledgements go out: the first run's failure and a single success.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4201"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}},
                            {{"idTransacao", "4201"}, {"status", "2"}}}));
    // The failure row is kept alongside the one Executado row.
    EXPECT_EQ(logOf("SITUACAO"), (Rows{"Falha na Execução", "Executado"}));
}

// The fixture helper runs the entry against an empty answer, then reprocesses it. The expected
// failure row carries entry 4201 and document 7101.
TEST_F(PrestacaoContas, AnEmptyAnswerLeavesAFailureRowThatReprocessingReadsAgain) {
    expectEmptyAnswerReadAgain(entry(4201, 7101), "WSDL - Prestação Contas|4201|Falha na Execução|XML não retornado "
                                                  "pelo WebService!|Nº Documento: 7101");
}

}  // namespace
