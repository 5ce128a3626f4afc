// Master-data exports end to end: the flows run in a TSMVeltrano on the embedded demo ERP
// and talk SOAP over HTTP to veltrano-sim; the tests look at what the simulator recorded,
// the log rows and the change pointers.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <thread>

#include "contracts/factories.h"

#include "flows/method_table.h"
#include "core/tsm_veltrano.h"
#include "outbound_fixture.h"
#include "sim_process.h"
#include "test_support.h"

using vel::core::TSMVeltrano;
using vel::test::rows;
using vel::test::SimProcess;
using vel::test::all;
using vel::test::childNames;
using vel::test::childText;

namespace {

// Adds nothing to OutboundFlowTest. Each test calls start with a scenario, whose optional JSON
// sets per-service answers in the simulator. It then reads what the simulator recorded (recorded),
// the integration log rows (log) and the change pointers (pointer).
class MasterData : public vel::test::OutboundFlowTest {};

// The first argument "S" asks for the initial load; "" and "N" in the other tests run
// incrementally, as their names say.
TEST_F(MasterData, ProductInitialLoadSendsEveryExportProductOncePerCompany) {
    start(scenario());
    // DateServer read before and after the call brackets the run, for the pointer check and for
    // today's start date.
    const std::string before = module_->DateServer();
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"S", "0"}), vel::flows::kTextoSucesso);
    const std::string after = module_->DateServer();

    auto docs = recorded("PrcProdutoWSImpl");
    // Two companies, so two sends of the same product list, told apart by PCodOrganizacao.
    ASSERT_EQ(docs.size(), 2u);  // one send per company
    const std::vector<std::string> orgs = {"ARVEN-MATRIZ", "ARVEN-FILIAL-PR"};
    for (size_t i = 0; i < docs.size(); ++i) {
        auto entries = all(docs[i], "pPrcProduto");
        ASSERT_EQ(entries.size(), 4u);  // products 10101, 10102, 10205, 10310; never 20001 (domestic line)
        for (auto& e : entries) EXPECT_FALSE(e.attribute("xsi:nil")) << "no nil entries";
        const pugi::xml_node p = entries[0];
        // Elements in the contract's order, whatever order the flow assigned them in.
        EXPECT_EQ(childNames(p), (std::vector<std::string>{"PPartNumber", "PPrcDescricaoProduto", "PPrcDescricaoProduto",
                                                           "PProcedencia", "PUnidadeEstoque", "PPesoBruto",
                                                           "PDescricaoResumida", "PCodUnidadeQtde", "PNcm", "PTipoProduto",
                                                           "PUnidadePeso", "PDataInicio", "PDescricaoDetalhada",
                                                           "PPesoLiquido", "PCodOrganizacao", "PCodUnidadeVenda",
                                                           "pSLocField1"}))
            << "order of the 16 product elements";
        EXPECT_EQ(childText(p, "PPartNumber"), "10101");
        EXPECT_EQ(childText(p, "PCodOrganizacao"), orgs[i]);
        EXPECT_EQ(childText(p, "PNcm"), "02023000");
        EXPECT_EQ(childText(p, "PPesoBruto"), "25.8");
        EXPECT_EQ(childText(p, "PDescricaoResumida"), "CARNE BOVINA CONGELADA – ACÉM");
        EXPECT_EQ(childText(p, "PDataInicio"), "20261005");
        EXPECT_EQ(childText(p, "pSLocField1"), "CONGELADO");
        auto descs = all(docs[i], "PPrcDescricaoProduto");
        ASSERT_GE(descs.size(), 2u);
        EXPECT_EQ(childText(descs[0], "PCodIdioma"), "PT");
        EXPECT_EQ(childText(descs[0], "PDescricaoResumida"), "ACÉM BOVINO CONGELADO");
        EXPECT_EQ(childText(descs[1], "PDescricaoDetalhada"), "FROZEN BONELESS BEEF – CHUCK");
        // Product 10310 has no creation date: it starts today.
        const std::string today = before.substr(0, 4) + before.substr(5, 2) + before.substr(8, 2);
        EXPECT_EQ(childText(entries[3], "PDataInicio"), today);
    }
    // One "Executado" row per company, with its own XML; the pointer moved once, to the run's
    // start (one second earlier).
    auto rowsLog = log();
    ASSERT_EQ(rowsLog.size(), 2u);
    // Both rows name 10310, the last of the four products in each send, and differ only in the
    // company.
    EXPECT_EQ(rowsLog[0], "101|WSDL - Produtos (Empresa: 1)|10310|Executado|Success|Cód. Produto[PART_NUMBER]: 10310|com xml");
    EXPECT_EQ(rowsLog[1], "101|WSDL - Produtos (Empresa: 2)|10310|Executado|Success|Cód. Produto[PART_NUMBER]: 10310|com xml");
    // Each log row holds exactly the request of its own exchange, as the simulator received it.
    auto sent = sim_->requests();
    // Stored request XML in insertion order, compared with the simulator's requests in arrival
    // order.
    auto xmls = q("SELECT JSON_ENVIO FROM ARVEN_MAT.INTEGRACAO_LOG ORDER BY ID_INTEGRACAO_LOG");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(xmls[0] == sent[0].xml && xmls[1] == sent[1].xml);
    // The two requests differ, at least in PCodOrganizacao, so each row keeps its own request
    // rather than a shared one.
    EXPECT_NE(xmls[0], xmls[1]);
    vel::test::ExpectPointerBeforeRunStart(pointer("PRODUTO"), before, after);

    // Incremental right after: nothing changed, nothing is sent, the answer is the failure text.
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"", "0"}), vel::flows::kTextoFalha);
    // Still two documents: the incremental run made no request.
    EXPECT_EQ(recorded("PrcProdutoWSImpl").size(), 2u);
}

