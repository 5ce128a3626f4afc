// ACC liquidation import end to end: queue entries of event 5505 in veltrano-sim, the
// settlement launches read from the exchange-accounting service, the new movement and the
// settled movement of the contract written into the demo ERP.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "exchange_fixture.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using vel::test::launch;
using vel::test::launchItem;
using Rows = std::vector<std::string>;

namespace {

// A credit item settling invoice INV-2026-0077 of sales order 4501 against contract
// `contrato` on 20 Dec.
json settle(const char* valor, const char* contrato = "ACC-2026-10") {
    return launchItem(8301, {{"referencia1", "INV-2026-0077"}, {"referencia2", contrato}, {"flex6", "4501"},
                             {"flex5", "20-DEC-2026"}, {"valorMe", valor}});
}

json liquidation(double id, json items, const char* contrato = "ACC-2026-10") {
    return launch(id, {{"referencia1", contrato}, {"taxaConversao", "5.3"}, {"dtEmissaoDoc", "2026-12-20T09:00:00"}},
                  std::move(items));
}

const char* const kMovimentos =
    "SELECT ID_MOVIMENTO_CONTRATO_CAMBIO, ID_CONTRATO_CAMBIO, ID_INVOICE, CODIGO_EMPRESA, DATA_MOVIMENTO, VALOR, "
    "ADIANTAMENTO, DATA_LIQUIDACAO, TAXA_CONVERSAO FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO ORDER BY 1";

const vel::test::InboundFlow kFlow = vel::test::exchangeFlow("updateLiquidacao_ACC", 5505, 119, "LIQUIDACAO_ACC");

class LiquidacaoAcc : public vel::test::ExchangeFlowTest {
protected:
    LiquidacaoAcc() : ExchangeFlowTest(kFlow) {}
    // Two ACC contracts of the branch, each with its advance movement for the invoice; the
    // movement keys drawn so far go up to 5.
    void contracts() {
        erp_.db().exec("INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO (ID_CONTRATO_CAMBIO, CODIGO_EMPRESA, OPERACAO, "
                       "NUMERO_CONTRATO) VALUES (19, 3, 'C', 'ACC-2026-09')");
        erp_.db().exec("INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO (ID_CONTRATO_CAMBIO, CODIGO_EMPRESA, OPERACAO, "
                       "NUMERO_CONTRATO) VALUES (20, 3, 'C', 'ACC-2026-10')");
        erp_.db().exec("INSERT INTO ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO (ID_MOVIMENTO_CONTRATO_CAMBIO, ID_CONTRATO_CAMBIO, "
                       "ID_INVOICE, CODIGO_EMPRESA, VALOR, ADIANTAMENTO) VALUES (4, 19, 7001, 3, 8000, 8000)");
        erp_.db().exec("INSERT INTO ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO (ID_MOVIMENTO_CONTRATO_CAMBIO, ID_CONTRATO_CAMBIO, "
                       "ID_INVOICE, CODIGO_EMPRESA, VALOR, ADIANTAMENTO) VALUES (5, 20, 7001, 3, 20000, 20000)");
        while (std::stod(q("SELECT ARVEN_FIN.SQ_MOVIMENTO_CONTRATO_CAMBIO.NEXTVAL FROM DUAL").at(0)) < 5) {
        }
    }
};

TEST_F(LiquidacaoAcc, ASettlementRecordsItsMovementAndSettlesTheContractsMovement) {
    contracts();
    // Entry 4401 settles contract ACC-2026-10. Entry 4402 names ACC-2026-10 in its header but
    // settles ACC-2026-09 in its item: that contract's movement is the one settled.
    start(scenario({entry(4401, 8301), entry(4402, 8302)},
                                      {liquidation(8301, {settle("15000")}),
                                       liquidation(8302, {settle("8000", "ACC-2026-09")})}));
    EXPECT_EQ(run(), kTextoSucesso);

    EXPECT_EQ(q(kMovimentos), (Rows{"4|19|7001|3|2026-12-20 09:00:00|8000|0|2026-12-20 00:00:00|5.3",
                                    "5|20|7001|3|2026-12-20 09:00:00|15000|0|2026-12-20 00:00:00|5.3",
                                    "6|20|7001|3|2026-12-20 09:00:00|15000|0|<null>|0",
                                    "7|20|7001|3|2026-12-20 09:00:00|8000|0|<null>|0"}));
    EXPECT_EQ(log(), (Rows{"WSDL - Liquidação|4401|Executado|<null>|Nº Liquidação: 8301",
                                   "WSDL - Liquidação|4402|Executado|<null>|Nº Liquidação: 8301"}));
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4401"}, {"status", "2"}}, {{"idTransacao", "4402"}, {"status", "2"}}}));
}

TEST_F(LiquidacaoAcc, AnyFailureRollsBackTheWholeLaunchAndLeavesItsRow) {
    const std::string notFound =
        "Falha de Execução|Contrato de Cambio não encontrado. Contrato: ACC-X, Ordem de Venda: 4501e Invoice: INV-2026-0077";
    json badDate = settle("1");
    badDate["flex5"] = "31-FOO-2026";
    json textOrder = settle("1");
    textOrder["flex6"] = "PV-4501";
    json debit = settle("1");
    debit["chaveLancamento"] = "DB";
    struct Case {
        const char* what;
        json launches;
        const char* setup;
        const char* teardown;
        Rows rows;  // situation|message|information
    };
    const std::vector<Case> cases = {
        // Nothing to settle is a failure of the entry with a row, so it can be reprocessed.
        {"service returns no launch", json::array(), nullptr, nullptr,
         {"Falha de Execução|XML não retornado pelo WebService!|Nº Liquidação: 8301"}},
        {"no movement of that contract for the invoice", {liquidation(8301, {settle("1", "ACC-X")})}, nullptr, nullptr,
         {notFound + "|Nº Liquidação: 8301"}},
        {"first item fails, the second would succeed", {liquidation(8301, {settle("1", "ACC-X"), settle("2")})},
         nullptr, nullptr, {notFound + "|Nº Liquidação: 8301"}},
        {"the database refuses the last item's movement", {liquidation(8301, {settle("1"), settle("2")})},
         "CREATE TRIGGER ARVEN_FIN.TRG_MOVIMENTO BEFORE INSERT ON MOVIMENTO_CONTRATO_CAMBIO WHEN NEW.VALOR = 2 "
         "BEGIN SELECT RAISE(ABORT, 'movimento bloqueado'); END",
         "DROP TRIGGER ARVEN_FIN.TRG_MOVIMENTO",
         {"Falha de Execução| Falha ao Gravar Informações do Movimento de ACC/ACE.statement failed: movimento bloqueado|"
          "Nº Liquidação: 8301"}},
        {"the settlement update changes no row", {liquidation(8301, {settle("1")})},
         "CREATE TRIGGER ARVEN_FIN.TRG_LIQUIDACAO BEFORE UPDATE ON MOVIMENTO_CONTRATO_CAMBIO BEGIN SELECT RAISE(IGNORE); END",
         "DROP TRIGGER ARVEN_FIN.TRG_LIQUIDACAO",
         {"Falha de Execução|Falha ao atualizar informações do Movimento de Contrato de Cambio. Nenhum movimento alterado "
          "(Contrato: ACC-2026-10).|Nº Liquidação: 8301"}},
        // The error's own row is the launch's failure row; it survives the rollback of the
        // movement already inserted for the item.
        {"settlement date the database cannot read", {liquidation(8301, {badDate})}, nullptr, nullptr,
         {"Erro Estrutura XML. | / <flex5> \"31-FOO-2026\" não é uma data válida (",
          "|Nº Liquidação: 8301"}},
        // A launch of debit items only settles nothing: it is not integrated.
        {"only debit items", {liquidation(8301, {debit, debit})}, nullptr, nullptr,
         {"Falha de Execução|Problemas com o XML! O arquivo não possui o lançamento de Crédito. ItemCollection = 'CR'!|"
          "Nº Liquidação: 8301"}},
        // The item's movement fails on the sales order, then the lookup of its settlement
        // cannot read it either: a structure error ends the launch with its own row.
        {"sales order that is not a number", {liquidation(8301, {settle("2"), textOrder})}, nullptr, nullptr,
         {"Erro Estrutura XML. | Falha ao Gravar Informações do Movimento de ACC/ACE.<flex6> \"PV-4501\" não é um "
          "número válido / <flex6> \"PV-4501\" não é um número válido|Nº Liquidação: 8301"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearExchangeTables();
        contracts();
        const auto before = exchangeTables();
        if (c.setup) erp_.db().exec(c.setup);
        start(scenario({entry(4401, 8301)}, c.launches));
        EXPECT_EQ(run(), kTextoFalha);
        EXPECT_EQ(exchangeTables(), before) << "nothing of the launch is left";
        const Rows rows = log();
        if (c.rows.size() == 2) {
            // A database's own message inside: compared by its start and end.
            ASSERT_EQ(rows.size(), 1u);
            const std::string start = "WSDL - Liquidação|4401|" + c.rows[0];
            EXPECT_EQ(rows[0].substr(0, start.size()), start) << rows[0];
            EXPECT_EQ(rows[0].substr(rows[0].size() - c.rows[1].size()), c.rows[1]) << rows[0];
        } else {
            EXPECT_EQ(rows, Rows{"WSDL - Liquidação|4401|" + c.rows[0]});
        }
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4401"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}}}));
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        if (c.teardown) erp_.db().exec(c.teardown);
    }
}

TEST_F(LiquidacaoAcc, TheOldestMovementNotYetSettledIsTheOneSettledAndASettledOneIsNeverRewritten) {
    // Contract ACC-2026-10 has two earlier movements for the invoice, 4 (older, 8000) and 5
    // (20000); the item inserts its own movement (shown with key 0) and settles one.
    const std::string novo = "0|20|7001|3|2026-12-20 09:00:00|15000|0|<null>|0";
    const std::string novoLiquidado = "0|20|7001|3|2026-12-20 09:00:00|15000|0|2026-12-20 00:00:00|5.3";
    const std::string liquidado4 = "4|20|7001|3|2026-12-20 09:00:00|15000|0|2026-12-20 00:00:00|5.3";
    const std::string liquidado5 = "5|20|7001|3|2026-12-20 09:00:00|15000|0|2026-12-20 00:00:00|5.3";
    const std::string antes4 = "4|20|7001|3|<null>|8000|8000|2026-11-30 00:00:00|<null>";
    const std::string antes5 = "5|20|7001|3|<null>|20000|20000|2026-12-01 00:00:00|<null>";
    struct Case {
        const char* what;
        const char* liquidacao4;  // settlement date already stored on movement 4, or none
        const char* liquidacao5;
        Rows movimentos;
    };
    const std::vector<Case> cases = {
        {"the older is settled: the newer is settled", "2026-11-30", nullptr, {novo, antes4, liquidado5}},
        {"the newer is settled: the older is settled", nullptr, "2026-12-01", {novo, liquidado4, antes5}},
        {"both are settled: the item's own movement is settled", "2026-11-30", "2026-12-01",
         {novoLiquidado, antes4, antes5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearExchangeTables();
        erp_.db().exec("INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO (ID_CONTRATO_CAMBIO, CODIGO_EMPRESA, OPERACAO, "
                       "NUMERO_CONTRATO) VALUES (20, 3, 'C', 'ACC-2026-10')");
        for (const auto& [key, valor, liquidacao] :
             {std::tuple{4, 8000, c.liquidacao4}, std::tuple{5, 20000, c.liquidacao5}})
            erp_.db().exec("INSERT INTO ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO (ID_MOVIMENTO_CONTRATO_CAMBIO, "
                           "ID_CONTRATO_CAMBIO, ID_INVOICE, CODIGO_EMPRESA, VALOR, ADIANTAMENTO, DATA_LIQUIDACAO) "
                           "VALUES (:K, 20, 7001, 3, :V, :V, TO_DATE(:L, 'YYYY-MM-DD'))",
                           {{"K", vel::db::Value::number(key)}, {"V", vel::db::Value::number(valor)},
                            {"L", vel::db::Value::text(liquidacao ? liquidacao : "")}});
        while (std::stod(q("SELECT ARVEN_FIN.SQ_MOVIMENTO_CONTRATO_CAMBIO.NEXTVAL FROM DUAL").at(0)) < 5) {
        }
        start(scenario({entry(4401, 8301)}, {liquidation(8301, {settle("15000")})}));
        EXPECT_EQ(run(), kTextoSucesso);
        EXPECT_EQ(q("SELECT CASE WHEN ID_MOVIMENTO_CONTRATO_CAMBIO > 5 THEN 0 ELSE ID_MOVIMENTO_CONTRATO_CAMBIO END, "
                    "ID_CONTRATO_CAMBIO, ID_INVOICE, CODIGO_EMPRESA, DATA_MOVIMENTO, VALOR, ADIANTAMENTO, "
                    "DATA_LIQUIDACAO, TAXA_CONVERSAO FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO ORDER BY 1"),
                  c.movimentos);
    }
}

TEST_F(LiquidacaoAcc, TheMovementDateIsTheUtcDateTimeOfTheDocument) {
    struct Case {
        const char* dtEmissaoDoc;
        const char* utc;
    };
    const std::vector<Case> cases = {
        {"2026-12-20T22:30:00-03:00", "2026-12-21 01:30:00"},  // evening in Brazil: the next day in UTC
        {"2026-12-21T00:30:00+01:00", "2026-12-20 23:30:00"},
        {"2026-12-31T23:59:59Z", "2026-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dtEmissaoDoc);
        clearExchangeTables();
        contracts();
        json launchDoc = liquidation(8301, {settle("15000")});
        launchDoc["dtEmissaoDoc"] = c.dtEmissaoDoc;
        start(scenario({entry(4401, 8301)}, {launchDoc}));
        EXPECT_EQ(run(), kTextoSucesso);
        // The item's new movement and the settled one both carry it.
        EXPECT_EQ(q("SELECT DISTINCT TO_CHAR(DATA_MOVIMENTO, 'YYYY-MM-DD HH24:MI:SS') FROM "
                    "ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO WHERE ID_CONTRATO_CAMBIO = 20"),
                  Rows{c.utc});
    }
}

TEST_F(LiquidacaoAcc, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    start(scenario({entry(4401, 8301)}, {liquidation(8301, {settle("15000")})}));
    EXPECT_EQ(run(), kTextoFalha);  // no contract yet
    const std::string failureRow = lastLogId();

    contracts();
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(q("SELECT COUNT(*), COUNT(DATA_LIQUIDACAO) FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO WHERE "
                "ID_CONTRATO_CAMBIO = 20"),
              Rows{"2|1"});
    EXPECT_EQ(logOf("SITUACAO"), (Rows{"Falha de Execução", "Executado"}));
}

}  // namespace
