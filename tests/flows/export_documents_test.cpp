// Export documents end to end: sales orders (updateOrdem_Venda, and the invoice mode the
// shipment chain uses) and fiscal notes (updateFaturamento) run in a TSMVeltrano on the
// embedded demo ERP, driven by its outbound queue INTEGRACAO_KOVA, and talk SOAP over HTTP
// to veltrano-sim. The tests look at the requests the simulator recorded (which it has
// checked against the contracts), the log rows, the queue rows and the change pointers.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "outbound_fixture.h"
#include "flows/method_table.h"
#include "flows/outbound/ordem_venda_xml.h"

using vel::flows::callMethod;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using vel::test::all;
using vel::test::childNames;
using vel::test::childText;
using vel::test::local;

namespace {

// Direct children of `n` named `name`, in document order.
std::vector<pugi::xml_node> children(const pugi::xml_node& n, const std::string& name) {
    std::vector<pugi::xml_node> out;
    for (auto c : n.children())
        if (c.type() == pugi::node_element && local(c.name()) == name) out.push_back(c);
    return out;
}

// "element=value" of every child of a flat element, in document order.
std::vector<std::string> flat(const pugi::xml_node& n) {
    std::vector<std::string> out;
    for (auto c : n.children())
        if (c.type() == pugi::node_element && !c.first_child().first_child())
            out.push_back(local(c.name()) + "=" + c.text().get());
    return out;
}

class ExportDocuments : public vel::test::OutboundFlowTest {
protected:
    std::vector<std::string> logIds() {
        return q("SELECT ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG ORDER BY ID_INTEGRACAO_LOG");
    }
    // "id|status" of the queue rows of a table.
    std::vector<std::string> queue(const char* table) {
        return q(std::string("SELECT ID_INTEGRACAO_KOVA, STATUS_INTEGRACAO FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = '") +
                 table + "' ORDER BY ID_INTEGRACAO_KOVA");
    }
    std::vector<pugi::xml_document> orders() { return recorded("PrcEsOrdemWSImpl"); }
    std::vector<pugi::xml_document> notes() { return recorded("PrcEsNotaFiscalWSImpl"); }
    // The NUM_ORDEM of each header of a request.
    static std::vector<std::string> headerKeys(const pugi::xml_document& doc, const char* header, const char* key) {
        std::vector<std::string> out;
        for (auto& h : all(doc, header)) out.push_back(childText(h, key));
        return out;
    }
    std::string ordem(const std::string& idTransacao = "") { return callMethod(*module_, "updateOrdem_Venda", {idTransacao}); }
    std::string faturamento(const std::string& idTransacao = "") {
        return callMethod(*module_, "updateFaturamento", {idTransacao});
    }
};

// ---- sales orders ---------------------------------------------------------------------------

TEST_F(ExportDocuments, OrdersOfEachCompanyGoInOneSendWithItemsCommissionAndPartners) {
    start(scenario());
    const std::string before = module_->DateServer();
    // Order 4603 has an item without a unit value: that item is left out and logged, the order
    // still goes, and the run answers failure.
    EXPECT_EQ(ordem(), kTextoFalha);
    const std::string after = module_->DateServer();

    auto docs = orders();
    ASSERT_EQ(docs.size(), 2u);  // one send per company
    EXPECT_EQ(headerKeys(docs[0], "pPrcOrdemHeader", "piNumOrdem"), (std::vector<std::string>{"4601"}));
    EXPECT_EQ(headerKeys(docs[1], "pPrcOrdemHeader", "piNumOrdem"), (std::vector<std::string>{"4602", "4603"}));

    // Order 4601, element by element, in the contract's order.
    const pugi::xml_node h = all(docs[0], "pPrcOrdemHeader")[0];
    EXPECT_EQ(childNames(h), (std::vector<std::string>{
                                 "piCodPortoEmbarqueOrdem", "piTipoTransacao", "piNumOrdem", "piCodMoedaOrdem",
                                 "piTpViaTranspOrdem", "piCodUnidadeMedidaPesoOrd", "piDtEmissaoOrdem",
                                 "piCodTpExportacao", "piAtribFlexVcLstring2", "piCodIncotermOrdem",
                                 "piAtribFlexVcString18", "prcOrdemItem", "prcOrdemItem", "piCodCondPagtoOrdem",
                                 "piAtribFlexNumber10", "prcOrdemParceiro", "prcOrdemParceiro", "prcOrdemParceiro",
                                 "prcOrdemParceiro", "prcOrdemParceiro", "prcOrdemParceiro", "prcOrdemParceiro",
                                 "prcOrdemParceiro", "piCodPortoDestinoOrdem", "piAtribFlexVcLstring3", "piCodSistema",
                                 "piCodAreaOrdem"}));
    EXPECT_EQ(flat(h), (std::vector<std::string>{
                           "piCodPortoEmbarqueOrdem=BRPNG", "piTipoTransacao=1", "piNumOrdem=4601",
                           "piCodMoedaOrdem=USD", "piTpViaTranspOrdem=01", "piCodUnidadeMedidaPesoOrd=KG",
                           "piDtEmissaoOrdem=25-11-2026", "piCodTpExportacao=DIRETA",
                           "piAtribFlexVcLstring2=Banco do Brasil S.A. – Ag. 1234", "piCodIncotermOrdem=FOB",
                           "piAtribFlexVcString18=ARVEN BEEF", "piCodCondPagtoOrdem=PA30", "piAtribFlexNumber10=1",
                           "piCodPortoDestinoOrdem=CNSHA", "piAtribFlexVcLstring3=Bank of China – Shanghai",
                           "piCodSistema=2", "piCodAreaOrdem=AN01"}));
    auto items = children(h, "prcOrdemItem");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(flat(items[1]), (std::vector<std::string>{
                                  "piValorUnitVmleItemOrdem=0", "piIdOrganizacao=ARVEN-MATRIZ", "piValorUnitExwItemOrdem=0",
                                  "piCodAreaNeg=AN01", "piTipoTransacao=1", "piPesoBrutoUnitItemOrdem=1",
                                  "piNumOrdem=4601", "piPesoLiqUnitItemOrdem=1", "piQtdeItemOrdem=800",
                                  "piCodUmPesoItemOrdem=KG", "piDescItemOrdem=CARNE BOVINA CONGELADA – CONTRAFILÉ",
                                  "piDtPrevEmb=2027-01-15 00:00:00", "piValorUnitFobItemOrdem=6.1", "piSeqItemOrdem=2",
                                  "piIcSubItemItemOrdem=N", "piAtribFlexVcString20=S", "piCodNcmItemOrdem=02023000", "piIdProdutoItemOrdem=10102",
                                  "piAtribFlexVcString1=INTERFACE", "piCodUnidadeMedidaItemOrd=KG"}));
    EXPECT_EQ(childText(items[0], "piQtdeItemOrdem"), "1000");
    // Each item carries its own copy of the order's commission, numbered by the item.
    for (size_t i = 0; i < items.size(); ++i) {
        auto c = children(items[i], "prcOrdemItemComissao");
        ASSERT_EQ(c.size(), 1u);
        const std::string seq = std::to_string(i + 1);
        EXPECT_EQ(flat(c[0]), (std::vector<std::string>{"piIdOrganizacao=1001", "piIdParceiro=5002", "piTipoTransacao=1",
                                                        "piSeqComissao=" + seq, "piNumOrdem=4601",
                                                        "piTipoComissaoAgente=PERCENTUAL", "piPorcentagem=3",
                                                        "piCodFuncaoParceiro=EXRP", "piSeqItemOrdem=" + seq,
                                                        "piValorComissao=0", "piIdComissao=4"}));
    }
    std::vector<std::string> partners;
    for (auto& p : children(h, "prcOrdemParceiro"))
        partners.push_back(childText(p, "piCodFuncaoParceiro") + ":" + childText(p, "piIdParceiroOrdem") + ":" +
                           childText(p, "piIdOrganizacao") + ":" + childText(p, "piNumOrdem") + ":" +
                           childText(p, "piTipoTransacao"));
    EXPECT_EQ(partners, (std::vector<std::string>{"exem:5001:ARVEN-MATRIZ:4601:1", "EXPG:5001:ARVEN-MATRIZ:4601:1",
                                                  "EXRM:5001:ARVEN-MATRIZ:4601:1", "EXRP:5002:ARVEN-MATRIZ:4601:1",
                                                  "EXDP:5004:ARVEN-MATRIZ:4601:1", "EXCO:5001:ARVEN-MATRIZ:4601:1",
                                                  "EXN1:5001:ARVEN-MATRIZ:4601:1", "EXEX:5005:ARVEN-MATRIZ:4601:1"}));

    // Company 2: 4602 with its port of destination, no commission; 4603 (an update) with the
    // one item that has a unit value, and the exporter is company 2's own entity.
    auto h2 = all(docs[1], "pPrcOrdemHeader");
    EXPECT_EQ(childText(h2[0], "piCodPortoDestinoOrdem"), "CNTAO");
    EXPECT_EQ(childText(h2[0], "piAtribFlexVcString18"), "<absent>");
    EXPECT_TRUE(all(docs[1], "prcOrdemItemComissao").empty());
    EXPECT_EQ(childText(h2[1], "piTipoTransacao"), "2");
    ASSERT_EQ(children(h2[1], "prcOrdemItem").size(), 1u);
    EXPECT_EQ(childText(children(h2[1], "prcOrdemItem")[0], "piIdProdutoItemOrdem"), "10101");
    EXPECT_EQ(childText(children(h2[1], "prcOrdemParceiro").back(), "piIdParceiroOrdem"), "5006");

    EXPECT_EQ(log(), (std::vector<std::string>{
                         "104|WSDL - Ordem de Venda|4601|Executado|Success|Nº Ordem Venda: 4601|com xml",
                         "104|WSDL - Ordem de Venda (Empresa: 2)|4603|Falha na Execução|"
                         "Campos Obrigatórios: VALOR_UNIT_FOB_ITEM_ORDEM|Nº Ordem Venda: 4603|sem xml",
                         "104|WSDL - Ordem de Venda|4603|Executado|Success|Nº Ordem Venda: 4603|com xml"}));
    // Every queue row of both batches is marked, not only the last of each; 4603 went without
    // its item left out, so its row stays in error for a resend.
    EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"201|I", "202|I", "203|E"}));
    EXPECT_EQ(queue("NOTA_FISCAL"), (std::vector<std::string>{"204|P", "205|P"}));
    vel::test::ExpectPointerBeforeRunStart(pointer("ORDEM_VENDA"), before, after);

    // Nothing pending now: nothing is sent or logged and the answer is success; a row left out
    // by the earlier call does not make this one fail.
    EXPECT_EQ(ordem(), kTextoSucesso);
    EXPECT_EQ(orders().size(), 2u);
    EXPECT_EQ(log().size(), 3u);
}

