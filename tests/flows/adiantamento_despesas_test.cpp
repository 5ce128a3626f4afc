// Expense-advance import end to end: queue entries of event 5055 in veltrano-sim, the advance
// requests read from the expense service, the advance, its payable and the payable's cost
// shares written into the demo ERP. An entry is committed whole or not at all.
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

// Builds one detail line of the advance request. A null account or value leaves that key out
// entirely, which is not the same as sending "0". The failure cases use this to model a line with
// no account or no value.
json line(int seq, const char* account, const char* value) {
    json l = {{"seqAdiantamento", seq}, {"numDocumento", "ADT-77"}};
    if (account) l["atribFlexVcString1"] = account;
    if (value) l["valorPagar"] = value;
    return l;
}

// An advance of 1300.50 to supplier 5002 by company area "3", document ADT-77.
json request(double numAdiantamento, json lines, const char* total = "1300.50") {
    json r = {{"numAdiantamento", numAdiantamento}, {"idSp", 9100}, {"codMoeda", "REAL"},
              {"dataSp", "2026-12-03T10:30:00"}, {"credor", "5002"}, {"numDocumento", "ADT-77"}, {"codArea", "3"},
              {"dtEmissao", "2026-12-01T09:15:00"}, {"dataVencimento", "2026-12-20T14:00:00"},
              {"esAdiantDespesasDetalhesCollection", std::move(lines)}};
    // A null total removes valorPagar from the header. The "request without valorPagar" case
    // relies on the key being absent, while "0" keeps it present with a zero value.
    if (total) r["valorPagar"] = total;
    return r;
}

// Freight 1000 on 31105 (cost centre, cost object 801), port fees 300.50 on 31106 (none).
json twoLines() { return {line(31, "31105", "1000"), line(32, "31106", "300.50")}; }

// The three queries behind chain(), in the order advance, payable, cost share. Each is ordered by
// its key so that rows compare in insertion order. The expected rows show columns joined by '|'
// and NULL printed as "<null>".
const std::vector<const char*> kChain = {
    "SELECT ID_ADIANTAMENTO_FORNECEDOR, CODIGO_EMPRESA, CODIGO_FORNECEDOR, DATA_CRIACAO, VALOR_ADIANTAMENTO, "
    "SEQUENCIAL_TITULO_PAGAR, ORIGEM FROM ARVEN_FIN.ADIANTAMENTO_FORNECEDOR ORDER BY 1",
    "SELECT SEQUENCIAL_TITULO_PAGAR, CODIGO_EMPRESA, CODIGO_EMPRESA_LOCAL, CODIGO_FORNECEDOR, DATA_EMISSAO, "
    "DATA_VENCIMENTO_ORIGINAL, DATA_VENCIMENTO, VALOR, NUMERO_TITULO, SEQUENCIAL_ESPECIE_TITULO, ORIGEM, CODIGO_INDICE, "
    "ID_ADIANTAMENTO_FORNECEDOR FROM ARVEN_FIN.TITULO_PAGAR ORDER BY 1",
    "SELECT ID_CUSTO_TITULO_PAGAR, SEQUENCIAL_TITULO_PAGAR, CODIGO_OBJETO_CUSTO, CODIGO_EMPENHO, VALOR, ORIGEM "
    "FROM ARVEN_FIN.CUSTO_TITULO_PAGAR ORDER BY 1",
};

// Describes the flow under test to the shared inbound fixture: the method that is run, the queue
// event it reads, the service operation and the resource it is registered under.
const vel::test::InboundFlow kFlow = {.method = "updateAdiantamento_Despesas",
                                      .event = 5055,
                                      .operation = "getAdiantamentoDespesa",
                                      .resource = 113,
                                      .resourceName = "ADIANTAMENTO_DESPESAS"};

class AdiantamentoDespesas : public vel::test::InboundFlowTest {
protected:
    // Hands the flow and the three-table chain to the base fixture, which uses them for start(),
    // run(), chain() and chainEmpty().
    AdiantamentoDespesas() : InboundFlowTest(kFlow, kChain) {}
    void SetUp() override {
        // The entity of ERP code 3 carries company 3's tax number: the advance is linked to its
        // payable through it.
        erp_.db().exec("INSERT INTO ARVEN_VEN.ENTIDADE (ID_ENTIDADE, CODIGO_ENTIDADE, NOME, CPF_CNPJ) "
                       "VALUES (913, 3, 'Arven Filial Santos', '12345678000352')");
        // 31108 needs a cost centre but has no cost object yet.
        erp_.db().exec("INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, "
                       "POSSUI_CENTRO_CUSTO) VALUES (5108, 1, 31108, 1)");
        // The NULL cost object is what makes any line on 31108 fail with "Código Objeto Custo não
        // parametrizado". The reprocessing test later sets it to 808 to show that the same entry
        // then books.
        erp_.db().exec("INSERT INTO ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA (CODIGO_CONTA_CONTABIL, CODIGO_OBJETO_CUSTO) "
                       "VALUES (5108, NULL)");
    }
};

