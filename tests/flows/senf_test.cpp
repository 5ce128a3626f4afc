// SENF import end to end: queue entries of event 6004 in veltrano-sim, the SENFs read from the
// SENF service, the export invoice (created when the ERP has none), its container and the
// container's products written into the demo ERP. An entry is committed whole or not at all,
// the invoice it creates included.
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

// ordemItem is seq and seqItemProcesso is seq × 10, so item 3 appears as ORDEM_ITEM_KOVA 3 and
// ITEM_PROCESSO_KOVA 30 in the expected products. A null partNumber or qtde leaves the key out,
// which the failure cases use.
json item(const char* partNumber, int seq, const char* qtde = "100", const char* ordem = "4501") {
    json i = {{"numSenf", "SENF-1"}, {"seqItemSenf", seq}, {"dataEmissaoSenf", "2026-12-10T11:00:00"},
              {"ordem", ordem}, {"ordemItem", seq}, {"seqItemProcesso", seq * 10}, {"valorUnitVmcvItem", "5.60"}};
    if (partNumber) i["partNumber"] = partNumber;
    if (qtde) i["qtdeItem"] = qtde;
    return i;
}

// Products 10101 and 10102 are in sales order 4501; 10205 is not.
json threeItems() { return {item("10101", 1), item("10102", 2, "50.5"), item("10205", 3)}; }

// A sea SENF of process PROC-0100 (no invoice in the ERP yet) for sales order 4501.
json header(const std::string& senf, json items, const char* processo = "PROC-0100") {
    // Flex fields feed the invoice: sAtribFlex1 the booking and sAtribFlex2 the vessel, both
    // longer than their columns; 4, 6 and 7 the draft deadline, departure and arrival; the empty 5
    // ends as null. The expenses hold two SEGURO lines, 100 then 120.
    return {{"numSenf", senf}, {"numProcesso", processo}, {"codViaTransporte", "01"}, {"codPortoEmbarque", "12"},
            {"codPortoDestino", "34"}, {"codAreaNegocio", "3"}, {"taxaMoedaConversaoSenf", "5.1234"},
            {"sAtribFlex1", "RESERVA-MSC-2026-000123-X"},
            {"sAtribFlex2", "MSC Aurora Atlântica Navegação Transoceânica Ltda"}, {"sAtribFlex4", "15/12/2026"},
            {"sAtribFlex5", ""}, {"sAtribFlex6", "20/12/2026"}, {"sAtribFlex7", "2027-01-25"},
            {"esSenfItemCollection", std::move(items)},
            {"esSenfDespesaCollection",
             {{{"codDespesa", "FRETE_MAR"}, {"valorDespesaPrevista", "1500.50"}},
              {{"codDespesa", "SEGURO"}, {"valorDespesaPrevista", "100"}},
              {{"codDespesa", "SEGURO"}, {"valorDespesaPrevista", "120"}},
              {{"codDespesa", "DESPACHO"}, {"valorDespesaPrevista", "99"}}}}};
}

// What the SENFs write (the demo's invoices 7001 and 7101 to 7106 and their containers left aside).
const std::vector<const char*> kChain = {
    "SELECT ID_INVOICE, NUMERO_INVOICE, ID_ORDEM_VENDA, MODO_TRANSPORTE, PORTO_ORIGEM, PORTO_DESTINO, "
    "CODIGO_EMPRESA_FATURAMENTO, NOME_NAVIO, NUMERO_RESERVA, CODIGO_DESPACHANTE, DATA_EXPECTATIVA_SAIDA, "
    "DATA_EXPECTATIVA_CHEGADA, DEAD_LINE_DRAFT, DEAD_LINE_CARGA, DATA_ENTREGA_DOCUMENTO FROM ARVEN_VEN.INVOICE "
    "WHERE ID_INVOICE NOT IN (7001, 7101, 7102, 7103, 7104, 7105, 7106) ORDER BY 1",
    "SELECT ID_CONTAINER, ID_INVOICE, NUMERO_CONTAINER, DATA_TAXA_CAMBIO, VALOR_TAXA_CAMBIO, VALOR_FRETE, VALOR_SEGURO, "
    "FRETE_COMPANHIA, NUMERO_EMBALAGEM_KOVA, TIPO_EMBALAGEM_KOVA FROM ARVEN_VEN.CONTAINER WHERE ID_CONTAINER NOT IN (9001, 9101, 9102, 91030, 91040, 91050, 91051, 91060) ORDER BY 1",
    "SELECT ID_CONTAINER_PRODUTO, ID_CONTAINER, SEQUENCIAL_PRODUTO, QUANTIDADE, VALOR, CODIGO_EMPRESA, LOCAL_EXPEDICAO, "
    "VALOR_FRETE, VALOR_UNITARIO_FOB, ITEM_INVOICE_KOVA, ITEM_PROCESSO_KOVA, ORDEM_ITEM_KOVA, DESCRICAO_CLIENTE "
    "FROM ARVEN_VEN.CONTAINER_PRODUTO WHERE ID_CONTAINER NOT IN (9101, 9102, 91030, 91040, 91050, 91051, 91060) ORDER BY 1",
};