// A batch of two orders of company 2, judged three ways. Every queue row of the batch gets the
// outcome; a failed batch writes one failure row per order, and a resend by the second row's
// log id sends that order only.
TEST_F(ExportDocuments, EveryOrderOfAJudgedBatchIsMarkedAndAFailedOneCanBeResentByItsOwnLogId) {
    struct Case {
        const char* name;
        const char* answers;
        const char* identify;  // of the failure rows
        const char* message;
    };
    const std::vector<Case> cases = {
        {"accepted", "{}", "", ""},
        {"refused", R"({"PrcEsOrdemWSImpl": {"calls": {"1": {"mensagemErro": "Moeda desconhecida"}}}})",
         "WSDL - Ordem de Venda", "Moeda desconhecida"},
        {"faulted", R"({"PrcEsOrdemWSImpl": {"calls": {"1": {"message": "Serviço indisponível"}}}})",
         "WSDL - Ordem de Venda (Empresa: 2)", "Serviço indisponível"},
    };
    // Only company 2's two orders are pending, all items complete.
    q("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE ID_INTEGRACAO_KOVA = 201");
    q("UPDATE ARVEN_VEN.ORDEM_VENDA_ITEM SET VALOR_UNITARIO = 4.9 WHERE ID_ORDEM_VENDA_ITEM = 46032");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        q("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'P' WHERE TABELA = 'ORDEM_VENDA'");
        q("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = NULL WHERE ID_INTEGRACAO_RECURSO = 104");
        start(scenario(c.answers));
        const bool accepted = std::string(c.name) == "accepted";

        EXPECT_EQ(ordem(), accepted ? kTextoSucesso : kTextoFalha);
        ASSERT_EQ(orders().size(), 1u);
        EXPECT_EQ(all(orders()[0], "prcOrdemItem").size(), 3u);
        if (accepted) {
            EXPECT_EQ(log(), (std::vector<std::string>{
                                 "104|WSDL - Ordem de Venda|4603|Executado|Success|Nº Ordem Venda: 4603|com xml"}));
            EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"202|I", "203|I"}));
            EXPECT_NE(pointer("ORDEM_VENDA"), "nenhum");
            EXPECT_EQ(ordem(), kTextoSucesso);  // nothing left to send
            EXPECT_EQ(orders().size(), 1u);
            continue;
        }
        const std::string failure = std::string("104|") + c.identify + "|";
        EXPECT_EQ(log(), (std::vector<std::string>{
                             failure + "4602|Falha na Execução|" + c.message + "|Nº Ordem Venda: 4602|com xml",
                             failure + "4603|Falha na Execução|" + c.message + "|Nº Ordem Venda: 4603|com xml"}));
        EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"202|E", "203|E"}));
        EXPECT_EQ(pointer("ORDEM_VENDA"), "nenhum");

        // Resend by the second failure row's id: order 4603 only, which is then integrated, and
        // its failure row no longer needs attention (4602's still does).
        const std::vector<std::string> failureRows = logIds();
        EXPECT_EQ(ordem(failureRows.at(1)), kTextoSucesso);
        EXPECT_EQ(q("SELECT ID_INTEGRACAO_LOG || '=' || RESOLVE_INTEGRACAO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE "
                    "ID_INTEGRACAO_LOG IN (" + failureRows.at(0) + ", " + failureRows.at(1) + ") ORDER BY 1"),
                  (std::vector<std::string>{failureRows.at(0) + "=1", failureRows.at(1) + "=0"}));
        auto docs = orders();
        ASSERT_EQ(docs.size(), 2u);
        EXPECT_EQ(headerKeys(docs[1], "pPrcOrdemHeader", "piNumOrdem"), (std::vector<std::string>{"4603"}));
        EXPECT_EQ(children(all(docs[1], "pPrcOrdemHeader")[0], "prcOrdemItem").size(), 2u);
        // A resend takes the unit weights from the product.
        EXPECT_EQ(childText(all(docs[1], "prcOrdemItem")[0], "piPesoLiqUnitItemOrdem"), "25");
        EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"202|E", "203|I"}));
        EXPECT_EQ(log().back(), "104|WSDL - Ordem de Venda|4603|Executado|Success|Nº Ordem Venda: 4603|com xml");
    }
}