// Two queue entries in one run. Each is booked as its own advance, payable and cost shares, and
// each is logged and acknowledged separately.
TEST_F(AdiantamentoDespesas, AGoodAdvanceIsBookedWithItsPayableAndCostShares) {
    // The second request has one line of 80 with a matching total of 80. Its own document number
    // makes its payable row distinguishable from the first one.
    json dollar = request(6002, {line(41, "31106", "80")}, "80");
    dollar["codMoeda"] = "USD";
    dollar["numDocumento"] = "ADT-78";
    // Each entry pairs a transaction id with the number under which the service is asked for a
    // request. Here 4101 maps to request 6001 and 4102 maps to request 6002.
    start(scenario({entry(4101, 6001), entry(4102, 6002)}, {request(6001, twoLines()), dollar}));
    // Keeps the YYYY-MM-DD part of the module's server date. After a successful run, pointer() is
    // expected to hold exactly this day.
    const std::string today = module_->DateServer().substr(0, 10);
    EXPECT_EQ(run(), kTextoSucesso);

    const std::vector<Rows> expected = {
        // The advance of company 3 (by its area), linked to its payable and marked as its origin.
        {"1|3|5002|2026-12-03 10:30:00|1300.5|1|A", "2|3|5002|2026-12-03 10:30:00|80|2|A"},
        // The payable: company from codArea as a number, dates without time, currency "REAL"
        // is index 1 without lookup, USD looked up (2), pointing at its advance.
        {"1|3|3|5002|2026-12-01 00:00:00|2026-12-20 00:00:00|2026-12-20 00:00:00|1300.5|ADT-77|1|A|1|1",
         "2|3|3|5002|2026-12-01 00:00:00|2026-12-20 00:00:00|2026-12-20 00:00:00|80|ADT-78|1|A|2|2"},
        // Cost shares: 31105 has cost object 801; 31106 has no cost centre and so no cost
        // object (it does not inherit the line before's).
        {"1|1|801|31105|1000|A", "2|1|<null>|31106|300.5|A", "3|2|<null>|31106|80|A"},
    };
    // Keys link across the three tables. Advance 1 names payable 1 and advance 2 names payable 2.
    // The cost-share rows carry their payable in the second column: 1, 1, then 2.
    EXPECT_EQ(chain(), expected);
    // The information column names the first detail line's seqAdiantamento (31, then 41), not the
    // request's numAdiantamento.
    EXPECT_EQ(log(), (Rows{"WSDL - Adiantamento de Despesas|4101|Executado|<null>|Nº Adiantamento: 31",
                           "WSDL - Adiantamento de Despesas|4102|Executado|<null>|Nº Adiantamento: 41"}));
    // A success is acknowledged with status "2" only. The failure acknowledgements in the later
    // tests carry status "4" plus empty pkVc209 and pkVc210.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4101"}, {"status", "2"}}, {{"idTransacao", "4102"}, {"status", "2"}}}));
    EXPECT_EQ(pointer(), today);
}

// Only the first request of entry 4101 is booked. The zero-paying request that follows it adds
// nothing and does not attach to what was already written.
TEST_F(AdiantamentoDespesas, ARequestWithNothingToPayBooksNothingOfItsOwn) {
    // The second request pays "0": it writes no advance, payable or share, and does not reuse
    // the first request's advance and payable either.
    start(scenario({entry(4101, 6001)}, {request(6001, twoLines()), request(6001, {line(33, "31106", "0")}, "0")}));
    EXPECT_EQ(run(), kTextoSucesso);
    // One advance summing 1300.5 means the zero request neither added a row nor changed the first
    // one's value.
    EXPECT_EQ(q("SELECT COUNT(*), SUM(VALOR_ADIANTAMENTO) FROM ARVEN_FIN.ADIANTAMENTO_FORNECEDOR"), Rows{"1|1300.5"});
    EXPECT_EQ(q("SELECT COUNT(*), SUM(VALOR) FROM ARVEN_FIN.TITULO_PAGAR"), Rows{"1|1300.5"});
    EXPECT_EQ(q("SELECT COUNT(*), SUM(VALOR) FROM ARVEN_FIN.CUSTO_TITULO_PAGAR"), Rows{"2|1300.5"});
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4101"}, {"status", "2"}}}));
}

