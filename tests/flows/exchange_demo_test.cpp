// The demo scenario's exchange entries on the demo ERP, run in the order the demo lists the
// calls: payment order, exchange advance, ACC accounting, ACC liquidation. Each event has one
// entry that is booked and one that fails with its reason in the log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "flow_fixture.h"

using json = nlohmann::json;
using Rows = std::vector<std::string>;

namespace {

class ExchangeDemo : public vel::test::FlowTest {};

TEST_F(ExchangeDemo, EachEventBooksOneEntryAndFailsTheOther) {
    std::ifstream in(std::string(VELTRANO_SOURCE_DIR) + "/sim/scenarios/demo.json");
    std::stringstream text;
    text << in.rdbuf();
    start(text.str());
    for (const char* method : {"updateOrdem_Pagamento", "updateAntecipacao", "updateContabilizacao_ACC", "updateLiquidacao_ACC"})
        EXPECT_EQ(vel::flows::callMethod(*module_, method, {""}), vel::flows::kTextoFalha) << method;

    Rows statuses;
    for (const auto& a : acks()) statuses.push_back(a["idTransacao"].get<std::string>() + ":" + a["status"].get<std::string>());
    EXPECT_EQ(statuses, (Rows{"2201:2", "2202:4", "2301:2", "2302:4", "2401:2", "2402:4", "2501:2", "2502:4"}));

    // The payment order on the head office; the advance contract on the head office's
    // account, linked to its item; the ACC contract of the branch; its movement settled.
    EXPECT_EQ(q("SELECT ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, NUMERO_ORDEM_PAGAMENTO, VALOR FROM ARVEN_FIN.ORDEM_PAGAMENTO"),
              Rows{"1|1|OP-2026-0001|9000.75"});
    EXPECT_EQ(q("SELECT NUMERO_CONTRATO, CODIGO_EMPRESA, OPERACAO, SEQUENCIAL_CONTA_CORRENTE, ID_PRODUTO_FINANCEIRO, "
                "VALOR_TOTAL FROM ARVEN_FIN.CONTRATO_CAMBIO ORDER BY ID_CONTRATO_CAMBIO"),
              (Rows{"ACC-2026-01|1|P|32|62|9000.75", "ACC-2026-10|3|C|31|61|20000"}));
    EXPECT_EQ(q("SELECT ID_ORDEM_PAGAMENTO_ITEM, VALOR_VINCULADO FROM ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO"), Rows{"1|9000.75"});
    EXPECT_EQ(q("SELECT VALOR, DATA_LIQUIDACAO, TAXA_CONVERSAO FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO"),
              Rows{"20000|2026-12-20 00:00:00|5.3"});
    EXPECT_EQ(q("SELECT CHAVE, SITUACAO, MENSAGEM_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO "
                "BETWEEN 116 AND 119 ORDER BY ID_INTEGRACAO_LOG"),
              (Rows{"2201|Executado|<null>",
                    "2202|Falha na Execução|Não localizado no cadastro de banco o código 999.",
                    "2301|Executado|<null>",
                    "2302|Falha na Execução|Problemas com o XML! O TipoDoc do Header diferente de AN ou PR!",
                    "2401|Executado|<null>",
                    "2402|Falha na Execução|Conta contábil não encontrada/não informada. (Conta: 99999, Empresa: 3)",
                    "2501|Executado|<null>",
                    "2502|Falha de Execução|Contrato de Cambio não encontrado. Contrato: ACC-2026-99, Ordem de Venda: "
                    "4501e Invoice: INV-2026-0077"}));
}

}  // namespace