// Item and partner rows without a mandatory column are left out of order 4601, each logged on
// a row of its own that names only its own empty columns; the order still goes.
TEST_F(ExportDocuments, DetailRowsWithoutAMandatoryColumnAreLeftOutEachWithItsOwnFailureRow) {
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        size_t items, partners;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"two items, each missing another column",
         {"UPDATE ARVEN_VEN.ORDEM_VENDA_ITEM SET VALOR_UNITARIO = NULL WHERE ID_ORDEM_VENDA_ITEM = 46011",
          "INSERT INTO ARVEN_FIS.CLASSIFICACAO_FISCAL (ID_CLASSIFICACAO_FISCAL, CODIGO_NCM) VALUES (9, NULL)",
          "UPDATE ARVEN_VEN.PRODUTO SET ID_CLASSIFICACAO_FISCAL = 9 WHERE SEQUENCIAL_PRODUTO = 2"},
         0, 8,
         {"Campos Obrigatórios: VALOR_UNIT_FOB_ITEM_ORDEM", "Campos Obrigatórios: COD_NCM_ITEM_ORDEM"}},
        {"the customer without a partner function",
         {"UPDATE ARVEN_VEN.RELACIONAMENTO_ENTIDADE SET FUNCAO_PARCEIRO_KOVA = NULL WHERE ID_ENTIDADE = 501"},
         2, 7,
         {"Campos Obrigatórios: COD_FUNCAO_PARCEIRO"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'P' WHERE ID_INTEGRACAO_KOVA = 201");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I' WHERE ID_INTEGRACAO_KOVA IN (202, 203)");
        for (const auto& sql : c.setup) q(sql);
        start(scenario());
        EXPECT_EQ(ordem(), kTextoFalha);
        auto docs = orders();
        ASSERT_EQ(docs.size(), 1u);
        const pugi::xml_node h = all(docs.back(), "pPrcOrdemHeader").at(0);
        EXPECT_EQ(children(h, "prcOrdemItem").size(), c.items);
        EXPECT_EQ(children(h, "prcOrdemParceiro").size(), c.partners);
        std::vector<std::string> expected;
        for (const auto& m : c.messages)
            expected.push_back("104|WSDL - Ordem de Venda (Empresa: 1)|4601|Falha na Execução|" + m +
                               "|Nº Ordem Venda: 4601|sem xml");
        expected.push_back("104|WSDL - Ordem de Venda|4601|Executado|Success|Nº Ordem Venda: 4601|com xml");
        EXPECT_EQ(log(), expected);
        // The order went without its left-out rows: its queue row stays in error for a resend.
        EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"201|E", "202|I", "203|I"}));
        // Put the data back for the next case.
        q("UPDATE ARVEN_VEN.ORDEM_VENDA_ITEM SET VALOR_UNITARIO = 5.25 WHERE ID_ORDEM_VENDA_ITEM = 46011");
        q("UPDATE ARVEN_VEN.PRODUTO SET ID_CLASSIFICACAO_FISCAL = 1 WHERE SEQUENCIAL_PRODUTO = 2");
        q("UPDATE ARVEN_VEN.RELACIONAMENTO_ENTIDADE SET FUNCAO_PARCEIRO_KOVA = 'exem' WHERE ID_ENTIDADE = 501");
    }
}

