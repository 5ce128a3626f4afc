// Payment-order import end to end: queue entries of event 5504 in veltrano-sim, the launches
// read from the exchange-accounting service, the payment order and its items written into the
// demo ERP. A launch is committed whole or not at all, and its failure rows survive.
#include <gtest/gtest.h>

#include "exchange_fixture.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using vel::test::launch;
using vel::test::launchItem;
using Rows = std::vector<std::string>;

namespace {

json item(const char* ordemVenda, const char* valor, const char* banco = "341") {
    json i = launchItem(8001, {{"flex5", banco}});
    if (ordemVenda) i["flex2"] = ordemVenda;
    if (valor) i["valorMe"] = valor;
    return i;
}

// Payment OP-2026-0001 of 9000.75 dollars from entity 9003 (branch 3, head office 1) for sales
// orders 4501 and 4502.
json payment(double id = 8001, const char* numero = "OP-2026-0001", json items = nullptr) {
    if (items.is_null()) items = {item("4501", "5000.25"), item("4502", "4000.50")};
    return launch(id, {{"referencia1", numero}, {"tipoDoc", "AN"}, {"flex2", "9000.75"}}, std::move(items));
}

const char* const kOrdens =
    "SELECT ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, DATA, NUMERO_ORDEM_PAGAMENTO, CODIGO_BANCO, CODIGO_INDICE, VALOR "
    "FROM ARVEN_FIN.ORDEM_PAGAMENTO ORDER BY 1";
const char* const kItens =
    "SELECT ID_ORDEM_PAGAMENTO_ITEM, ID_ORDEM_PAGAMENTO, ID_ORDEM_VENDA, ID_INVOICE, VALOR_VINCULADO, TIPO "
    "FROM ARVEN_FIN.ORDEM_PAGAMENTO_ITEM ORDER BY 1";

const vel::test::InboundFlow kFlow = vel::test::exchangeFlow("updateOrdem_Pagamento", 5504, 116, "ORDEM_PAGAMENTO");

class OrdemPagamento : public vel::test::ExchangeFlowTest {
protected:
    OrdemPagamento() : ExchangeFlowTest(kFlow) {}
};

TEST_F(OrdemPagamento, AGoodLaunchIsBookedAsAPaymentOrderWithItsItems) {
    // Entry 4101: two items of an advance. Entry 4102: a spot payment in reais, whose number
    // is already stored, adds its item under the stored key and leaves the order as it is.
    json reais = payment(8002, "OP-2026-0001", {item("4503", "10.5")});
    reais["moeda"] = "REAL";
    reais["tipoDoc"] = "PR";
    reais["flex2"] = "1";
    start(scenario({entry(4101, 8001), entry(4102, 8002)}, {payment(), reais}));
    const std::string today = module_->DateServer().substr(0, 10);
    EXPECT_EQ(run(), kTextoSucesso);

    // The head office of the entity's company, the day of the document, dollars (2).
    EXPECT_EQ(q(kOrdens), Rows{"1|1|2026-12-05 00:00:00|OP-2026-0001|341|2|9000.75"});
    EXPECT_EQ(q(kItens), (Rows{"1|1|4501|<null>|5000.25|A", "2|1|4502|<null>|4000.5|A", "3|1|4503|<null>|10.5|S"}));
    EXPECT_EQ(log(),
              (Rows{"WSDL - Ordem de Pagamento|4101|Executado|<null>|Id. Lançamento: 8001 Nº Ordem Pagamento: OP-2026-0001",
                    "WSDL - Ordem de Pagamento|4102|Executado|<null>|Id. Lançamento: 8002 Nº Ordem Pagamento: OP-2026-0001"}));
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4101"}, {"status", "2"}}, {{"idTransacao", "4102"}, {"status", "2"}}}));
    EXPECT_EQ(pointer(), today);
    // The request asked for the launch by its id and the resource's system code.
    const json reqs = json::parse(sim_->get("/_sim/requests?operation=getContabilizacao"));
    ASSERT_EQ(reqs.size(), 2u);
    const std::string xml = sim_->get("/_sim/requests/" + std::to_string(reqs[0]["seq"].get<int>()));
    EXPECT_NE(xml.find("8001</"), std::string::npos) << xml;
}

TEST_F(OrdemPagamento, TheOrderDateIsTheUtcDayOfTheDocument) {
    struct Case {
        const char* dtEmissaoDoc;
        const char* day;
    };
    const std::vector<Case> cases = {
        {"2026-12-05T21:30:00-03:00", "2026-12-06 00:00:00"},  // evening in Brazil: the next UTC day
        {"2026-12-05T20:59:59-03:00", "2026-12-05 00:00:00"},
        {"2026-12-06T00:10:00+01:00", "2026-12-05 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dtEmissaoDoc);
        clearExchangeTables();
        json p = payment();
        p["dtEmissaoDoc"] = c.dtEmissaoDoc;
        start(scenario({entry(4101, 8001)}, {p}));
        EXPECT_EQ(run(), kTextoSucesso);
        EXPECT_EQ(q("SELECT DATA FROM ARVEN_FIN.ORDEM_PAGAMENTO"), Rows{c.day});
    }
}

TEST_F(OrdemPagamento, AnyFailureRollsBackTheWholeLaunchAndIsLoggedAndAcknowledgedAsFailed) {
    const std::string ident = "WSDL - Ordem de Pagamento|4101|";
    const std::string info = "|Id. Lançamento: 8001 Nº Ordem Pagamento: OP-2026-0001";
    const std::string estrutura = "Falha na Execução. Erro Estrutura XML. ";
    json unknownCompany = payment();
    unknownCompany["empresa"] = "7777";
    json thousands = payment();
    thousands["flex2"] = "9,000.75";
    struct Case {
        const char* what;
        json launches;
        const char* setup;
        const char* teardown;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"service returns no launch", json::array(), nullptr, nullptr,
         {ident + "Falha na Execução|XML não retornado pelo WebService!|Nº Ordem Pagamento: 8001"}},
        {"launch without items", {payment(8001, "OP-2026-0001", json::array())}, nullptr, nullptr,
         {ident + "Falha na Execução|Tag Item Collection não contém registros.|Nº Ordem Pagamento: 8001"}},
        {"company not registered", {unknownCompany}, nullptr, nullptr,
         {ident + "Falha na Execução|Empresa 7777 não localizada." + info}},
        {"bank not registered", {payment(8001, "OP-2026-0001", {item("4501", "1", "0999")})}, nullptr, nullptr,
         {ident + "Falha na Execução|Não localizado no cadastro de banco o código 999." + info}},
        {"first item without sales order", {payment(8001, "OP-2026-0001", {item(nullptr, "1"), item("4502", "2")})},
         nullptr, nullptr,
         {ident + "Falha na Execução|Número da Ordem Venda não informada no campo Flex2 do Item." + info}},
        {"the database refuses the last item of the second header",
         {payment(), payment(8001, "OP-2026-0002", {item("4501", "1"), item("4599", "2")})},
         "CREATE TRIGGER ARVEN_FIN.TRG_OP_ITEM BEFORE INSERT ON ORDEM_PAGAMENTO_ITEM WHEN NEW.ID_ORDEM_VENDA = 4599 "
         "BEGIN SELECT RAISE(ABORT, 'item bloqueado'); END",
         "DROP TRIGGER ARVEN_FIN.TRG_OP_ITEM",
         {ident + "Falha na Execução|Falha ao Gravar Informações do Item de Ordem de Pagamento.statement failed: item "
                  "bloqueado|Id. Lançamento: 8001 Nº Ordem Pagamento: OP-2026-0002"}},
        // An error that ends the launch leaves its own row and the launch's failure row.
        {"amount with a thousands separator", {thousands}, nullptr, nullptr,
         {ident + estrutura + "|<flex2> \"9,000.75\" não é um número válido" + info,
          ident + "Falha na Execução|<flex2> \"9,000.75\" não é um número válido" + info}},
        {"second item without amount, after the order and the first item were written",
         {payment(8001, "OP-2026-0001", {item("4501", "1"), item("4502", nullptr)})}, nullptr, nullptr,
         {ident + estrutura + "|<valorMe> não informado" + info,
          ident + "Falha na Execução|<valorMe> não informado" + info}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearExchangeTables();
        if (c.setup) erp_.db().exec(c.setup);
        start(scenario({entry(4101, 8001)}, c.launches));
        EXPECT_EQ(run(), kTextoFalha);
        EXPECT_EQ(q(kOrdens), Rows{});
        EXPECT_EQ(q(kItens), Rows{});
        EXPECT_EQ(log(), c.rows);
        // The flow gives the queue no reason: the log rows have it.
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4101"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}}}));
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        if (c.teardown) erp_.db().exec(c.teardown);
    }
}

TEST_F(OrdemPagamento, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    start(scenario({entry(4101, 8001)}, {payment(8001, "OP-2026-0001", {item("4501", "1", "237")})}));
    EXPECT_EQ(run(), kTextoFalha);
    const std::string failureRow = lastLogId();

    erp_.db().exec("INSERT INTO ARVEN_FIN.BANCO (CODIGO_BANCO) VALUES (237)");
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(), kTextoSucesso);

    // The failed run's key was drawn inside its transaction and went back with its rollback.
    EXPECT_EQ(q(kOrdens), Rows{"1|1|2026-12-05 00:00:00|OP-2026-0001|237|2|9000.75"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_FIN.ORDEM_PAGAMENTO_ITEM"), Rows{"1"});
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4101"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}},
                            {{"idTransacao", "4101"}, {"status", "2"}}}));
}

}  // namespace