// Shared by every test through InboundFlowTest; resourceName matches the "WSDL - SENF" identifier
// in the expected log rows.
const vel::test::InboundFlow kFlow = {.method = "updateSENF",
                                      .event = 6004,
                                      .operation = "getEsSenf",
                                      .resource = 110,
                                      .resourceName = "SENF"};

class Senf : public vel::test::InboundFlowTest {
protected:
    // Passing kChain makes chain() return the rows of its three queries in that order, which the
    // expected vector of the first test follows.
    Senf() : InboundFlowTest(kFlow, kChain) {}
    // An entry names its SENF by number.
    json entry(long id, const std::string& senf) const { return InboundFlowTest::entry(id, json{{"pkVc201", senf}}); }
    void SetUp() override {
        // Sales order 4501, in English, forwarder 5002, with products 1 and 2 priced.
        // (The demo ERP's row of order 4501 is replaced by this test's own.)
        erp_.db().exec("DELETE FROM ARVEN_VEN.ORDEM_VENDA WHERE ID_ORDEM_VENDA = 4501");
        // This row's language 2 gives the English descriptions in the expected products, and its
        // forwarder 5002 is the one new invoices carry.
        erp_.db().exec("INSERT INTO ARVEN_VEN.ORDEM_VENDA (ID_ORDEM_VENDA, ID_IDIOMA, CODIGO_DESPACHANTE) "
                       "VALUES (4501, 2, 5002)");
        // The expected rows give part 10101 product 1 with freight .75 and FOB 5.5, and 10102
        // product 2 with .8 and 6.25; 10205, product 3, has no row here and gets 0 for both.
        erp_.db().exec("INSERT INTO ARVEN_VEN.ORDEM_VENDA_ITEM (ID_ORDEM_VENDA_ITEM, ID_ORDEM_VENDA, SEQUENCIAL_PRODUTO, "
                       "VALOR_UNITARIO_FOB, VALOR_FRETE) VALUES (1, 4501, 1, 5.5, 0.75)");
        erp_.db().exec("INSERT INTO ARVEN_VEN.ORDEM_VENDA_ITEM (ID_ORDEM_VENDA_ITEM, ID_ORDEM_VENDA, SEQUENCIAL_PRODUTO, "
                       "VALOR_UNITARIO_FOB, VALOR_FRETE) VALUES (2, 4501, 2, 6.25, 0.8)");
    }
};