// An order sent without a row left out for a missing column stays in error, and its failure row
// keeps asking for attention; resending by that row's id before the ERP row is fixed sends it
// without the row again, and once the row is fixed sends the whole order and integrates it.
TEST_F(ExportDocuments, AnOrderWithALeftOutRowIsResentWholeByItsFailureRow) {
    struct Case {
        const char* name;
        const char* breakRow;
        const char* fixRow;
        size_t items, partners;  // sent while the row is left out (the whole order has 2 and 8)
    };
    const std::vector<Case> cases = {
        {"an item without its price",
         "UPDATE ARVEN_VEN.ORDEM_VENDA_ITEM SET VALOR_UNITARIO = NULL WHERE ID_ORDEM_VENDA_ITEM = 46011",
         "UPDATE ARVEN_VEN.ORDEM_VENDA_ITEM SET VALOR_UNITARIO = 5.25 WHERE ID_ORDEM_VENDA_ITEM = 46011", 1, 8},
        {"the customer without a partner function",
         "UPDATE ARVEN_VEN.RELACIONAMENTO_ENTIDADE SET FUNCAO_PARCEIRO_KOVA = NULL WHERE ID_ENTIDADE = 501",
         "UPDATE ARVEN_VEN.RELACIONAMENTO_ENTIDADE SET FUNCAO_PARCEIRO_KOVA = 'exem' WHERE ID_ENTIDADE = 501", 2, 7},
    };
    auto lastOrder = [&] {
        auto docs = orders();
        return all(docs.back(), "pPrcOrdemHeader").at(0);
    };
    auto openFailures = [&] {
        return q("SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 104 AND RESOLVE_INTEGRACAO <> 0")
            .at(0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'P' WHERE ID_INTEGRACAO_KOVA = 201");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I' WHERE ID_INTEGRACAO_KOVA IN (202, 203)");
        q(c.breakRow);
        start(scenario());

        EXPECT_EQ(ordem(), kTextoFalha);
        EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"201|E", "202|I", "203|I"}));
        const std::string failure =
            q("SELECT MIN(ID_INTEGRACAO_LOG) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE MENSAGEM_RETORNO LIKE 'Campos%'").at(0);
        EXPECT_EQ(openFailures(), "1");

        // Not fixed yet: the order goes again without the row and stays in error.
        EXPECT_EQ(ordem(failure), kTextoFalha);
        ASSERT_EQ(orders().size(), 2u);
        EXPECT_EQ(children(lastOrder(), "prcOrdemItem").size(), c.items);
        EXPECT_EQ(children(lastOrder(), "prcOrdemParceiro").size(), c.partners);
        EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"201|E", "202|I", "203|I"}));
        EXPECT_EQ(openFailures(), "2");

        q(c.fixRow);
        EXPECT_EQ(ordem(failure), kTextoSucesso);
        ASSERT_EQ(orders().size(), 3u);
        EXPECT_EQ(children(lastOrder(), "prcOrdemItem").size(), 2u);
        EXPECT_EQ(children(lastOrder(), "prcOrdemParceiro").size(), 8u);
        EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"201|I", "202|I", "203|I"}));
        EXPECT_EQ(openFailures(), "0");
    }
}