TEST_F(MasterData, ProductIncrementalSendsOnlyChangesAndSkipsRowsWithoutMandatoryColumns) {
    // Product 10102 loses its NCM: it is skipped and logged. Product 10205 has no descriptions.
    q("UPDATE ARVEN_VEN.PRODUTO SET ID_CLASSIFICACAO_FISCAL = 9 WHERE CODIGO_PRODUTO = 10102");
    q("INSERT INTO ARVEN_FIS.CLASSIFICACAO_FISCAL (ID_CLASSIFICACAO_FISCAL, CODIGO_NCM) VALUES (9, NULL)");
    q("DELETE FROM ARVEN_VEN.PRODUTO_PCP WHERE SEQUENCIAL_PRODUTO = 3");
    // Without company 2 there is a single send.
    q("DELETE FROM ARVEN_FIS.EMPRESA WHERE CODIGO_EMPRESA = 2");
    start(scenario());
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"N", "0"}), vel::flows::kTextoSucesso);
    auto docs = recorded("PrcProdutoWSImpl");
    ASSERT_EQ(docs.size(), 1u);
    auto entries = all(docs[0], "pPrcProduto");
    ASSERT_EQ(entries.size(), 2u);  // 10101 and 10205 (10310 changed before the pointer)
    EXPECT_EQ(childText(entries[0], "PPartNumber"), "10101");
    EXPECT_EQ(childText(entries[1], "PPartNumber"), "10205");
    // childText gives "<absent>" for a missing element, so 10205 goes out with no description
    // block.
    EXPECT_EQ(childText(entries[1], "PPrcDescricaoProduto"), "<absent>");
    auto l = log();
    // One row for the skipped product and one for the send that carried both others.
    ASSERT_EQ(l.size(), 2u);
    // The skipped row names only its own missing column, carries its own information text and no XML.
    EXPECT_EQ(l[0], "1|WSDL - Produtos (Empresa: 1)|10102|Falha na Execução|Campos Obrigatórios: NCM|"
                    "Cód. Produto[PART_NUMBER]: 10102|sem xml");
    EXPECT_EQ(l[1], "101|WSDL - Produtos (Empresa: 1)|10205|Executado|Success|Cód. Produto[PART_NUMBER]: 10205|com xml");
}