// Each case runs entry 4101 against a different bad answer and checks the same outcome every time:
// nothing written in any of the three tables, one failure log row, a status "4" acknowledgement
// and no transaction left open.
TEST_F(AdiantamentoDespesas, AnyFailureRollsBackTheWholeEntryAndIsLoggedAndAcknowledgedAsFailed) {
    json textCredor = request(6001, twoLines());
    // A supplier that does not parse as a number fails the entry with a structure error naming the
    // offending value.
    textCredor["credor"] = "Despachante Santos";
    // The total is "0", one line is "0" and the other line has no value. No request in the
    // document then has anything to pay.
    json zero = request(6001, {line(31, "31105", "0"), line(32, "31106", nullptr)}, "0");
    struct Case {
        const char* what;
        json requests;
        const char* setup;  // SQL run before the run, undone by teardown after it
        const char* teardown;
        std::string row;  // identifier|situation|message|information
    };
    // The log row layout is identifier|transaction|situation|message|information. The case rows
    // leave out the transaction, and it is spliced in further down.
    const std::string id = "WSDL - Adiantamento de Despesas|Falha na Execução|";
    const std::vector<Case> cases = {
        {"service returns no request", json::array(), nullptr, nullptr,
         id + "XML não retornado pelo WebService!|Nº Documento: 6001"},
        {"request without lines", {request(6001, json::array())}, nullptr, nullptr,
         id + "O Arquivo XML não possui a TAG <esAdiantDespesasDetalhesCollection> com o rateio das despesas.|"
              "Nº Documento: 6001"},
        {"request without valorPagar", {request(6001, twoLines(), nullptr)}, nullptr, nullptr,
         id + "Problemas com o XML! O Valor a Pagar não veio informado na tag <valorPagar> do Header.|"
              "Nº Adiantamento: 31"},
        {"only request with nothing to pay", {zero}, nullptr, nullptr,
         id + "Problemas com o XML! Nenhum adiantamento com valor a pagar no documento.|Nº Adiantamento: 31"},
        {"first line without account", {request(6001, {line(31, nullptr, "1000"), line(32, "31106", "300.50")})},
         nullptr, nullptr,
         id + "Problemas com o XML! Código da Conta Contábil não informado no FlexVcString1 do DetalhesCollection.|"
              "Nº Adiantamento: 31"},
        {"last line's account has no cost object", {request(6001, {line(31, "31105", "1000"), line(32, "31108", "300.50")})},
         nullptr, nullptr,
         id + "Código Objeto Custo não parametrizado no De->Para do Cadastro de Integração KOVA para a Conta Contábil "
              "31108|Nº Adiantamento: 31"},
        {"shares do not add up", {request(6001, twoLines(), "1300.51")}, nullptr, nullptr,
         id + "O valor da soma do Rateio do Custo não confere com o Valor Total da Despesa|Nº Adiantamento: 31"},
        {"second request fails", {request(6001, twoLines()), request(6001, {line(41, "31108", "5")}, "5")}, nullptr,
         nullptr,
         id + "Código Objeto Custo não parametrizado no De->Para do Cadastro de Integração KOVA para a Conta Contábil "
              "31108|Nº Adiantamento: 31"},
        {"the database refuses the last write", {request(6001, twoLines())},
         "CREATE TRIGGER ARVEN_FIN.TRG_CUSTO BEFORE INSERT ON CUSTO_TITULO_PAGAR WHEN NEW.CODIGO_EMPENHO = 31106 "
         "BEGIN SELECT RAISE(ABORT, 'rateio bloqueado'); END",
         "DROP TRIGGER ARVEN_FIN.TRG_CUSTO",
         id + "Falha ao Gravar Informações do Rateio de Custo.statement failed: rateio bloqueado|Nº Adiantamento: 31"},
        {"supplier is not a number", {textCredor}, nullptr, nullptr,
         id + "Erro estrutura XML. <credor> \"Despachante Santos\" não é um número válido|Nº Adiantamento: 31"},
    };
    // The cases share one fixture. The log is cleared so that log() sees only this case's row.
    // Each case's trigger is created before its run and dropped after its checks. Only EXPECT is
    // used inside the loop, so the teardown is always reached.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        if (c.setup) erp_.db().exec(c.setup);
        start(scenario({entry(4101, 6001)}, c.requests));
        EXPECT_EQ(run(), kTextoFalha);
        // This also covers the trigger case. There, the advance, the payable and the 31105 share
        // are written before the 31106 share is refused, and all of them must be gone afterwards.
        EXPECT_TRUE(chainEmpty());
        EXPECT_EQ(log(), Rows{[&] {
                      std::string r = c.row;
                      // Inserts the transaction after the first field. For example, "WSDL -
                      // Adiantamento de Despesas|Falha…" becomes "WSDL - Adiantamento de
                      // Despesas|4101|Falha…".
                      return r.insert(r.find('|'), "|4101");
                  }()});
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4101"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}}}));
        // After a failure, the Veltrano connection must not be left inside a transaction, or the
        // next case would run inside it.
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        if (c.teardown) erp_.db().exec(c.teardown);
    }
}