TEST_F(ExportDocuments, ACompanyRefusedBeforeAnAcceptedOneStillAnswersFailure) {
    q("UPDATE ARVEN_VEN.ORDEM_VENDA_ITEM SET VALOR_UNITARIO = 4.9 WHERE ID_ORDEM_VENDA_ITEM = 46032");
    start(scenario(R"({"PrcEsOrdemWSImpl": {"calls": {"1": {"mensagemErro": "Organização desconhecida"}}}})"));
    EXPECT_EQ(ordem(), kTextoFalha);
    EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"201|E", "202|I", "203|I"}));
    auto l = log();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "104|WSDL - Ordem de Venda|4601|Falha na Execução|Organização desconhecida|Nº Ordem Venda: 4601|com xml");
}

TEST_F(ExportDocuments, AnOrderQueuedTwiceGoesOncePerQueueRowWithEachDetailOnce) {
    q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I' WHERE ID_INTEGRACAO_KOVA IN (202, 203)");
    q("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CODIGO_EMPRESA, TABELA, CHAVE, TIPO_TRANSACAO, "
      "STATUS_INTEGRACAO, DATA_TRANSACAO) VALUES (206, 1, 'ORDEM_VENDA', 4601, 'U', 'P', "
      "TO_DATE('2026-12-02 08:00:00', 'YYYY-MM-DD HH24:MI:SS'))");
    start(scenario());
    EXPECT_EQ(ordem(), kTextoSucesso);
    auto docs = orders();
    ASSERT_EQ(docs.size(), 1u);
    auto headers = all(docs[0], "pPrcOrdemHeader");
    ASSERT_EQ(headers.size(), 2u);
    const std::vector<std::string> tipos = {"1", "2"};  // each header with its own queue row's transaction
    for (size_t i = 0; i < headers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(childText(headers[i], "piTipoTransacao"), tipos[i]);
        auto items = children(headers[i], "prcOrdemItem");
        ASSERT_EQ(items.size(), 2u);
        for (auto& it : items) {
            EXPECT_EQ(children(it, "prcOrdemItemComissao").size(), 1u);
            EXPECT_EQ(childText(it, "piTipoTransacao"), tipos[i]);
        }
        EXPECT_EQ(children(headers[i], "prcOrdemParceiro").size(), 8u);
    }
    EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"201|I", "202|I", "203|I", "206|I"}));
}

TEST_F(ExportDocuments, InvoiceModeSendsTheInvoicesOrdersWithTheShippedQuantities) {
    // Invoice 7101 of order 4601 shipped 1020 kg of the first product (1000 ordered) and
    // exactly the 800 kg ordered of the second: only the first goes, with the shipped weight.
    q("UPDATE ARVEN_VEN.ITEM_PEDIDO SET QUANTIDADE_PESO = 1020 WHERE SEQUENCIAL_ITEM_PEDIDO = 61011");
    start(scenario());
    const vel::core::TRetornoFila r = vel::flows::OrdemVendaXML(*module_, "", 7101);
    EXPECT_EQ(r.Tipo_Retorno, 0);
    auto docs = orders();
    ASSERT_EQ(docs.size(), 1u);  // company 2 has no pending order on this invoice
    auto headers = all(docs[0], "pPrcOrdemHeader");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(childText(headers[0], "piNumOrdem"), "4601");
    EXPECT_EQ(childText(headers[0], "piCodPortoDestinoOrdem"), "CNSHA");
    auto items = children(headers[0], "prcOrdemItem");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(childText(items[0], "piIdProdutoItemOrdem"), "10101");
    EXPECT_EQ(childText(items[0], "piQtdeItemOrdem"), "1020");
    EXPECT_EQ(childText(items[0], "piSeqItemOrdem"), "1");
    EXPECT_EQ(children(items[0], "prcOrdemItemComissao").size(), 1u);
    EXPECT_EQ(queue("ORDEM_VENDA"), (std::vector<std::string>{"201|I", "202|P", "203|P"}));
}