// Company 2's send is answered badly in two ways while company 1's succeeds. Either way the method
// answers failure and the pointer stays.
TEST_F(MasterData, ProductRefusalOrFaultOfOneCompanyKeepsThePointerAndAnswersFailure) {
    struct Case {
        // Scenario JSON whose entry under "calls" "2" makes company 2's send fail.
        const char* answers;
        // Expected log row for company 2: the text from mensagemErro or from message becomes the
        // row's status text.
        const char* secondRow;
    };
    const std::vector<Case> cases = {
        {R"({"PrcProdutoWSImpl": {"calls": {"2": {"mensagemErro": "Organização desconhecida"}}}})",
         "101|WSDL - Produtos (Empresa: 2)|10205|Falha na Execução|Organização desconhecida|Cód. Produto[PART_NUMBER]: 10205|com xml"},
        {R"({"PrcProdutoWSImpl": {"calls": {"2": {"message": "Serviço indisponível"}}}})",
         "101|WSDL - Produtos (Empresa: 2)|10205|Falha na Execução|Serviço indisponível|Cód. Produto[PART_NUMBER]: 10205|com xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        // Clears the log so each case sees only its own two rows.
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");

        start(scenario(c.answers));
        EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"", "0"}), vel::flows::kTextoFalha);
        auto l = log();
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0], "101|WSDL - Produtos (Empresa: 1)|10205|Executado|Success|Cód. Produto[PART_NUMBER]: 10205|com xml");
        EXPECT_EQ(l[1], c.secondRow);
        EXPECT_EQ(pointer("PRODUTO"), "2026-11-01 00:00:00");  // not moved: company 2 must get these again
    }
}

TEST_F(MasterData, TransportFailureAndMissingResourceSendNothingAndAnswerFailure) {
    // A registry address where nothing listens.
    start(scenario());
    // Changed after start and still used by the flow, so the address is read from the registry
    // when the flow runs.
    q("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = 'http://127.0.0.1:1/' WHERE NOME = 'VELTRANO'");
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"", "0"}), vel::flows::kTextoFalha);
    auto l = log();
    ASSERT_EQ(l.size(), 2u);
    // Only the failure status is checked; the text of a connection error is not fixed.
    EXPECT_NE(l[0].find("|Falha na Execução|"), std::string::npos) << l[0];
    EXPECT_EQ(pointer("PRODUTO"), "2026-11-01 00:00:00");

    // The resource missing from "VELTRANO": one registry row logged, no request at all.
    erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
    // Restores the simulator's address so that only the missing resources cause the failures
    // below.
    q("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = '" + sim_->baseUrl() + "' WHERE NOME = 'VELTRANO'");
    // Removes the resources of all three flows, so each fails before sending anything.
    q("DELETE FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_API = 1 AND NOME_RECURSO IN ('PRODUTO', 'PARCEIROS', 'CONDICAO_PAGAMENTO')");
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"S", "0"}), vel::flows::kTextoFalha);
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateParceiros", {"0"}), vel::flows::kTextoFalha);
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateCondPag", {"S", "0"}), vel::flows::kTextoFalha);
    EXPECT_TRUE(sim_->requests().empty());
    const std::string row = "0|WSDL - Api|-1|Falha na Execução|<null>|Recurso não encontrado! Por Favor, verifique o Cadastro de API.|sem xml";
    // Each flow writes exactly this one registry row and no row per product.
    EXPECT_EQ(log(), (std::vector<std::string>{row, row, row}));
}

