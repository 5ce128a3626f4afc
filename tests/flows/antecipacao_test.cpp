// Exchange-advance import end to end: queue entries of event 6011 in veltrano-sim, the
// contract launches read from the exchange-accounting service, the exchange contract, its link
// to the payment-order item and (spot contracts) its movement written into the demo ERP.
#include <gtest/gtest.h>

#include "exchange_fixture.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using vel::test::launch;
using vel::test::launchItem;
using Rows = std::vector<std::string>;

namespace {

// A credit item financing sales order 4501 of payment order `ordem`.
json credit(const char* valor, const char* ordem = "OP-2026-0001") {
    // Every item carries launch id 8101 and keeps it even when a test renumbers the contract's
    // header, as the spot contract of the first test does. The order number in referencia2 picks
    // the payment-order item the credit links to: 41 for OP-2026-0001 and 42 for OP-2026-0002.
    return launchItem(8101, {{"contaContabil1", "11201"}, {"empresa", "9003"}, {"referencia2", ordem}, {"flex6", "4501"},
                             {"flex10", "INV-2026-0077"}, {"valorMe", valor}});
}

// Contract `numero` of entity 9003 (branch 3) at bank 341, account 45678, credited on 17 Dec,
// documents delivered on 10 Dec.
json contract(const char* numero, const char* tipoDoc, json items) {
    // Header dates come in three spellings: 17-DEC-2026 in flex6, 10-Dec-2026 in flex7 and an ISO
    // timestamp in dtContabil. The account is sent as 045678, with a leading zero. The spot
    // movement of the first test is settled on 2026-12-06, the day of dtContabil.
    return launch(8101,
                  {{"referencia1", numero}, {"tipoDoc", tipoDoc}, {"flex2", "341"}, {"flex5", "045678"},
                   {"flex6", "17-DEC-2026"}, {"flex7", "10-Dec-2026"}, {"dtContabil", "2026-12-06T00:00:00"}},
                  std::move(items));
}

// An explicit column list fixes the order of each result row, and columns seven to ten are the
// four dates that the fixture's d holds.
const char* const kContratos =
    "SELECT ID_CONTRATO_CAMBIO, CODIGO_EMPRESA, CODIGO_BANCO, MOEDA, OPERACAO, NUMERO_CONTRATO, DATA_CONTRATO, "
    "DATA_ENTREGA_DOCUMENTOS, DATA_VALIDADE, DATA_CREDITO, VALOR_TOTAL, VALOR_CAMBIO, SEQUENCIAL_CONTA_CORRENTE, "
    "CODIGO_CONTA_CONTABIL, CODIGO_HISTORICO, ID_PRODUTO_FINANCEIRO FROM ARVEN_FIN.CONTRATO_CAMBIO ORDER BY 1";
// Rows read link id, payment-order item, contract and linked value, the column order the last test
// inserts into.
const char* const kVinculos = "SELECT * FROM ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO ORDER BY 1";
const char* const kMovimentos =
    "SELECT ID_MOVIMENTO_CONTRATO_CAMBIO, ID_CONTRATO_CAMBIO, ID_INVOICE, CODIGO_EMPRESA, DATA_MOVIMENTO, VALOR, "
    "ADIANTAMENTO, DATA_LIQUIDACAO, TAXA_CONVERSAO FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO ORDER BY 1";

// Ties the fixture to method updateAntecipacao, queue event 6011 and resource 117.
const vel::test::InboundFlow kFlow = vel::test::exchangeFlow("updateAntecipacao", 6011, 117, "ANTECIPACAO");

class Antecipacao : public vel::test::ExchangeFlowTest {
protected:
    Antecipacao() : ExchangeFlowTest(kFlow) {}
    // Payment orders received by the branch, with their items for sales order 4501.
    void paymentOrders() {
        // Both items finance sales order 4501 of company 3 and differ only by payment order, so a
        // credit's referencia2 alone decides the link. The reprocessing test calls this only after
        // its first run, which is why that run fails.
        erp_.db().exec("INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO (ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, NUMERO_ORDEM_PAGAMENTO) "
                       "VALUES (50, 3, 'OP-2026-0001')");
        erp_.db().exec("INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO (ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, NUMERO_ORDEM_PAGAMENTO) "
                       "VALUES (51, 3, 'OP-2026-0002')");
        erp_.db().exec("INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_ITEM (ID_ORDEM_PAGAMENTO_ITEM, ID_ORDEM_PAGAMENTO, "
                       "ID_ORDEM_VENDA) VALUES (41, 50, 4501)");
        erp_.db().exec("INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_ITEM (ID_ORDEM_PAGAMENTO_ITEM, ID_ORDEM_PAGAMENTO, "
                       "ID_ORDEM_VENDA) VALUES (42, 51, 4501)");
    }
    // The contract, documents, validity and credit dates of every contract these tests write, in
    // kContratos' column order; here the validity date equals the contract date.
    std::string d = "2026-12-05 00:00:00|2026-12-10 00:00:00|2026-12-05 00:00:00|2026-12-17 00:00:00";
};

TEST_F(Antecipacao, AnAdvanceAndASpotContractAreBookedWithTheirLinksAndMovement) {
    paymentOrders();
    // Entry 4201: an advance with a debit item (skipped) and a credit item. Entry 4202: a spot
    // contract, whose movement settles the invoice of the sales order.
    json debit = launchItem(8101, {{"chaveLancamento", "DB"}, {"valorMe", "1"}});
    // Document type PR makes this the spot contract, and its credit names OP-2026-0002, so it
    // links to item 42.
    json spot = contract("ACC-2026-02", "PR", {credit("2500", "OP-2026-0002")});
    // Matches the header to queue entry 4202, while its credit item still carries 8101 from
    // credit().
    spot["idLancamento"] = 8102;
    start(scenario({entry(4201, 8101), entry(4202, 8102)},
                                      {contract("ACC-2026-01", "AN", {debit, credit("6000.50")}), spot}));
    EXPECT_EQ(run(), kTextoSucesso);

    // Operation "P", dollars, branch 3, its account 31 and product 61, the head office's
    // accounting account 5201, the branch's history code for advances.
    EXPECT_EQ(q(kContratos), (Rows{"1|3|341|2|P|ACC-2026-01|" + d + "|6000.5|5.125|31|5201|71|61",
                                   "2|3|341|2|P|ACC-2026-02|" + d + "|2500|5.125|31|5201|71|61"}));
    // Contract 1 links 6000.5 to item 41 and contract 2 links 2500 to item 42; the debit item of
    // value 1 adds nothing to either total.
    EXPECT_EQ(q(kVinculos), (Rows{"1|41|1|6000.5", "2|42|2|2500"}));
    // Only the PR contract, id 2, gets a movement: invoice 7001 of order 4501, its 2500, the
    // contract's 5.125 rate and advance flag 0. The AN contract gets none.
    EXPECT_EQ(q(kMovimentos), Rows{"1|2|7001|3|2026-12-05 10:30:00|2500|0|2026-12-06 00:00:00|5.125"});
    // The second row also reads launch 8101, although its entry and header carry 8102.
    EXPECT_EQ(log(),
              (Rows{"WSDL - Antecipação|4201|Executado|<null>|Id. Lançamento: 8101 Nº Contrato Cambio: ACC-2026-01",
                    "WSDL - Antecipação|4202|Executado|<null>|Id. Lançamento: 8101 Nº Contrato Cambio: ACC-2026-02"}));
    // A successful entry is acknowledged with status 2 and no reason or document fields.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4201"}, {"status", "2"}}, {{"idTransacao", "4202"}, {"status", "2"}}}));
}

TEST_F(Antecipacao, EachContractOfALaunchSumsOnlyItsOwnCreditItems) {
    paymentOrders();
    // The first contract has two credit items: the second updates the contract's total and its
    // link to the sum of both. The second contract starts its own sum.
    start(scenario(
        {entry(4201, 8101)},
        {contract("ACC-A", "AN", {credit("1000"), credit("2000")}), contract("ACC-B", "AN", {credit("500", "OP-2026-0002")})}));
    EXPECT_EQ(run(), kTextoSucesso);
    // ACC-A totals 1000 + 2000 = 3000, and ACC-B totals 500 rather than 3500, so the sum restarts
    // with each contract.
    EXPECT_EQ(q("SELECT ID_CONTRATO_CAMBIO, NUMERO_CONTRATO, VALOR_TOTAL FROM ARVEN_FIN.CONTRATO_CAMBIO ORDER BY 1"),
              (Rows{"1|ACC-A|3000", "2|ACC-B|500"}));
    // Each contract has one link row holding the same sum as its total, not one row per credit
    // item.
    EXPECT_EQ(q(kVinculos), (Rows{"1|41|1|3000", "2|42|2|500"}));
}

TEST_F(Antecipacao, AnyFailureRollsBackTheWholeLaunchAndIsLoggedAndAcknowledgedWithItsReason) {
    // The document text of every case whose launch was read; the no-launch case shows the entry's
    // launch number instead.
    const std::string info = "Id. Lançamento: 8101 Nº Contrato Cambio: ACC-2026-01";
    json noAccount = contract("ACC-2026-01", "AN", {credit("1")});
    // Current account 11111, which the ERP does not hold, for the header-error case.
    noAccount["flex5"] = "11111";
    json badItem = credit("1");
    // Accounting account 99999, which the ERP does not hold.
    badItem["contaContabil1"] = "99999";
    json noInvoice = credit("2");
    // Invoice INV-X, which the ERP does not hold for sales order 4501.
    noInvoice["flex10"] = "INV-X";
    json textOrder = credit("3", "OP-2026-0002");
    // A sales order that is not a number. It belongs to the second contract of its case, so the
    // first contract is written before the error.
    textOrder["flex6"] = "abc";
    struct Case {
        const char* what;
        json launches;
        Rows rows;           // situation|message
        std::string reason;  // of the acknowledgement
        std::string document;
    };
    const std::vector<Case> cases = {
        {"service returns no launch", json::array(),
         {"Falha na Execução|XML não retornado pelo WebService!"}, "XML não retornado pelo WebService!",
         "Nº Documento: 8101"},
        {"document type neither AN nor PR", {contract("ACC-2026-01", "XX", {credit("1")})},
         {"Falha na Execução|Problemas com o XML! O TipoDoc do Header diferente de AN ou PR!"},
         "Problemas com o XML! O TipoDoc do Header diferente de AN ou PR!", info},
        {"current and accounting accounts unknown", {[&] {
             // Header and item both fail here, and the expected message shows the header error
             // followed directly by the item error, so one launch can report several problems in
             // one reason.
             json c = noAccount;
             c["ceCtbItemCollection"] = {badItem};
             return c;
         }()},
         {"Falha na Execução|Problemas com o XML! O número da Conta Corrente (Flex5) ou Banco (Flex2) não foram "
          "informados no Header ou não localizados no ERP!Conta contábil não informada no XML! Campo <ContaContabil1> "
          "do ItemCollection lançamento de crédito!"},
         "Problemas com o XML! O número da Conta Corrente (Flex5) ou Banco (Flex2) não foram informados no Header ou não "
         "localizados no ERP!Conta contábil não informada no XML! Campo <ContaContabil1> do ItemCollection lançamento de "
         "crédito!",
         info},
        {"payment order not stored", {contract("ACC-2026-01", "AN", {credit("1", "OP-9")})},
         {"Falha na Execução|Problemas ao vincular Contrato Câmbio Adiantamento com Ordem Pagamento de Nr. OP-9"},
         "Problemas ao vincular Contrato Câmbio Adiantamento com Ordem Pagamento de Nr. OP-9", info},
        {"first item fails, the second would succeed", {contract("ACC-2026-01", "AN", {badItem, credit("2")})},
         {"Falha na Execução|Conta contábil não informada no XML! Campo <ContaContabil1> do ItemCollection lançamento de "
          "crédito!"},
         "Conta contábil não informada no XML! Campo <ContaContabil1> do ItemCollection lançamento de crédito!", info},
        {"last item of a spot contract without its invoice", {contract("ACC-2026-01", "PR", {credit("1"), noInvoice})},
         {"Falha na Execução|Invoice de no. INV-X não encontrada para a Ordem Venda No. 4501"},
         "Invoice de no. INV-X não encontrada para a Ordem Venda No. 4501", info},
        // An error that ends the launch leaves its own row and the launch's failure row.
        {"sales order not a number, after the first contract was written",
         {contract("ACC-2026-01", "AN", {credit("1")}), contract("ACC-2026-03", "AN", {textOrder})},
         {"Falha na Execução. Erro Estrutura XML. |<flex6> \"abc\" não é um número válido",
          "Falha na Execução|<flex6> \"abc\" não é um número válido"},
         "<flex6> \"abc\" não é um número válido", "Id. Lançamento: 8101 Nº Contrato Cambio: ACC-2026-03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty exchange tables and the same two payment orders, so no case
        // sees what an earlier one wrote.
        clearExchangeTables();
        paymentOrders();
        // The snapshot is taken after seeding, so the comparison below proves the failed launch
        // left nothing, not even a contract written before its error.
        const auto before = exchangeTables();
        start(scenario({entry(4201, 8101)}, c.launches));
        EXPECT_EQ(run(), kTextoFalha);
        EXPECT_EQ(exchangeTables(), before) << "nothing of the launch is left";
        Rows expected;
        for (const auto& r : c.rows) {
            // Only the no-launch case uses the entry's document number, which equals its
            // c.document.
            const std::string rowInfo = c.launches.empty() ? "Nº Documento: 8101" : c.document;
            expected.push_back("WSDL - Antecipação|4201|" + r + "|" + rowInfo);
        }
        EXPECT_EQ(log(), expected);
        // A failed entry is acknowledged with status 4, the reason in pkVc209 and the document
        // text in pkVc210.
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4201"}, {"status", "4"}, {"pkVc209", c.reason}, {"pkVc210", c.document}}}));
        // The failure must leave no transaction open on the Veltrano connection for the next case.
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
    }
}

TEST_F(Antecipacao, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    start(scenario({entry(4201, 8101)}, {contract("ACC-2026-01", "AN", {credit("6000.50")})}));
    EXPECT_EQ(run(), kTextoFalha);  // no payment order yet
    // run() takes this failure row's id to reprocess the entry.
    const std::string failureRow = lastLogId();

    paymentOrders();
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    // The second reprocessing of the same failure row must write nothing more.
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    // A single contract row and a single link row remain after two reprocessings.
    EXPECT_EQ(q("SELECT NUMERO_CONTRATO, VALOR_TOTAL FROM ARVEN_FIN.CONTRATO_CAMBIO"), Rows{"ACC-2026-01|6000.5"});
    EXPECT_EQ(q("SELECT ID_ORDEM_PAGAMENTO_ITEM, VALOR_VINCULADO FROM ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO"), Rows{"41|6000.5"});
    // Three runs leave only two rows, one failure and one success.
    EXPECT_EQ(logOf("SITUACAO"), (Rows{"Falha na Execução", "Executado"}));
}

TEST_F(Antecipacao, AContractStoredByAnEarlierRunKeepsItsRowAndItsLinkTakesTheSum) {
    paymentOrders();
    // Contract 30 already holds ACC-2026-01 with total 100, as if an earlier run had written it.
    erp_.db().exec("INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO (ID_CONTRATO_CAMBIO, CODIGO_EMPRESA, OPERACAO, NUMERO_CONTRATO, "
                   "VALOR_TOTAL) VALUES (30, 3, 'P', 'ACC-2026-01', 100)");
    // Its link to item 41 holds 100.
    erp_.db().exec("INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO (ID_ORDEM_PAGAMENTO_CONTRATO, ID_ORDEM_PAGAMENTO_ITEM, "
                   "ID_CONTRATO_CAMBIO, VALOR_VINCULADO) VALUES (60, 41, 30, 100)");
    start(scenario({entry(4201, 8101)}, {contract("ACC-2026-01", "AN", {credit("1000"), credit("500")})}));
    EXPECT_EQ(run(), kTextoSucesso);
    // The existing row is neither duplicated nor updated: its total stays 100, not 1500.
    EXPECT_EQ(q("SELECT ID_CONTRATO_CAMBIO, VALOR_TOTAL FROM ARVEN_FIN.CONTRATO_CAMBIO"), Rows{"30|100"});
    // The link is overwritten with this launch's sum, 1000 + 500 = 1500, rather than incremented
    // to 1600.
    EXPECT_EQ(q(kVinculos), Rows{"60|41|30|1500"});
}

}  // namespace