// The invoice's shipped quantity of a product is one value however the product was loaded:
// a shipment item in two containers counts once, two shipment items of the product add up.
TEST_F(ExportDocuments, InvoiceModeGivesOneShippedQuantityPerItem) {
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        const char* quantity;
    };
    const std::vector<Case> cases = {
        {"one shipment item in two containers",
         {"INSERT INTO ARVEN_VEN.CONTAINER (ID_CONTAINER, ID_INVOICE, SEQUENCIAL_PEDIDO, NUMERO_CONTAINER) VALUES "
          "(9103, 7101, 6101, 'MSCU0009103')",
          "INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, SEQUENCIAL_PEDIDO, "
          "SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PRODUTO, ITEM_PROCESSO_KOVA) VALUES (91019, 9103, 6101, 61011, 1, 1)"},
         "1020"},
        {"two shipments of the product on the invoice",
         {"INSERT INTO ARVEN_VEN.PEDIDO (SEQUENCIAL_PEDIDO, SEQUENCIAL_ROMANEIO, ID_CONTAINER) VALUES (6109, 6201, 9109)",
          "INSERT INTO ARVEN_VEN.CONTAINER (ID_CONTAINER, ID_INVOICE, SEQUENCIAL_PEDIDO, NUMERO_CONTAINER) VALUES "
          "(9109, 7101, 6109, 'MSCU0009109')",
          "INSERT INTO ARVEN_VEN.ITEM_PEDIDO (SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PEDIDO, SEQUENCIAL_PRODUTO, "
          "QUANTIDADE_PESO) VALUES (61091, 6109, 1, 30)",
          "INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, SEQUENCIAL_PEDIDO, "
          "SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PRODUTO, ITEM_PROCESSO_KOVA) VALUES (91091, 9109, 6109, 61091, 1, 1)"},
         "1050"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module_.reset();
        erp_.reset();
        q("UPDATE ARVEN_VEN.ITEM_PEDIDO SET QUANTIDADE_PESO = 1020 WHERE SEQUENCIAL_ITEM_PEDIDO = 61011");
        for (const auto& sql : c.setup) q(sql);
        start(scenario());
        EXPECT_EQ(vel::flows::OrdemVendaXML(*module_, "", 7101).Tipo_Retorno, 0);
        auto docs = orders();
        ASSERT_EQ(docs.size(), 1u);
        auto items = children(all(docs[0], "pPrcOrdemHeader").at(0), "prcOrdemItem");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(childText(items[0], "piIdProdutoItemOrdem"), "10101");
        EXPECT_EQ(childText(items[0], "piQtdeItemOrdem"), c.quantity);
    }
}