// A zero-paying request is skipped only when none of its lines carries a value. Otherwise the
// whole entry fails, even when a valid request follows it.
TEST_F(AdiantamentoDespesas, ARequestPayingZeroIsSkippedOnlyWhenItsLinesCarryNoValue) {
    // A request paying "0" books nothing. Lines without values go with it; lines with values
    // would be lost with it, so they fail the entry, whatever request follows.
    const json zeroLines = {line(31, "31105", "0"), line(32, "31106", "0.00"), line(33, "31106", nullptr)};
    const json valuedLines = {line(31, "31105", "0"), line(32, "31106", "150.25")};
    json zero = request(6001, zeroLines, "0");
    json zeroValued = request(6001, valuedLines, "0");
    // The failure message quotes this document number.
    zeroValued["numDocumento"] = "ADT-70";
    const json valued = request(6001, {line(41, "31106", "200.00")}, "200.00");
    const std::string lost = "|Nº Adiantamento: 31";
    struct Case {
        const char* what;
        json requests;
        std::string_view result;
        Rows booked;  // advances|payables|cost shares, each as count|sum
        std::string status;
        Rows log;     // situation|message|information
    };
    // With no rows, COUNT gives 0 and SUM gives NULL, which is printed as "<null>".
    const Rows nothing = {"0|<null>", "0|<null>", "0|<null>"};
    const std::string failed = "Falha na Execução|Problemas com o XML! O Valor a Pagar veio \"0\" na tag <valorPagar> do "
                               "Header do documento ";
    const std::string failedEnd = ", mas o rateio <esAdiantDespesasDetalhesCollection> traz valores.";
    const std::vector<Case> cases = {
        {"zero, lines without values, alone", {zero}, kTextoFalha, nothing, "4",
         {"Falha na Execução|Problemas com o XML! Nenhum adiantamento com valor a pagar no documento." + lost}},
        {"zero, lines without values, then 200.00", {zero, valued}, kTextoSucesso,
         {"1|200", "1|200", "1|200"}, "2", {"Executado|<null>" + lost}},
        {"zero, lines with values, alone", {zeroValued}, kTextoFalha, nothing, "4",
         {failed + "ADT-70" + failedEnd + lost}},
        {"zero, lines with values, then 200.00", {zeroValued, valued}, kTextoFalha, nothing, "4",
         {failed + "ADT-70" + failedEnd + lost}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Shares are deleted first, then payables, then advances. This way each case's counts
        // reflect only its own run.
        for (const char* t : {"CUSTO_TITULO_PAGAR", "TITULO_PAGAR", "ADIANTAMENTO_FORNECEDOR"})
            erp_.db().exec(std::string("DELETE FROM ARVEN_FIN.") + t);
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        start(scenario({entry(4101, 6001)}, c.requests));
        EXPECT_EQ(run(), c.result);
        // Each aggregate query yields exactly one row, and .at(0) takes it. The three rows compare
        // as advances, payables and shares.
        EXPECT_EQ((Rows{q("SELECT COUNT(*), SUM(VALOR_ADIANTAMENTO) FROM ARVEN_FIN.ADIANTAMENTO_FORNECEDOR").at(0),
                        q("SELECT COUNT(*), SUM(VALOR) FROM ARVEN_FIN.TITULO_PAGAR").at(0),
                        q("SELECT COUNT(*), SUM(VALOR) FROM ARVEN_FIN.CUSTO_TITULO_PAGAR").at(0)}),
                  c.booked);
        Rows logged;
        for (const auto& r : c.log) logged.push_back("WSDL - Adiantamento de Despesas|4101|" + r);
        EXPECT_EQ(log(), logged);
        // ASSERT stops the test here, so acks()[0] is never read when no acknowledgement exists.
        ASSERT_EQ(acks().size(), 1u);
        EXPECT_EQ(acks()[0]["status"], c.status);
    }
}

// The document number goes into the payable's NUMERO_TITULO VARCHAR2(100): one character
// more is refused as Oracle refuses it (the entry fails whole, named by Oracle's error, and is
// acknowledged "4"); a number of exactly 100 characters is booked.
TEST_F(AdiantamentoDespesas, ADocumentNumberLongerThanItsColumnFailsAsOnOracle) {
    json tooLong = request(6001, twoLines());
    // 101 characters, one more than NUMERO_TITULO holds.
    tooLong["numDocumento"] = std::string(101, 'D');
    start(scenario({entry(4101, 6001)}, {tooLong}));
    EXPECT_EQ(run(), kTextoFalha);
    EXPECT_TRUE(chainEmpty());
    const Rows failure = log();
    ASSERT_EQ(failure.size(), 1u);
    // Using rfind from position 0 is a starts-with check. Only the prefix up to the Oracle limits
    // is compared, and on a mismatch the full row is printed.
    EXPECT_EQ(failure[0].rfind("WSDL - Adiantamento de Despesas|4101|Falha na Execução|Falha ao Gravar Informações do "
                               "Título a Pagar. Verifique! Erro: ORA-12899: value too large for column "
                               "\"ARVEN_FIN\".\"TITULO_PAGAR\".\"NUMERO_TITULO\" (actual: 101, maximum: 100)",
                               0),
              0u)
        << failure[0];
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4101"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}}}));

    json atLimit = request(6002, twoLines());
    atLimit["numDocumento"] = std::string(100, 'D');
    // A fresh scenario for a second entry. The acknowledgements checked below hold only 4102.
    start(scenario({entry(4102, 6002)}, {atLimit}));
    EXPECT_EQ(run(), kTextoSucesso);
    // Exactly one payable exists with the 100-character number. This shows that the failed
    // 101-character entry left nothing behind.
    EXPECT_EQ(q("SELECT NUMERO_TITULO, VALOR FROM ARVEN_FIN.TITULO_PAGAR"), Rows{std::string(100, 'D') + "|1300.5"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_FIN.CUSTO_TITULO_PAGAR"), Rows{"2"});
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4102"}, {"status", "2"}}}));
}

TEST_F(AdiantamentoDespesas, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    // The second line's account 31108 has no cost object, so this first run fails.
    start(scenario({entry(4101, 6001)}, {request(6001, {line(31, "31105", "1000"), line(32, "31108", "300.50")})}));
    EXPECT_EQ(run(), kTextoFalha);
    ASSERT_TRUE(chainEmpty());
    // The failure row's id is what run() takes to reprocess that entry.
    const std::string failureRow = logOf("ID_INTEGRACAO_LOG").at(0);

    // The missing cost object is registered; the entry is reprocessed by its failure row twice.
    erp_.db().exec("UPDATE ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA SET CODIGO_OBJETO_CUSTO = 808 "
                   "WHERE CODIGO_CONTA_CONTABIL = 5108");
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    // A second reprocessing of the same failure row must not book the entry again. The counts
    // below stay at one advance and one payable.
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(), kTextoSucesso);

    EXPECT_EQ(q("SELECT COUNT(*), SUM(VALOR_ADIANTAMENTO) FROM ARVEN_FIN.ADIANTAMENTO_FORNECEDOR"), Rows{"1|1300.5"});
    EXPECT_EQ(q("SELECT COUNT(*), SUM(VALOR) FROM ARVEN_FIN.TITULO_PAGAR"), Rows{"1|1300.5"});
    EXPECT_EQ(q("SELECT CODIGO_EMPENHO, CODIGO_OBJETO_CUSTO, VALOR FROM ARVEN_FIN.CUSTO_TITULO_PAGAR ORDER BY 1"),
              (Rows{"31105|801|1000", "31108|808|300.5"}));
    // The transaction is acknowledged twice in total, first as failed and then once as booked,
    // despite the repeated reprocessing.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4101"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}},
                            {{"idTransacao", "4101"}, {"status", "2"}}}));
    // After the three runs, the log holds just the original failure and one "Executado" row.
    EXPECT_EQ(logOf("SITUACAO"), (Rows{"Falha na Execução", "Executado"}));
}

TEST_F(AdiantamentoDespesas, AnEmptyAnswerLeavesAFailureRowThatReprocessingReadsAgain) {
    // The shared helper checks that an empty service answer leaves this failure row and that
    // reprocessing that row asks the service again.
    expectEmptyAnswerReadAgain(entry(4101, 6001), "WSDL - Adiantamento de Despesas|4101|Falha na Execução|XML não "
                                                  "retornado pelo WebService!|Nº Documento: 6001");
}

}  // namespace