// Three entries, one SENF each, in one run: SENF-1 and SENF-3 create invoices 1 and 2, SENF-2 adds
// container 2 to the existing invoice 7001.
TEST_F(Senf, ASenfCreatesItsInvoiceOrReusesTheOneThereIsAndLoadsItsContainer) {
    // SENF-1: a new invoice for process PROC-0100. SENF-2: process INV-2026-0077 already has
    // invoice 7001. SENF-3: air, with a destination port of 0 (recorded, not blocking).
    json air = header("SENF-3", {item("10101", 1)}, "PROC-0101");
    // Way 04 becomes mode A on the invoice.
    air["codViaTransporte"] = "04";
    air["codPortoDestino"] = "0";
    // Without a rate the container's exchange rate is 0; without expenses its freight and
    // insurance are 0.
    air.erase("taxaMoedaConversaoSenf");
    air.erase("esSenfDespesaCollection");
    start(scenario({entry(4301, "SENF-1"), entry(4302, "SENF-2"), entry(4303, "SENF-3")},
                   {header("SENF-1", threeItems()), header("SENF-2", {item("10102", 1)}, "INV-2026-0077"), air}));
    // Server date read before the run; the pointer after the run must carry that day.
    const std::string today = module_->DateServer().substr(0, 10);
    EXPECT_EQ(run(), kTextoSucesso);

    const std::string chuck = "Frozen boneless beef – chuck Frozen beef chuck";
    const std::string striploin = "Frozen boneless beef – striploin Frozen beef striploin";
    const std::vector<Rows> expected = {
        // Sea: mode M with the vessel (40 characters), booking (20 characters), the order's
        // forwarder, day-first and ISO deadlines; empty or missing deadlines stay null. Air:
        // mode A, no vessel, destination port 0.
        {"1|PROC-0100|4501|M|12|34|3|MSC Aurora Atlântica Navegação Transoceâ|RESERVA-MSC-2026-000|5002|"
         "2026-12-20 00:00:00|2027-01-25 00:00:00|2026-12-15 00:00:00|<null>|<null>",
         "2|PROC-0101|4501|A|12|0|3|<null>|RESERVA-MSC-2026-000|5002|2026-12-20 00:00:00|2027-01-25 00:00:00|"
         "2026-12-15 00:00:00|<null>|<null>"},
        // Containers numbered by their id: sea freight and the last insurance of the
        // expenses, no road freight; the rate when given, else 0.
        {"1|1|1|2026-12-10 11:00:00|5.1234|0|120|1500.5|10|<null>", "2|7001|2|2026-12-10 11:00:00|5.1234|0|120|1500.5|10|<null>",
         "3|2|3|2026-12-10 11:00:00|0|0|0|0|10|<null>"},
        // Products priced from the order (10205 is not in it: 0), described in the order's
        // language, also on the invoice that already existed.
        {"1|1|1|100|5.6|3|L|.75|5.5|0|10|1|" + chuck, "2|1|2|50.5|5.6|3|L|.8|6.25|0|20|2|" + striploin,
         "3|1|3|100|5.6|3|L|0|0|0|30|3|Chilled boneless beef – rump cap Chilled beef rump cap",
         "4|2|2|100|5.6|3|L|.8|6.25|0|10|1|" + striploin, "5|3|1|100|5.6|3|L|.75|5.5|0|10|1|" + chuck},
    };
    EXPECT_EQ(chain(), expected);
    // Each log row reads identifier|queue key|situation|message|information, one per entry in
    // entry order.
    EXPECT_EQ(log(), (Rows{"WSDL - SENF|4301|Executado|<null>|Nº Ordem: 4501 Nº Senf: SENF-1",
                           "WSDL - SENF|4302|Executado|<null>|Nº Ordem: 4501 Nº Senf: SENF-2",
                           "WSDL - SENF|4303|Executado|<null>|Nº Ordem: 4501 Nº Senf: SENF-3"}));
    // Status 2 acknowledges each entry as done.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4301"}, {"status", "2"}},
                            {{"idTransacao", "4302"}, {"status", "2"}},
                            {{"idTransacao", "4303"}, {"status", "2"}}}));
    EXPECT_EQ(pointer(), today);
}

// One entry whose answer holds two SENF headers of process PROC-0100: the first creates invoice 1,
// the second reuses it, so containers 1 and 2 both point at invoice 1.
TEST_F(Senf, TheContainersOfOneProcessShareTheInvoiceCreatedForTheFirst) {
    start(scenario({entry(4301, "SENF-1")}, {header("SENF-1", {item("10101", 1)}), header("SENF-1", {item("10102", 1)})}));
    EXPECT_EQ(run(), kTextoSucesso);
    EXPECT_EQ(q("SELECT ID_INVOICE, NUMERO_INVOICE FROM ARVEN_VEN.INVOICE WHERE ID_INVOICE NOT IN (7001, 7101, 7102, 7103, 7104, 7105, 7106)"),
              Rows{"1|PROC-0100"});
    EXPECT_EQ(q("SELECT C.ID_CONTAINER, C.ID_INVOICE, P.SEQUENCIAL_PRODUTO FROM ARVEN_VEN.CONTAINER C, "
                "ARVEN_VEN.CONTAINER_PRODUTO P WHERE P.ID_CONTAINER = C.ID_CONTAINER AND C.ID_CONTAINER NOT IN (9101, 9102, 91030, 91040, 91050, 91051, 91060) ORDER BY 1"),
              (Rows{"1|1|1", "2|1|2"}));
}