TEST_F(ExportDocuments, AResendIdThatIsNotANumberAnswersFailureAndSendsNothing) {
    start(scenario());
    for (const char* method : {"updateOrdem_Venda", "updateFaturamento"}) {
        SCOPED_TRACE(method);
        q("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        EXPECT_EQ(callMethod(*module_, method, {"12a"}), kTextoFalha);
        auto l = log();
        ASSERT_EQ(l.size(), 1u);
        EXPECT_NE(l[0].find("|Falha na Execução|Id de transação inválido para reenvio: \"12a\""), std::string::npos)
            << l[0];
    }
    EXPECT_TRUE(sim_->requests().empty());
    // A log id without a row selects nothing: success, nothing sent.
    EXPECT_EQ(ordem("999999"), kTextoSucesso);
    EXPECT_TRUE(sim_->requests().empty());
}

// ---- fiscal notes ---------------------------------------------------------------------------

TEST_F(ExportDocuments, NotesOfEachCompanyGoWithTheirOwnIssuerAndItems) {
    start(scenario());
    const std::string before = module_->DateServer();
    EXPECT_EQ(faturamento(), kTextoSucesso);
    const std::string after = module_->DateServer();
    auto docs = notes();
    ASSERT_EQ(docs.size(), 2u);
    const pugi::xml_node h = all(docs[0], "pPrcNotaFiscalHeader")[0];
    EXPECT_EQ(flat(h), (std::vector<std::string>{
                           "piIdOrganizacao=ARVEN-MATRIZ", "piTaxaMoedaConversao=5.4321",
                           "piAtribFlexVcString2=LAC-0001", "piValorTotalMl=10130", "piTipoTransacao=1",
                           "piCfop=7101", "piCodMoedaEstrangeira=USD", "piAtribFlexVcString7=49",
                           "piNumNf=000201", "piPesoBrutoTotal=1849", "piDtEmissaoNf=2026-12-10 00:00:00",
                           "piIdParceiroRemetente=5001", "piAtribFlexVcString5=INS-0001",
                           "piAtribFlexVcString8=Transportes Rodoviários Sul Ltda", "piIdParceiroEmissor=5005",
                           "piCodUnidadeMedidaPeso=KG", "piPesoLiquidoTotal=1800", "piAtribFlexVcString9=4601",
                           "piAtribFlexVcString6=09/12/2026 16:30:00", "piSerieNf=1",
                           "piAtribFlexVcString1=MSCU1234567", "piAtribFlexVcString10=INV-2026-0101",
                           "piCodMoedaLocal=REAL", "piCodSistema=2", "piAtribFlexVcString4=NAV-0001",
                           "piAtribFlexVcString3=AGE-0001",
                           "piChaveAcesso=41261212345678000190550010000002011000002015"}));
    auto items = children(h, "prcNotaFiscalItem");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(flat(items[1]), (std::vector<std::string>{
                                  "piIdOrganizacao=ARVEN-MATRIZ", "piAtribFlexVcString2=INV-2026-0101",
                                  "piPesoLiquidoTotalItem=800", "piTipoTransacao=1", "piNumOrdem=4601",
                                  "piAtribFlexDate5=2026-12-01 00:00:00", "piSeqItemProc=2", "piAtribFlexNumber2=32",
                                  "piPesoBrutoTotalItem=824", "piAtribFlexDate4=2026-11-29 00:00:00",
                                  "piIdZelProduto=10102", "piAtribFlexNumber1=2", "piNumNf=000201",
                                  "piDtEmissaoNf=2026-12-10 00:00:00",
                                  "piDescricaoProduto=CARNE BOVINA CONGELADA – CONTRAFILÉ",
                                  "piAtribFlexDate2=2026-11-30 00:00:00", "piNumProcesso=INV-2026-0101",
                                  "piIdParceiroEmissor=5005", "piAtribFlexDate3=2027-11-30 00:00:00",
                                  "piAtribFlexNumber4=2", "piValorTotalItemMl=4880",
                                  "piAtribFlexDate6=2027-12-01 00:00:00", "piSeqItemOrdem=2", "piAtribFlexNumber3=2",
                                  "piAtribFlexDate1=2026-11-28 00:00:00", "piSerieNf=1", "piQuantidade=800",
                                  "piAtribFlexVcString1=4601", "piSeqItemNf=2"}));
    // Company 2's note names company 2's own entity as issuer.
    const pugi::xml_node h2 = all(docs[1], "pPrcNotaFiscalHeader")[0];
    EXPECT_EQ(childText(h2, "piIdParceiroEmissor"), "5006");
    EXPECT_EQ(childText(children(h2, "prcNotaFiscalItem")[0], "piIdParceiroEmissor"), "5006");
    EXPECT_EQ(childText(h2, "piAtribFlexVcString6"), "");  // no seal time

    EXPECT_EQ(log(), (std::vector<std::string>{
                         "108|WSDL - Faturamento (Empresa: 1)|8001|Executado|Success|Nº Invoice: INV-2026-0101|com xml",
                         "108|WSDL - Faturamento (Empresa: 2)|8002|Executado|Success|Nº Invoice: INV-2026-0102|com xml"}));
    EXPECT_EQ(queue("NOTA_FISCAL"), (std::vector<std::string>{"204|I", "205|I"}));
    vel::test::ExpectPointerBeforeRunStart(pointer("FATURAMENTO"), before, after);
    // Nothing pending now: success, nothing sent.
    EXPECT_EQ(faturamento(), kTextoSucesso);
    EXPECT_EQ(notes().size(), 2u);
}

TEST_F(ExportDocuments, ANoteWithTwoPendingQueueRowsCarriesEachItemOncePerHeader) {
    q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I' WHERE ID_INTEGRACAO_KOVA = 205");
    q("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CODIGO_EMPRESA, TABELA, CHAVE, TIPO_TRANSACAO, "
      "STATUS_INTEGRACAO, DATA_TRANSACAO) VALUES (207, 1, 'NOTA_FISCAL', 8001, 'U', 'P', "
      "TO_DATE('2026-12-11 08:00:00', 'YYYY-MM-DD HH24:MI:SS'))");
    start(scenario());
    EXPECT_EQ(faturamento(), kTextoSucesso);
    auto docs = notes();
    ASSERT_EQ(docs.size(), 1u);
    auto headers = all(docs[0], "pPrcNotaFiscalHeader");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(childText(headers[0], "piTipoTransacao"), "1");
    EXPECT_EQ(childText(headers[1], "piTipoTransacao"), "2");
    for (auto& h : headers) {
        auto items = children(h, "prcNotaFiscalItem");
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(childText(items[0], "piIdZelProduto"), "10101");
        EXPECT_EQ(childText(items[1], "piIdZelProduto"), "10102");
        EXPECT_EQ(childText(items[0], "piTipoTransacao"), childText(h, "piTipoTransacao"));
    }
    EXPECT_EQ(queue("NOTA_FISCAL"), (std::vector<std::string>{"204|I", "205|I", "207|I"}));
}

// A note of a shipment loaded in two containers carries each of its items once, with the
// container its header names.
TEST_F(ExportDocuments, ANoteOfAShipmentInTwoContainersCarriesEachItemOnce) {
    q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I' WHERE ID_INTEGRACAO_KOVA = 205");
    q("INSERT INTO ARVEN_VEN.CONTAINER (ID_CONTAINER, ID_INVOICE, SEQUENCIAL_PEDIDO, NUMERO_CONTAINER) VALUES "
      "(9103, 7101, 6101, 'MSCU0009103')");
    q("INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, SEQUENCIAL_PEDIDO, "
      "SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PRODUTO, ITEM_PROCESSO_KOVA) VALUES (91019, 9103, 6101, 61011, 1, 1)");
    for (const std::string resend : {"", "failure row"}) {
        SCOPED_TRACE(resend.empty() ? "normal send" : "resend");
        std::string id;
        if (!resend.empty()) {
            id = q("SELECT MAX(ID_INTEGRACAO_LOG) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 108").at(0);
            q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'E' WHERE ID_INTEGRACAO_KOVA = 204");
        } else {
            start(scenario());
        }
        EXPECT_EQ(faturamento(id), kTextoSucesso);
        auto docs = notes();
        auto headers = all(docs.back(), "pPrcNotaFiscalHeader");
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(childText(headers[0], "piAtribFlexVcString1"), "MSCU1234567");
        std::vector<std::string> items;
        for (auto& i : children(headers[0], "prcNotaFiscalItem"))
            items.push_back(childText(i, "piIdZelProduto") + "|" + childText(i, "piQuantidade") + "|" +
                            childText(i, "piValorTotalItemMl"));
        EXPECT_EQ(items.size(), 2u) << ::testing::PrintToString(items);
        if (items.size() == 2) {
            EXPECT_EQ(items[0].substr(0, 6), "10101|");
            EXPECT_EQ(items[1].substr(0, 6), "10102|");
        }
        EXPECT_EQ(queue("NOTA_FISCAL"), (std::vector<std::string>{"204|I", "205|I"}));
    }
}

// A refusal (non-empty mensagemErro) and a fault fail the company's batch alike: failure
// row per note, queue rows "E", no pointer move, failure answer even when a later company is
// accepted; a resend by the failure row's id sends that note again.
TEST_F(ExportDocuments, ARefusedOrFaultedNoteBatchIsMarkedFailedAndCanBeResent) {
    struct Case {
        const char* answers;
        const char* message;
    };
    const std::vector<Case> cases = {
        {R"({"PrcEsNotaFiscalWSImpl": {"calls": {"1": {"mensagemErro": "Nota já integrada"}}}})", "Nota já integrada"},
        {R"({"PrcEsNotaFiscalWSImpl": {"calls": {"1": {"message": "Serviço indisponível"}}}})", "Serviço indisponível"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        q("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'P' WHERE TABELA = 'NOTA_FISCAL'");
        q("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = NULL WHERE ID_INTEGRACAO_RECURSO = 108");
        start(scenario(c.answers));
        EXPECT_EQ(faturamento(), kTextoFalha);
        EXPECT_EQ(log(), (std::vector<std::string>{
                             std::string("108|WSDL - Faturamento (Empresa: 1)|8001|Falha na Execução|") + c.message +
                                 "|Nº Invoice: INV-2026-0101|com xml",
                             "108|WSDL - Faturamento (Empresa: 2)|8002|Executado|Success|Nº Invoice: INV-2026-0102|com xml"}));
        EXPECT_EQ(queue("NOTA_FISCAL"), (std::vector<std::string>{"204|E", "205|I"}));

        // A normal run leaves the failed note alone; a resend by its log id sends it again.
        q("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = NULL WHERE ID_INTEGRACAO_RECURSO = 108");
        EXPECT_EQ(faturamento(), kTextoSucesso);
        EXPECT_EQ(notes().size(), 2u);
        EXPECT_EQ(pointer("FATURAMENTO"), "nenhum");
        EXPECT_EQ(faturamento(logIds().at(0)), kTextoSucesso);
        auto docs = notes();
        ASSERT_EQ(docs.size(), 3u);
        EXPECT_EQ(headerKeys(docs[2], "pPrcNotaFiscalHeader", "piNumNf"), (std::vector<std::string>{"000201"}));
        EXPECT_EQ(all(docs[2], "prcNotaFiscalItem").size(), 2u);
        EXPECT_EQ(queue("NOTA_FISCAL"), (std::vector<std::string>{"204|I", "205|I"}));
        EXPECT_NE(pointer("FATURAMENTO"), "nenhum");
    }
}

}  // namespace