// Company 2 is removed so there is a single send. The simulator holds its answer for 1500 ms, and
// 600 ms in, another connection marks 10310 as changed. The second run finds 10310 only if the
// pointer saved by the first run is not later than that edit.
TEST_F(MasterData, AChangeMadeWhileASendIsInFlightGoesOutNextRun) {
    q("DELETE FROM ARVEN_FIS.EMPRESA WHERE CODIGO_EMPRESA = 2");
    start(scenario(R"({"PrcProdutoWSImpl": {"delayMs": 1500}})"));
    std::thread edit([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // A connection of its own, separate from the module's.
        auto other = erp_.connect();
        other->exec("UPDATE ARVEN_VEN.PRODUTO SET DATA_ALTERACAO = SYSDATE WHERE CODIGO_PRODUTO = 10310");
    });
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"", "0"}), vel::flows::kTextoSucesso);
    // Joined before the second run so the edit has surely happened.
    edit.join();
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"", "0"}), vel::flows::kTextoSucesso);
    auto docs = recorded("PrcProdutoWSImpl");
    ASSERT_EQ(docs.size(), 2u);
    auto second = all(docs[1], "pPrcProduto");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(childText(second[0], "PPartNumber"), "10310");
}

TEST_F(MasterData, PaymentTermsGoOutWithInstalmentsSystemsAndTranslation) {
    start(scenario());
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateCondPag", {"S", "0"}), vel::flows::kTextoSucesso);
    auto docs = recorded("PrcCondPagtoWSImpl");
    ASSERT_EQ(docs.size(), 1u);
    auto terms = all(docs[0], "pPrcCondPagto");
    ASSERT_EQ(terms.size(), 3u);
    // Demo form "PA30": 30 % advance, rest at 30 days: two instalments.
    const pugi::xml_node t = terms[1];
    EXPECT_EQ(childText(t, "piCodCondPagto"), "PA30");
    EXPECT_EQ(childText(t, "piCodModTransacao"), "003");
    EXPECT_EQ(childText(t, "piCodSistema"), "2");
    auto dias = all(docs[0], "PPrcCondPagtoDia");
    std::vector<std::string> parts;
    for (auto& d : dias)
        if (childText(d, "piCodCondPagto") == "PA30")
            parts.push_back(childText(d, "piCodParcela") + ":" + childText(d, "piQtdeDiasPagto") + ":" +
                            childText(d, "piPercentDiaPagto") + ":" + childText(d, "piCodDataReferencia") + ":" +
                            childText(d, "piCodTipoParcela"));
    // Each string is instalment:days:percent:date-reference:instalment-type. That is 30 % at day 0
    // and 70 % at day 30, summing to 100.
    EXPECT_EQ(parts, (std::vector<std::string>{"1:0:30:4:1", "2:30:70:1:3"}));
    EXPECT_EQ(all(docs[0], "PPrcCondPagtoSistema").size(), 6u);  // systems 2 and 11 per term
    EXPECT_EQ(childText(all(docs[0], "PPrcCondPagtoIdioma")[0], "piCodIdioma"), "PT");
    auto l = log();
    ASSERT_EQ(l.size(), 1u);
    // A single row for the single send, naming PRZ60 in its information text.
    EXPECT_EQ(l[0], "102|WSDL - Condição de Pagamento|3|Executado|Success|Cód. Condição Pagamento: PRZ60|com xml");
    EXPECT_NE(pointer("CONDICAO_PAGAMENTO"), "nenhum");
    // Nothing changed since: nothing to send.
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateCondPag", {"", "0"}), vel::flows::kTextoFalha);
}

