// ACC accounting import end to end: queue entries of event 6074 in veltrano-sim, the ACC/ACE
// launches read from the exchange-accounting service, one exchange contract per credit item
// written into the demo ERP.
#include <gtest/gtest.h>

#include <algorithm>

#include "exchange_fixture.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using vel::test::launch;
using vel::test::launchItem;
using Rows = std::vector<std::string>;

namespace {

// An item of launch 8201. The failure cases pass 99999 as an accounting account the ERP does not
// hold.
json credit(const char* valor, const char* conta = "11201") {
    return launchItem(8201, {{"contaContabil1", conta}, {"valorMe", valor}});
}

// ACC contract `numero` of entity 9003 (branch 3) at bank 341, account 45678: valid until
// 15 Mar 2027, documents on 10 Dec, credit on 17 Dec.
json acc(const char* numero, json items, const char* conta = "45678") {
    // The validity and documents dates come as dd/mm/yyyy in flex6 and flex7, and the credit date
    // as DD-MON-YYYY in flex8. The account defaults to 45678, and ACE passes the head office's
    // 99001.
    return launch(8201,
                  {{"referencia1", numero}, {"textoDoc", "CONTRATO ACC"}, {"flex2", "341"}, {"flex5", conta},
                   {"flex6", "15/03/2027"}, {"flex7", "10/12/2026"}, {"flex8", "17-DEC-2026"}},
                  std::move(items));
}

// The same column list as the exchange-advance tests, with the four dates at columns seven to ten.
const char* const kContratos =
    "SELECT ID_CONTRATO_CAMBIO, CODIGO_EMPRESA, CODIGO_BANCO, MOEDA, OPERACAO, NUMERO_CONTRATO, DATA_CONTRATO, "
    "DATA_ENTREGA_DOCUMENTOS, DATA_VALIDADE, DATA_CREDITO, VALOR_TOTAL, VALOR_CAMBIO, SEQUENCIAL_CONTA_CORRENTE, "
    "CODIGO_CONTA_CONTABIL, CODIGO_HISTORICO, ID_PRODUTO_FINANCEIRO FROM ARVEN_FIN.CONTRATO_CAMBIO ORDER BY 1";

// Ties the fixture to method updateContabilizacao_ACC, queue event 6074 and resource 118.
const vel::test::InboundFlow kFlow = vel::test::exchangeFlow("updateContabilizacao_ACC", 6074, 118, "CONTABILIZACAO_ACC");

class ContabilizacaoAcc : public vel::test::ExchangeFlowTest {
protected:
    ContabilizacaoAcc() : ExchangeFlowTest(kFlow) {}
};

TEST_F(ContabilizacaoAcc, EachCreditItemRegistersAContract) {
    // Entry 4301: a debit item (skipped, but it draws a contract key) and a credit item.
    // Entry 4302: an ACE contract on the head office's account 99001, without documents date:
    // the contract goes to the head office with the product of that account.
    json ace = acc("ACE-2026-11", {credit("7000.25")}, "99001");
    // Matches the header to queue entry 4302.
    ace["idLancamento"] = 8202;
    ace["textoDoc"] = "CONTRATO ACE";
    // With no documents date, the expected row shows the contract date, 2026-12-05, in its place.
    ace["flex7"] = "";
    // The debit item comes first in ACC-2026-10, so contract key 1 is drawn and left unused.
    start(scenario(
        {entry(4301, 8201), entry(4302, 8202)},
        {acc("ACC-2026-10", {launchItem(8201, {{"chaveLancamento", "DB"}, {"valorMe", "1"}}), credit("20000")}), ace}));
    EXPECT_EQ(run(), kTextoSucesso);

    // ACC-2026-10 goes to branch 3 with operation C, account 31 and product 61, and ACE-2026-11
    // goes to company 1 with operation A, account 32 and product 62. Both take accounting account
    // 5203 and history 72, and contract ids start at 2.
    EXPECT_EQ(q(kContratos),
              (Rows{"2|3|341|2|C|ACC-2026-10|2026-12-05 00:00:00|2026-12-10 00:00:00|2027-03-15 00:00:00|"
                    "2026-12-17 00:00:00|20000|5.125|31|5203|72|61",
                    "3|1|341|2|A|ACE-2026-11|2026-12-05 00:00:00|2026-12-05 00:00:00|2027-03-15 00:00:00|"
                    "2026-12-17 00:00:00|7000.25|5.125|32|5203|72|62"}));
    // Both rows show launch 8201, the second included, although its header carries 8202.
    EXPECT_EQ(log(),
              (Rows{"WSDL - Contabilização|4301|Executado|<null>|Id. Lançamento: 8201 Contrato Câmbio No. ACC-2026-10",
                    "WSDL - Contabilização|4302|Executado|<null>|Id. Lançamento: 8201 Contrato Câmbio No. ACE-2026-11"}));
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4301"}, {"status", "2"}}, {{"idTransacao", "4302"}, {"status", "2"}}}));
}

TEST_F(ContabilizacaoAcc, ContractDaysAreUtcDaysWhileTheProductGoesByTheTimeAsWritten) {
    // 22:30 in Brazil on 5 Dec is 01:30 on 6 Dec in UTC: the contract's days are the 6th. The
    // product of account 31 starts on the 6th, and the document's time as written (the 5th)
    // is before it: no product.
    erp_.db().exec("UPDATE ARVEN_FIN.PRODUTO_FINANCEIRO SET INICIO_VIGENCIA = TO_DATE('2026-12-06', 'YYYY-MM-DD') "
                   "WHERE ID_PRODUTO_FINANCEIRO = 61");
    json late = acc("ACC-2026-10", {credit("20000")});
    // With the -03:00 offset, 22:30 on the 5th is 01:30 on the 6th in UTC.
    late["dtEmissaoDoc"] = "2026-12-05T22:30:00-03:00";
    // The documents and credit dates are left empty, so all three date columns below take the
    // emission day.
    late["flex7"] = "";
    late["flex8"] = "";
    start(scenario({entry(4301, 8201)}, {late}));
    EXPECT_EQ(run(), kTextoSucesso);
    // Every day is the 6th, yet the product is <null> because the 5th as written comes before its
    // start.
    EXPECT_EQ(q("SELECT DATA_CONTRATO, DATA_ENTREGA_DOCUMENTOS, DATA_CREDITO, ID_PRODUTO_FINANCEIRO FROM "
                "ARVEN_FIN.CONTRATO_CAMBIO"),
              Rows{"2026-12-06 00:00:00|2026-12-06 00:00:00|2026-12-06 00:00:00|<null>"});
}

TEST_F(ContabilizacaoAcc, AnyFailureRollsBackTheWholeLaunchAndIsLoggedAndAcknowledgedWithItsReason) {
    const std::string info = "Id. Lançamento: 8201 Contrato Câmbio No. ACC-2026-10";
    json noValidity = acc("ACC-2026-10", {credit("1")});
    // An empty validity date, which is rejected with the dd/mm/aaaa message.
    noValidity["flex6"] = "";
    // The prefix the write failures carry, followed by the error text.
    const std::string gravar = "Falha ao Gravar Contrato Câmbio ACC/ACE. Erro: ";
    struct Case {
        const char* what;
        json launches;
        json answers;
        // SQL run before the case and after its checks, or nullptr for none.
        const char* setup;
        const char* teardown;
        Rows rows;  // situation|message
        std::string reason;
        std::string document;
    };
    const std::vector<Case> cases = {
        {"service returns no launch", json::array(), json::object(), nullptr, nullptr,
         {"Falha na Execução|XML não retornado pelo WebService!"}, "XML não retornado pelo WebService!",
         "Nº Contabilização: 8201"},
        {"debit items only", {acc("ACC-2026-10", {launchItem(8201, {{"chaveLancamento", "DB"}, {"valorMe", "1"}})})},
         json::object(), nullptr, nullptr,
         {"Falha na Execução|Problemas com o XML! O arquivo não possui o lançamento de Crédito. ItemCollection = 'CR'!"},
         "Problemas com o XML! O arquivo não possui o lançamento de Crédito. ItemCollection = 'CR'!", info},
        {"company without ACC history code", {acc("ACC-2026-10", {credit("1")})}, json::object(),
         "UPDATE ARVEN_VEN.PARAMETRO_EXPORTACAO SET HISTORICO_LIBERACAO_ACC = NULL WHERE CODIGO_EMPRESA = 3",
         "UPDATE ARVEN_VEN.PARAMETRO_EXPORTACAO SET HISTORICO_LIBERACAO_ACC = 72 WHERE CODIGO_EMPRESA = 3",
         {"Falha na Execução|Código Histórico ACC não cadastrado."}, "Código Histórico ACC não cadastrado.", info},
        {"current account unknown", {acc("ACC-2026-10", {credit("1")}, "11111")}, json::object(), nullptr, nullptr,
         {"Falha na Execução|Conta corrente não encontrada/não informada. (Conta: 11111, Banco: 341, Empresa: 3)"},
         "Conta corrente não encontrada/não informada. (Conta: 11111, Banco: 341, Empresa: 3)", info},
        {"first item without accounting account, the second complete",
         {acc("ACC-2026-10", {credit("1", "99999"), credit("2")})}, json::object(), nullptr, nullptr,
         {"Falha na Execução|Conta contábil não encontrada/não informada. (Conta: 99999, Empresa: 3)"},
         "Conta contábil não encontrada/não informada. (Conta: 99999, Empresa: 3)", info},
        {"the database refuses the last item", {acc("ACC-2026-10", {credit("1"), credit("2")})}, json::object(),
         "CREATE TRIGGER ARVEN_FIN.TRG_CONTRATO BEFORE INSERT ON CONTRATO_CAMBIO WHEN NEW.VALOR_TOTAL = 2 "
         "BEGIN SELECT RAISE(ABORT, 'contrato bloqueado'); END",
         "DROP TRIGGER ARVEN_FIN.TRG_CONTRATO",
         {"Falha na Execução|" + gravar + "statement failed: contrato bloqueado\r\rCódigo Banco: 341\rContrato Câmbio: "
                                          "ACC-2026-10"},
         gravar + "statement failed: contrato bloqueado\r\rCódigo Banco: 341\rContrato Câmbio: ACC-2026-10", info},
        {"validity date missing", {noValidity}, json::object(), nullptr, nullptr,
         {"Falha na Execução|" + gravar + "<flex6> \"\" não é uma data válida (dd/mm/aaaa)"},
         gravar + "<flex6> \"\" não é uma data válida (dd/mm/aaaa)", info},
        // An error outside the items leaves its own row and the launch's failure row.
        {"service fault", {acc("ACC-2026-10", {credit("1")})},
         {{"PrcCeContabilizacaoWSImpl.getContabilizacao", {{"outcome", "fault"}, {"message", "Contabilização indisponível"}}}},
         nullptr, nullptr,
         {"Falha na Execução| / Contabilização indisponível", "Falha na Execução|Contabilização indisponível"},
         "Contabilização indisponível", "Nº Contabilização: 8201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearExchangeTables();
        // Setup changes the ERP before the scenario starts, for example by removing history code
        // 72 or by adding a trigger that rejects a contract of total 2. The trigger lets the first
        // item of that case be written before the second fails.
        if (c.setup) erp_.db().exec(c.setup);
        // answers scripts the simulator per operation; here only the service-fault case answers
        // the launch read, and it answers with a fault.
        start(scenario({entry(4301, 8201)}, c.launches, c.answers));
        EXPECT_EQ(run(), kTextoFalha);
        // No contract row remains at all, even in the trigger case, where item 1 was written
        // before item 2 was refused.
        EXPECT_EQ(q(kContratos), Rows{});
        Rows expected;
        // The service-fault case expects two rows, its own and the launch's failure row, while
        // every other case expects one.
        for (const auto& r : c.rows) expected.push_back("WSDL - Contabilização|4301|" + r + "|" + c.document);
        EXPECT_EQ(log(), expected);
        // XML carries the carriage returns of the reason as line feeds.
        std::string reason = c.reason;
        std::replace(reason.begin(), reason.end(), '\r', '\n');
        // Status 4, with the reason (line feeds instead of carriage returns) and the document.
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4301"}, {"status", "4"}, {"pkVc209", reason}, {"pkVc210", c.document}}}));
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        // EXPECT_* checks do not stop the loop, so the teardown runs even when a check fails and
        // the next case sees the restored ERP.
        if (c.teardown) erp_.db().exec(c.teardown);
    }
}

TEST_F(ContabilizacaoAcc, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    // Without history code 72 for company 3, the first run fails.
    erp_.db().exec("UPDATE ARVEN_VEN.PARAMETRO_EXPORTACAO SET HISTORICO_LIBERACAO_ACC = NULL WHERE CODIGO_EMPRESA = 3");
    start(scenario({entry(4301, 8201)}, {acc("ACC-2026-10", {credit("20000")})}));
    EXPECT_EQ(run(), kTextoFalha);
    const std::string failureRow = lastLogId();

    erp_.db().exec("UPDATE ARVEN_VEN.PARAMETRO_EXPORTACAO SET HISTORICO_LIBERACAO_ACC = 72 WHERE CODIGO_EMPRESA = 3");
    // Reprocesses by the failure row after history 72 is restored; the second call must add
    // nothing.
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    // One contract, with history code 72.
    EXPECT_EQ(q("SELECT NUMERO_CONTRATO, VALOR_TOTAL, CODIGO_HISTORICO FROM ARVEN_FIN.CONTRATO_CAMBIO"),
              Rows{"ACC-2026-10|20000|72"});
    // The failure ack and a single success ack follow, so the second reprocessing sends none.
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4301"},
                             {"status", "4"},
                             {"pkVc209", "Código Histórico ACC não cadastrado."},
                             {"pkVc210", "Id. Lançamento: 8201 Contrato Câmbio No. ACC-2026-10"}},
                            {{"idTransacao", "4301"}, {"status", "2"}}}));
}

TEST_F(ContabilizacaoAcc, AFailedReadIsLoggedWithItsOwnExchangeNotThePreviousOne) {
    // The queue read answers first; the launch read then gets a fault. The rows of the failed
    // read carry that read's request and fault, never the queue's answer.
    start(scenario(
        {entry(4301, 8201)}, {acc("ACC-2026-10", {credit("1")})},
        {{"PrcCeContabilizacaoWSImpl.getContabilizacao", {{"outcome", "fault"}, {"message", "Contabilização indisponível"}}}}));
    EXPECT_EQ(run(), kTextoFalha);
    // The request and answer columns of the flow's log rows.
    const Rows xml = logOf("JSON_ENVIO, JSON_RETORNO");
    // Two rows: the failed read's own row and the launch's failure row.
    ASSERT_EQ(xml.size(), 2u);
    for (const auto& row : xml) {
        EXPECT_NE(row.find("getContabilizacao"), std::string::npos) << row;
        EXPECT_NE(row.find("Contabilização indisponível"), std::string::npos) << row;
        EXPECT_EQ(row.find("ZelOifExport"), std::string::npos) << row;
    }
}

}  // namespace