// With every invoice removed, the only invoice after the run is the SENF's, and it still carries
// forwarder 5002.
TEST_F(Senf, TheFirstInvoiceOfTheErpCarriesItsOrdersForwarder) {
    // The forwarder is read from the sales order alone, also while the ERP has no invoice.
    erp_.db().exec("DELETE FROM ARVEN_VEN.INVOICE");
    start(scenario({entry(4301, "SENF-1")}, {header("SENF-1", {item("10101", 1)})}));
    EXPECT_EQ(run(), kTextoSucesso);
    EXPECT_EQ(q("SELECT NUMERO_INVOICE, CODIGO_DESPACHANTE FROM ARVEN_VEN.INVOICE"), Rows{"PROC-0100|5002"});
}

TEST_F(Senf, AnyFailureRollsBackTheWholeEntryWithItsInvoiceAndIsLoggedAndAcknowledgedAsFailed) {
    // "OV-4501" cannot be read as a number, and the log's information then names that text instead
    // of 4501.
    json badOrder = header("SENF-1", {item("10101", 1, "1", "OV-4501")});
    json badDate = header("SENF-1", threeItems());
    // 31 February does not exist, so the day-first draft deadline fails to parse.
    badDate["sAtribFlex4"] = "31/02/2026";
    json noDate = header("SENF-1", threeItems());
    // Only the first item loses its issue date, which in the first test became the container's
    // exchange date.
    noDate["esSenfItemCollection"][0].erase("dataEmissaoSenf");
    json portZero = header("SENF-1", threeItems());
    // Embarkation port 0 alone does not fail the entry; the last case pairs it with a refused
    // product to show it is reported in the message.
    portZero["codPortoEmbarque"] = "0";
    struct Case {
        const char* what;
        json senfs;
        const char* setup;  // SQL run before the run, undone by teardown after it
        const char* teardown;
        std::string row;  // identifier|situation|message|information
    };
    // Expected rows start with identifier and situation; the loop inserts the queue key after the
    // identifier.
    const std::string id = "WSDL - SENF|Falha na Execução|";
    const std::string falha = id + "Falha ao Gravar Informações.";
    const std::string info = "|Nº Ordem: 4501 Nº Senf: SENF-1";
    // Aborts the insert of product 3, the third item of threeItems, so products 1 and 2 are
    // written first and must be rolled back with the rest.
    const char* refuseProduct3 =
        "CREATE TRIGGER ARVEN_VEN.TRG_PRODUTO BEFORE INSERT ON CONTAINER_PRODUTO WHEN NEW.SEQUENCIAL_PRODUTO = 3 "
        "BEGIN SELECT RAISE(ABORT, 'produto bloqueado'); END";
    const std::vector<Case> cases = {
        {"service returns no SENF", json::array(), nullptr, nullptr,
         id + "XML não retornado pelo WebService!|Nº Senf: SENF-1"},
        {"SENF without items", {header("SENF-1", json::array())}, nullptr, nullptr,
         id + "Problemas com o XML! Nenhum item informado na <esSenfItemCollection> da SENF.|Nº Senf: SENF-1"},
        {"sales order is not a number", {badOrder}, nullptr, nullptr,
         "WSDL - SENF|Falha na Execução. Erro na Estrutura do XML. |<ordem> \"OV-4501\" não é um número válido|"
         "Nº Ordem: OV-4501 Nº Senf: SENF-1"},
        {"deadline is not a date", {badDate}, nullptr, nullptr,
         falha + "Falha ao Gravar Informações. /<sAtribFlex4> \"31/02/2026\" não é uma data válida" + info},
        {"first item without exchange date", {noDate}, nullptr, nullptr,
         falha + "Falha na Gravação dos Dados do Container Erro: <dataEmissaoSenf> não informado" + info},
        {"first item's part number is not a number", {header("SENF-1", {item("X-1", 1), item("10102", 2)})}, nullptr,
         nullptr,
         falha + " Falha ao gravar os Produtos do Container! Erro: <partNumber> \"X-1\" não é um número válido" + info},
        {"last item without quantity", {header("SENF-1", {item("10101", 1), item("10102", 2, nullptr)})}, nullptr,
         nullptr, falha + " Falha ao gravar os Produtos do Container! Erro: <qtdeItem> não informado" + info},
        {"second SENF header fails", {header("SENF-1", threeItems()), header("SENF-1", {item("X-1", 1)}, "PROC-0101")},
         nullptr, nullptr,
         falha + " Falha ao gravar os Produtos do Container! Erro: <partNumber> \"X-1\" não é um número válido" + info},
        {"the database refuses the container", {header("SENF-1", threeItems())},
         "CREATE TRIGGER ARVEN_VEN.TRG_CONTAINER BEFORE INSERT ON CONTAINER BEGIN SELECT RAISE(ABORT, 'container "
         "bloqueado'); END",
         "DROP TRIGGER ARVEN_VEN.TRG_CONTAINER",
         falha + "Falha ao gravar dados do Container! Erro: container bloqueado" + info},
        {"the database refuses the last product", {header("SENF-1", threeItems())}, refuseProduct3,
         "DROP TRIGGER ARVEN_VEN.TRG_PRODUTO",
         falha + "Falha ao gravar os Produtos do Container! Erro: produto bloqueado" + info},
        {"a port of 0 is told with a later failure", {portZero}, refuseProduct3, "DROP TRIGGER ARVEN_VEN.TRG_PRODUTO",
         falha + "Porto de Embarque não encontrado.Falha ao gravar os Produtos do Container! Erro: "
                 "produto bloqueado" + info},
    };
    // The log is cleared per case so log() holds only that case's row; setup SQL runs before start
    // so the trigger is in place for the run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        if (c.setup) erp_.db().exec(c.setup);
        start(scenario({entry(4301, "SENF-1")}, c.senfs));
        EXPECT_EQ(run(), kTextoFalha);
        EXPECT_TRUE(chainEmpty()) << "no invoice, container or product committed";
        // Inserts the key after the first '|': "WSDL - SENF|Falha…" becomes "WSDL -
        // SENF|4301|Falha…".
        EXPECT_EQ(log(), Rows{[&] {
                      std::string r = c.row;
                      return r.insert(r.find('|'), "|4301");
                  }()});
        // Status 4 is the failure acknowledgement, sent with pkVc209 and pkVc210 empty.
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4301"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}}}));
        // A failed entry must not leave the Veltrano connection inside a transaction.
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        // Runs after the checks so the trigger does not reach the next case.
        if (c.teardown) erp_.db().exec(c.teardown);
    }
}

