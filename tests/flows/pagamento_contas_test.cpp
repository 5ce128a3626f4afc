// Bills-payment import end to end: queue entries of event 5054 in veltrano-sim, the payment
// requests read from the expense service, the payables chain written into the demo ERP. The
// chain of an entry is committed whole or not at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "flows/method_table.h"
#include "core/tsm_veltrano.h"
#include "inbound_fixture.h"
#include "sim_process.h"
#include "test_support.h"

using json = nlohmann::json;
using vel::flows::kTextoSucesso;
using vel::core::TSMVeltrano;
using vel::test::SimProcess;
using Rows = std::vector<std::string>;

namespace {

// Builds one detail line of a payment request. A null account or value leaves that key out
// entirely, which is how the "first line without account" and "line without amount" cases are
// built.
json line(int seq, const char* account, const char* value) {
    json l = {{"seqAdiantamento", seq}, {"numDocumento", "INV-2026-0077"}};
    if (account) l["atribFlexVcString1"] = account;
    if (value) l["valorPagar"] = value;
    return l;
}

// A payment request to supplier 5002 of company area "3" for the demo invoice (sales order
// 4501 in sAtribFlexVcString1).
json request(long idSp, json lines, const char* total = "1500.75") {
    // Default total 1500.75 is the sum of threeLines(): 1000 + 300.75 + 200. A null total drops
    // valorPagar, which the "request without valorPagar" case relies on.
    json r = {{"idSp", idSp}, {"codMoeda", "REAL"}, {"dataSp", "2026-12-05T00:00:00"}, {"codTipoPagto", 1},
              {"credor", "5002"}, {"numDocumento", "880"}, {"codArea", "3"}, {"dtEmissao", "2026-12-01T09:15:00"},
              {"dataVencimento", "2026-12-20T14:00:00"}, {"sAtribFlexVcString1", "4501"},
              {"sAtribFlexVcString2", "NFSE-X"}, {"sAtribFlexVcString5", "35261212345678000352550010000008801000008801"},
              {"esAdiantDespesasDetalhesCollection", std::move(lines)}};
    // Only set when given, so a missing total means the key is absent, not present with a null
    // value.
    if (total) r["valorPagar"] = total;
    return r;
}

// The first and third lines share account 31105, so the success test expects one cost share of
// 1000 + 200 = 1200 for it. The second line's account 31106 has no cost object.
json threeLines() { return {line(11, "31105", "1000"), line(12, "31106", "300.75"), line(13, "31105", "200")}; }

// Every table of the chain, one text per table.
const std::vector<const char*> kChain = {
    "SELECT SEQUENCIAL_TITULO_PAGAR, CODIGO_EMPRESA, CODIGO_EMPRESA_LOCAL, CODIGO_FORNECEDOR, DATA_EMISSAO, "
    "DATA_VENCIMENTO_ORIGINAL, DATA_VENCIMENTO, VALOR, NUMERO_TITULO, NUMERO_TITULO_BANCO, SEQUENCIAL_ESPECIE_TITULO, ORIGEM, "
    "CODIGO_INDICE, ID_ADIANTAMENTO_FORNECEDOR FROM ARVEN_FIN.TITULO_PAGAR ORDER BY 1",
    "SELECT ID_CUSTO_TITULO_PAGAR, SEQUENCIAL_TITULO_PAGAR, CODIGO_OBJETO_CUSTO, CODIGO_EMPENHO, VALOR, ORIGEM "
    "FROM ARVEN_FIN.CUSTO_TITULO_PAGAR ORDER BY 1",
    "SELECT SEQUENCIAL_NOTA_ENTRADA, CODIGO_FORNECEDOR, CODIGO_EMPRESA, NOTA_ENTRADA, SERIE, ESPECIE, DATA_EMISSAO, "
    "DATA_ENTRADA, DATA_LIVRO, VALOR_TOTAL, TOTAL_PRODUTOS, SEQUENCIAL_CATEGORIA_ENTRADA, ORIGEM, CODIGO_INDICE, "
    "CHAVE_ACESSO_NFE FROM ARVEN_MAT.NOTA_ENTRADA ORDER BY 1",
    "SELECT SEQUENCIAL_NOTA_ENTRADA, SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, DATA_VENCIMENTO, VALOR, VALOR_PAGO "
    "FROM ARVEN_MAT.VENCIMENTOS_NOTA ORDER BY 1",
    "SELECT ID_NOTA_ENTRADA_INVOICE, SEQUENCIAL_NOTA_ENTRADA, ID_INVOICE, VALOR FROM ARVEN_MAT.NOTA_ENTRADA_INVOICE ORDER BY 1",
    "SELECT ID_NOTA_ENTRADA_CUSTO, SEQUENCIAL_NOTA_ENTRADA, CODIGO_EMPENHO, CODIGO_CONTA_CONTABIL, CODIGO_OBJETO_CUSTO, "
    "VALOR, ORIGEM FROM ARVEN_MAT.NOTA_ENTRADA_CUSTO ORDER BY 1",
};

// Names the flow under test: method name, queue event 5054, the simulator operation that answers
// with the requests, and the resource id and name.
const vel::test::InboundFlow kFlow = {.method = "updatePagamento_Contas",
                                      .event = 5054,
                                      .operation = "getPagamento",
                                      .resource = 114,
                                      .resourceName = "PAGAMENTO_CONTAS"};

// The fixture receives kChain, so chain() returns one Rows per query in kChain's order and
// chainEmpty() checks every one of those tables.
class PagamentoContas : public vel::test::InboundFlowTest {
protected:
    PagamentoContas() : InboundFlowTest(kFlow, kChain) {}
};

// Two entries in one run, each committed separately. The second entry's share ids continue after
// the first entry's: its cost rows get id 4, and id 3 appears in no row.
TEST_F(PagamentoContas, AGoodPaymentIsBookedAsACompletePayablesChain) {
    // Entry 4001: three lines; the second line's account has no cost centre. Entry 4002: a
    // dollar payment with a long series and no cost centre at all.
    json dollar = request(5002, {line(21, "31106", "80")}, "80");
    // USD is stored as index 2 (see CODIGO_INDICE in the expected rows), against 1 for REAL.
    dollar["codMoeda"] = "USD";
    // Becomes both the payable's NUMERO_TITULO and the note's NOTA_ENTRADA, 881.
    dollar["numDocumento"] = "881";
    // The series keeps its first 3 characters, not bytes: "ÚNICA" is stored as "ÚNI".
    dollar["sAtribFlexVcString3"] = "ÚNICA";
    // Each queue entry points at a request id, and the simulator answers with the listed requests.
    start(scenario({entry(4001, 5001), entry(4002, 5002)}, {request(5001, threeLines()), dollar}));
    // Only the YYYY-MM-DD part of the server date is kept, since that is what pointer() is
    // compared with after the run.
    const std::string today = module_->DateServer().substr(0, 10);
    EXPECT_EQ(run(), kTextoSucesso);

    // One Rows per kChain query, in the same table order as kChain.
    const std::vector<Rows> expected = {
        // Payable: company 3 by its area, dates without time, "." as the bank's title number,
        // currency "REAL" looked up as BRL (1), no advance.
        {"1|3|3|5002|2026-12-01 00:00:00|2026-12-20 00:00:00|2026-12-20 00:00:00|1500.75|880|.|1|M|1|<null>",
         "2|3|3|5002|2026-12-01 00:00:00|2026-12-20 00:00:00|2026-12-20 00:00:00|80|881|.|1|M|2|<null>"},
        // Cost shares: the first line's cost object 801; the second line has none (it does not
        // inherit 801); the third line adds to the first line's share.
        {"1|1|801|31105|1200|A", "2|1|<null>|31106|300.75|A", "4|2|<null>|31106|80|A"},
        // Entry note: series " " when empty, else its first 3 characters; species 4; book date
        // from dataSp; category of payment type 1.
        {"1|5002|3|880| |NFSE|2026-12-01 00:00:00|2026-12-01 00:00:00|2026-12-05 00:00:00|1500.75|1500.75|11|M|1|"
         "35261212345678000352550010000008801000008801",
         "2|5002|3|881|ÚNI|NFSE|2026-12-01 00:00:00|2026-12-01 00:00:00|2026-12-05 00:00:00|80|80|11|M|2|"
         "35261212345678000352550010000008801000008801"},
        // Maturity with its time of day.
        {"1|1|5002|2026-12-20 14:00:00|1500.75|1500.75", "2|2|5002|2026-12-20 14:00:00|80|80"},
        {"1|1|7001|1500.75", "2|2|7001|80"},
        {"1|1|31105|5101|801|1200|A", "2|1|31106|5102|802|300.75|A", "4|2|31106|5102|802|80|A"},
    };
    EXPECT_EQ(chain(), expected);
    // The information column shows the first line's seqAdiantamento (11 for threeLines, 21 for the
    // dollar line), not the request's idSp.
    EXPECT_EQ(log(), (Rows{"WSDL - Pagamento Despesas|4001|Executado|<null>|Nº Pagamento Despesas: 11",
                           "WSDL - Pagamento Despesas|4002|Executado|<null>|Nº Pagamento Despesas: 21"}));
    // Status 2 is the success acknowledgement; failures in the next tests are acknowledged with
    // status 4.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4001"}, {"status", "2"}}, {{"idTransacao", "4002"}, {"status", "2"}}}));
    EXPECT_EQ(pointer(), today);
}

TEST_F(PagamentoContas, AnyFailureRollsBackTheWholeEntryAndIsLoggedAndAcknowledgedAsFailed) {
    // The trailing "\r" text is appended only to failures after a request with lines was read. The
    // "no request" and "no lines" cases lack it and report "Nº Documento: 5001" instead of the
    // line number.
    const std::string fim = "\rFalha ao Gravar Informações da Entrada da Invoice. Verifique!";
    // Structure errors put this prefix in the situation column, and their identifier reads
    // "Pagamento de Contas" rather than "Pagamento Despesas".
    const std::string estrutura = "Falha na Execução. Erro Estrutura XML. ";
    json textCredor = request(5001, threeLines());
    // A non-numeric supplier is a structure error, not a lookup failure.
    textCredor["credor"] = "Despachante Santos";
    struct Case {
        const char* what;
        json requests;
        const char* setup;  // SQL run before the run
        const char* teardown;
        // The row is written without the entry id; the lambda in the loop inserts it.
        std::string row;    // identifier|situation|message|information
    };
    // In "second request fails" both requests share idSp 5001 and only the second hits account
    // 31109. chainEmpty() then shows that the first request's writes were undone too.
    const std::vector<Case> cases = {
        {"service returns no request", json::array(), nullptr, nullptr,
         "WSDL - Pagamento Despesas|Falha na Execução|XML não retornado pelo WebService!|Nº Documento: 5001"},
        {"request without lines", {request(5001, json::array())}, nullptr, nullptr,
         "WSDL - Pagamento Despesas|Falha na Execução|Problemas com o XML! Nenhuma despesa informada na "
         "<esAdiantDespesasDetalhesCollection> do pagamento.|Nº Documento: 5001"},
        {"request without valorPagar", {request(5001, threeLines(), nullptr)}, nullptr, nullptr,
         "WSDL - Pagamento Despesas|Falha na Execução|Problemas com o XML! Não foi informado o Valor Pago da Despesa no "
         "campo <valorPagar>!" + fim + "|Nº Pagamento Despesas: 11"},
        {"first line without account", {request(5001, {line(11, nullptr, "1"), line(12, "31106", "2")})}, nullptr, nullptr,
         "WSDL - Pagamento Despesas|Falha na Execução|Problemas com o XML! Não foi informado o código da Conta Contábil no "
         "<atribFlexVcString1> da DetalhesCollection." + fim + "|Nº Pagamento Despesas: 11"},
        {"account with cost centre but no cost object", {request(5001, {line(11, "31106", "1"), line(12, "31108", "2")})},
         "INSERT INTO ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA (CODIGO_CONTA_CONTABIL, CODIGO_OBJETO_CUSTO) VALUES (5108, NULL)",
         "DELETE FROM ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA WHERE CODIGO_CONTA_CONTABIL = 5108",
         "WSDL - Pagamento Despesas|Falha na Execução|Não existe parametrização do Objeto Custo para a Conta Contábil: 31108 no "
         "cadastro de Integração KOVA" + fim + "|Nº Pagamento Despesas: 11"},
        {"third line without commitment", {request(5001, {line(11, "31105", "1"), line(12, "31106", "2"), line(13, "31109", "3")})},
         nullptr, nullptr,
         "WSDL - Pagamento Despesas|Falha na Execução|Código da Conta Contábil não localizado no cadastro de empenho." + fim +
             "|Nº Pagamento Despesas: 11"},
        {"second request fails", {request(5001, threeLines()), request(5001, {line(21, "31109", "1")})}, nullptr, nullptr,
         "WSDL - Pagamento Despesas|Falha na Execução|Código da Conta Contábil não localizado no cadastro de empenho." + fim +
             "|Nº Pagamento Despesas: 11"},
        {"the database refuses the last write", {request(5001, threeLines())},
         "CREATE TRIGGER ARVEN_MAT.TRG_NOTA_CUSTO BEFORE INSERT ON NOTA_ENTRADA_CUSTO WHEN NEW.CODIGO_EMPENHO = 31106 "
         "BEGIN SELECT RAISE(ABORT, 'rateio bloqueado'); END",
         "DROP TRIGGER ARVEN_MAT.TRG_NOTA_CUSTO",
         "WSDL - Pagamento Despesas|Falha na Execução|Falha ao Gravar Informações da Distribuição Financeira da Nota."
         "statement failed: rateio bloqueado" + fim + "|Nº Pagamento Despesas: 11"},
        {"supplier is not a number", {textCredor}, nullptr, nullptr,
         "WSDL - Pagamento de Contas|" + estrutura + "|<credor> \"Despachante Santos\" não é um número válido|"
         "Nº Pagamento Despesas: 11"},
        {"line without amount", {request(5001, {line(11, "31105", "1"), line(12, "31106", nullptr)})}, nullptr, nullptr,
         "WSDL - Pagamento de Contas|" + estrutura + "|<valorPagar> não informado|Nº Pagamento Despesas: 11"},
    };
    // Accounts used only here: 31108 needs a cost centre; 31109 has no commitment.
    erp_.db().exec("INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, POSSUI_CENTRO_CUSTO) "
                   "VALUES (5108, 1, 31108, 1)");
    // Giving 31108 a commitment makes its case fail on the missing cost object rather than on the
    // commitment lookup.
    erp_.db().exec("INSERT INTO ARVEN_GER.EMPENHO (CODIGO_EMPENHO, CODIGO_CONTA_CONTABIL) VALUES (31108, 5108)");
    // 31109 gets an account but no EMPENHO row, so any line using it fails with "not found in the
    // commitment register".
    erp_.db().exec("INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, POSSUI_CENTRO_CUSTO) "
                   "VALUES (5109, 1, 31109, 0)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the log is cleared between cases. The chain tables need no clearing, because each
        // case asserts they stay empty.
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        // The setup SQL must run before start() so the trigger or parameter row exists when the
        // entry is processed.
        if (c.setup) erp_.db().exec(c.setup);
        start(scenario({entry(4001, 5001)}, c.requests));
        EXPECT_EQ(run(), vel::flows::kTextoFalha) << "the entry failed";
        EXPECT_TRUE(chainEmpty());
        // The entry id goes after the first field. For example, "WSDL - Pagamento Despesas|Falha
        // na Execução|..." becomes "WSDL - Pagamento Despesas|4001|Falha na Execução|...".
        EXPECT_EQ(log(), Rows{[&] {
                      std::string r = c.row;
                      return r.insert(r.find('|'), "|4001");
                  }()});
        // The flow gives the queue no reason: the log row has it.
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4001"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}}}));
        // A failed entry must not leave the connection inside a transaction, or the next case
        // would run in it.
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        // Undone after the checks so a trigger or parameter row from one case cannot change the
        // outcome of the next.
        if (c.teardown) erp_.db().exec(c.teardown);
    }
}

TEST_F(PagamentoContas, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    // Account 31110 exists (inserted below) but has no commitment yet, so the first run fails on
    // the second line.
    start(scenario({entry(4001, 5001)}, {request(5001, {line(11, "31105", "1000"), line(12, "31110", "500.75")})}));
    erp_.db().exec("INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, POSSUI_CENTRO_CUSTO) "
                   "VALUES (5110, 1, 31110, 0)");
    EXPECT_EQ(run(), vel::flows::kTextoFalha);
    ASSERT_TRUE(chainEmpty());
    // The id of the only log row, the failure, is what run() takes to reprocess that entry.
    const std::string failureRow = logOf("ID_INTEGRACAO_LOG").at(0);

    // The missing commitment is registered; the entry is reprocessed by its failure row twice.
    erp_.db().exec("INSERT INTO ARVEN_GER.EMPENHO (CODIGO_EMPENHO, CODIGO_CONTA_CONTABIL) VALUES (31110, 5110)");
    // Reprocessing twice and then running the queue again must not book the entry a second time.
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(), kTextoSucesso);

    // One payable of 1000 + 500.75 = 1500.75 proves that only one of the three later runs wrote
    // the chain.
    EXPECT_EQ(q("SELECT COUNT(*), SUM(VALOR) FROM ARVEN_FIN.TITULO_PAGAR"), Rows{"1|1500.75"});
    EXPECT_EQ(q("SELECT CODIGO_EMPENHO, VALOR FROM ARVEN_MAT.NOTA_ENTRADA_CUSTO ORDER BY 1"),
              (Rows{"31105|1000", "31110|500.75"}));
    // A single success acknowledgement follows the failure, however many times the entry was
    // reprocessed.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4001"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}},
                            {{"idTransacao", "4001"}, {"status", "2"}}}));
    // The repeated runs add no log rows beyond the failure and the one success.
    EXPECT_EQ(logOf("SITUACAO"), (Rows{"Falha na Execução", "Executado"}));
}

}  // namespace