TEST_F(MasterData, PartnersGoOutUnderTheHeadOfficeWithTheirFunctions) {
    start(scenario());
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateParceiros", {"0"}), vel::flows::kTextoSucesso);
    auto docs = recorded("PrcParceiroWSImpl");
    ASSERT_EQ(docs.size(), 1u);
    auto partners = all(docs[0], "pPrcParceiro");
    ASSERT_EQ(partners.size(), 2u);  // the partner without a country is skipped
    // Groups function codes by partner code, in the order they appear in the document.
    std::map<std::string, std::vector<std::string>> functions;
    for (auto& f : all(docs[0], "PPrcFuncaoParceiro"))
        functions[childText(f, "PCodParceiro")].push_back(childText(f, "PCodFuncaoParceiro"));
    // 5001 carries five functions and 5002 two, each in the order sent.
    EXPECT_EQ(functions["5001"], (std::vector<std::string>{"EXEM", "EXCO", "EXN1", "EXPG", "EXRM"}));
    EXPECT_EQ(functions["5002"], (std::vector<std::string>{"EXRP", "EXAT"}));
    auto org = all(docs[0], "PPrcParceiroOrganizacao");
    // Partners go out under the head office's organisation code.
    EXPECT_EQ(childText(org[0], "PCodOrganizacao"), "ARVEN-MATRIZ");
    auto l = log();
    ASSERT_EQ(l.size(), 2u);
    // 5003 is the partner without a country, logged as skipped with no XML.
    EXPECT_EQ(l[0], "103|WSDL - Parceiros (Empresa: 1)|5003|Falha na Execução|Campos Obrigatórios: COD_PAIS|"
                    "Cód. Parceiro: 5003|sem xml");
    EXPECT_NE(l[1].find("|Executado|Success|"), std::string::npos) << l[1];
}

TEST_F(MasterData, LeftOutRowsNameOnlyTheirOwnColumnsAndARunWithNothingLeftSendsNothing) {
    // Every export product lacks something, each its own column. (CODIGO_PRODUTO is a NUMBER:
    // a code that is not a number cannot be stored, as on Oracle.)
    q("UPDATE ARVEN_VEN.PRODUTO SET PESO_BRUTO = NULL WHERE SEQUENCIAL_PRODUTO = 1");
    q("UPDATE ARVEN_VEN.PRODUTO SET CODIGO_UNIDADE_MEDIDA = NULL WHERE SEQUENCIAL_PRODUTO = 2");
    q("UPDATE ARVEN_FIS.CLASSIFICACAO_FISCAL SET CODIGO_NCM = NULL WHERE ID_CLASSIFICACAO_FISCAL IN (2, 3)");
    start(scenario());
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"S", "0"}), vel::flows::kTextoFalha);
    EXPECT_TRUE(recorded("PrcProdutoWSImpl").empty()) << "no company had a product to send";
    std::vector<std::string> expected;
    for (const char* company : {"1", "2"}) {
        // Left-out products are logged under the "VELTRANO" resource id (1).
        const std::string head = std::string("1|WSDL - Produtos (Empresa: ") + company + ")|";
        expected.push_back(head + "10101|Falha na Execução|Campos Obrigatórios: PESO_BRUTO|Cód. Produto[PART_NUMBER]: 10101|sem xml");
        // One missing unit column is reported under two names, UNIDADE_ESTOQUE and
        // COD_UNIDADE_QTDE.
        expected.push_back(head + "10102|Falha na Execução|Campos Obrigatórios: UNIDADE_ESTOQUE, COD_UNIDADE_QTDE|"
                                  "Cód. Produto[PART_NUMBER]: 10102|sem xml");
        expected.push_back(head + "10205|Falha na Execução|Campos Obrigatórios: NCM|Cód. Produto[PART_NUMBER]: 10205|sem xml");
        expected.push_back(head + "10310|Falha na Execução|Campos Obrigatórios: NCM|Cód. Produto[PART_NUMBER]: 10310|sem xml");
    }
    auto l = log();
    // Sorted on both sides, since the order of the eight rows is not asserted.
    std::sort(l.begin(), l.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(l, expected);
    // Nothing was sent, so the pointer stays where it was.
    EXPECT_EQ(pointer("PRODUTO"), "2026-11-01 00:00:00");
}

// Asking for the binding through the service description (first argument true) throws
// std::logic_error. The direct binding builds without contacting the address, where nothing
// listens.
TEST(ContractBinding, ThroughTheServiceDescriptionIsRefused) {
    vel::soap::HttpCaller caller{"HttpRIO"};
    EXPECT_THROW(vel::contracts::GetPrcProdutoWSImpl(true, "http://127.0.0.1:1/", caller, {}), std::logic_error);
    EXPECT_NO_THROW(vel::contracts::GetPrcProdutoWSImpl(false, "http://127.0.0.1:1/", caller, {}));
}

}  // namespace