// The trigger fails the first run at product 3; reprocessing after it is dropped must book the
// entry exactly once.
TEST_F(Senf, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    erp_.db().exec("CREATE TRIGGER ARVEN_VEN.TRG_PRODUTO BEFORE INSERT ON CONTAINER_PRODUTO WHEN NEW.SEQUENCIAL_PRODUTO = 3 "
                   "BEGIN SELECT RAISE(ABORT, 'produto bloqueado'); END");
    start(scenario({entry(4301, "SENF-1")}, {header("SENF-1", threeItems())}));
    EXPECT_EQ(run(), kTextoFalha);
    ASSERT_TRUE(chainEmpty());
    // Id of the failure row, used to reprocess by log id.
    const std::string failureRow = logOf("ID_INTEGRACAO_LOG").at(0);

    erp_.db().exec("DROP TRIGGER ARVEN_VEN.TRG_PRODUTO");
    // Reprocessing the row succeeds; a second reprocess of the same row and a plain run then also
    // answer success, and the counts below show they added nothing.
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(), kTextoSucesso);

    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_VEN.INVOICE WHERE NUMERO_INVOICE = 'PROC-0100'"), Rows{"1"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_VEN.CONTAINER WHERE ID_INVOICE NOT IN (7001, 7101, 7102, 7103, 7104, 7105, 7106)"), Rows{"1"});
    EXPECT_EQ(q("SELECT SEQUENCIAL_PRODUTO FROM ARVEN_VEN.CONTAINER_PRODUTO WHERE ID_CONTAINER NOT IN (9101, 9102, 91030, 91040, 91050, 91051, 91060) ORDER BY 1"),
              (Rows{"1", "2", "3"}));
    // One failure and one success acknowledgement: the repeated reprocess and the plain run
    // acknowledge nothing more.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4301"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}},
                            {{"idTransacao", "4301"}, {"status", "2"}}}));
    // The failure row, then a single success row.
    EXPECT_EQ(logOf("SITUACAO"), (Rows{"Falha na Execução", "Executado"}));
}

// The expected row is the failure row an empty service answer leaves, which the helper then
// reprocesses.
TEST_F(Senf, AnEmptyAnswerLeavesAFailureRowThatReprocessingReadsAgain) {
    expectEmptyAnswerReadAgain(entry(4301, "SENF-1"),
                               "WSDL - SENF|4301|Falha na Execução|XML não retornado pelo WebService!|Nº Senf: SENF-1");
}

}  // namespace
