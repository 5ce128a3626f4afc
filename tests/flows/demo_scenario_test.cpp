// The demo's scenario on the demo ERP: for each of the expense-advance, accounts-rendering,
// SENF and fiscal-books events its good entry is integrated and its failing entry fails,
// in the order the demo lists the calls.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "flow_fixture.h"
#include "flows/method_table.h"

using json = nlohmann::json;
using Rows = std::vector<std::string>;

namespace {

// A plain FlowTest, whose scenario comes from the shipped demo file instead of a built one.
class DemoScenario : public vel::test::FlowTest {};

TEST_F(DemoScenario, EachInboundEventHasAGoodAndAFailingEntry) {
    // The whole file is copied into a string. If the file cannot be opened, the copy inserts
    // nothing and start receives an empty string.
    std::ifstream in(std::string(VELTRANO_SOURCE_DIR) + "/sim/scenarios/demo.json");
    std::stringstream text;
    text << in.rdbuf();
    start(text.str());
    // The methods are called directly, in the demo's order, each with one empty argument.
    for (const char* method :
         {"updateAdiantamento_Despesas", "updatePrestacao_Contas", "updateSENF", "updateLivros_Fiscais"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(vel::flows::callMethod(*module_, method, {""}), vel::flows::kTextoFalha) << "one entry fails";
    }
    json statuses = json::object();
    // Maps queue id to acknowledged status, and a later ack of the same id replaces an earlier
    // one.
    for (const auto& a : acks()) statuses[a["idTransacao"].get<std::string>()] = a["status"];
    for (const auto& [good, bad] : std::vector<std::pair<const char*, const char*>>{
             {"1201", "1202"}, {"1301", "1302"}, {"1401", "1402"}, {"1501", "1502"}}) {
        EXPECT_EQ(statuses[good], "2") << good;
        EXPECT_EQ(statuses[bad], "4") << bad;
    }
    // The failure messages of the four resources, in log-id order, which is the order in which the
    // methods ran.
    EXPECT_EQ(q("SELECT CHAVE, MENSAGEM_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE SITUACAO <> 'Executado' "
                "AND ID_INTEGRACAO_RECURSO IN (110, 111, 113, 115) ORDER BY ID_INTEGRACAO_LOG"),
              (Rows{"1202|O valor da soma do Rateio do Custo não confere com o Valor Total da Despesa",
                    "1302|Título a Pagar de Adiantamento não Localizado para esta Prestação de Contas. Numero Documento: 991 "
                    "Fornecedor: 5002",
                    "1402|Falha ao Gravar Informações. Falha ao gravar os Produtos do Container! Erro: <qtdeItem> não informado",
                    "1502|Invoice não localizada para a Nota Fiscal No: 000124 Série: 1"}));
    // Exactly one row each is left in the advance and due-date tables after both entries of each
    // event ran.
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_FIN.ADIANTAMENTO_FORNECEDOR"), Rows{"1"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_MAT.VENCIMENTOS_NOTA"), Rows{"1"});
    // Excluding the listed invoice ids, the only invoice left is PROC-2026-0100; invoice 7001 then
    // shows BL number MSCU-BL-778.
    EXPECT_EQ(q("SELECT NUMERO_INVOICE FROM ARVEN_VEN.INVOICE WHERE ID_INVOICE NOT IN (7001, 7101, 7102, 7103, 7104, 7105, 7106)"), Rows{"PROC-2026-0100"});
    EXPECT_EQ(q("SELECT NUMERO_BL FROM ARVEN_VEN.INVOICE WHERE ID_INVOICE = 7001"), Rows{"MSCU-BL-778"});
}

}  // namespace
