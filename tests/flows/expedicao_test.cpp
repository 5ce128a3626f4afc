// The shipment chain end to end (updateExpedicao): for each pending shipment the quantities of
// its items against its containers choose the documents (sales order again, export process,
// export invoice, packages) and their order; the chain stops at the first failing step and the
// answer names it. Runs in a TSMVeltrano on the embedded demo ERP with shipments of its own,
// against veltrano-sim, whose record gives the documents sent and their order (every request
// passed its conformance check, or the step would have failed).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>

#include "outbound_fixture.h"
#include "flows/method_table.h"
#include "flows/outbound/expedicao_steps.h"

using vel::flows::callMethod;
using vel::test::all;
using vel::test::childText;

namespace {

const std::string kSucesso = "Integração dos dados realizada com sucesso!";
const std::string kFalhaProcesso = "Falha ao integrar os dados do processo. Por favor, verifique os logs de Integração.";
const std::string kFalhaInvoice = "Falha ao integrar os dados do invoice. Por favor, verifique os logs de Integração.";
const std::string kFalhaExpedicao =
    "Falha ao integrar os dados da expedição. Por favor, verifique os logs de Integração.";

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// One product of a shipment: the shipment item's quantity, the quantity loaded in the
// container, and its packages (net weights), one production lot each.
struct Produto {
    int sequencial;  // 1 and 2 belong to order 4601 (company 1), 3 to order 4602 (company 2)
    double pedido;
    double carregado;
    std::vector<double> caixas;
    double expedido = -1;  // shipped weight; the loaded quantity when not given
};

class Expedicao : public vel::test::OutboundFlowTest {
protected:
    void SetUp() override {
        // Only this test's shipments are pending; the sales orders are integrated, so a sales
        // order goes again only when the chain reopens it.
        q("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = 'PEDIDO'");
        q("DELETE FROM ARVEN_VEN.PARAMETRO_EXPORTACAO");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I' WHERE TABELA = 'ORDEM_VENDA'");
        q("UPDATE ARVEN_VEN.ORDEM_VENDA_ITEM SET VALOR_UNITARIO = 4.9 WHERE ID_ORDEM_VENDA_ITEM = 46032");
    }

    // A shipment order `pedido` with invoice `pedido + 100` of the order of its products,
    // loaded in `containers` containers, queued as row `pedido + 200`.
    void shipment(long pedido, int empresa, const std::vector<Produto>& produtos, int containers = 1) {
        const long invoice = pedido + 100, ordem = empresa == 1 ? 4601 : 4602;
        const std::string p = std::to_string(pedido);
        q("INSERT INTO ARVEN_VEN.INVOICE (ID_INVOICE, NUMERO_INVOICE, ID_ORDEM_VENDA, CODIGO_EMPRESA_FATURAMENTO) VALUES (" +
          std::to_string(invoice) + ", 'INV-" + std::to_string(invoice) + "', " + std::to_string(ordem) + ", " +
          std::to_string(empresa) + ")");
        q("INSERT INTO ARVEN_VEN.PEDIDO (SEQUENCIAL_PEDIDO, SEQUENCIAL_ROMANEIO, ID_CONTAINER) VALUES (" + p + ", 6201, " + p +
          "1)");
        for (int c = 1; c <= containers; ++c)
            q("INSERT INTO ARVEN_VEN.CONTAINER (ID_CONTAINER, ID_INVOICE, SEQUENCIAL_PEDIDO, NUMERO_CONTAINER, "
              "TIPO_EMBALAGEM_KOVA, DATA_ABATE) VALUES (" + p + std::to_string(c) + ", " + std::to_string(invoice) + ", " + p +
              ", 'MSCU" + p + std::to_string(c) + "', 'CAIXA', TO_DATE('2026-11-28', 'YYYY-MM-DD'))");
        for (size_t i = 0; i < produtos.size(); ++i) {
            const Produto& pr = produtos[i];
            const std::string item = p + std::to_string(i + 1);
            const std::string container = p + std::to_string(i % containers + 1);
            const double expedido = pr.expedido >= 0 ? pr.expedido : pr.carregado;
            q("INSERT INTO ARVEN_VEN.ITEM_PEDIDO (SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PEDIDO, SEQUENCIAL_PRODUTO, "
              "QUANTIDADE_PESO) VALUES (" + item + ", " + p + ", " + std::to_string(pr.sequencial) + ", " + num(pr.pedido) + ")");
            q("INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, SEQUENCIAL_PEDIDO, "
              "SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PRODUTO, QUANTIDADE, QUANTIDADE_EXPEDIDO, PESO_EXPEDIDO, "
              "PESO_BRUTO_EXPEDIDO, VALOR, ITEM_INVOICE_KOVA, ORDEM_ITEM_KOVA) VALUES (" + item + ", " + container + ", " + p +
              ", " + item + ", " + std::to_string(pr.sequencial) + ", " + num(pr.carregado) + ", " + num(pr.carregado) + ", " +
              num(expedido) + ", " + num(expedido * 1.02) + ", 5.25, " + std::to_string(i + 1) + ", " +
              std::to_string(i + 1) + ")");
            for (size_t k = 0; k < pr.caixas.size(); ++k) {
                const std::string lote = item + std::to_string(k + 1);
                q("INSERT INTO ARVEN_VEN.ITEM_PEDIDO_LOTE (ID_ITEM_PEDIDO_LOTE, SEQUENCIAL_ITEM_PEDIDO, DATA_MOVIMENTACAO) "
                  "VALUES (" + lote + ", " + item + ", TO_DATE('2026-12-08 10:30:00', 'YYYY-MM-DD HH24:MI:SS'))");
                q("INSERT INTO ARVEN_PCP.LOTE_ENTRADA (ID_ITEM_PEDIDO_LOTE, NUMERO_CAIXA, PESO, TARA_TOTAL) VALUES (" + lote +
                  ", 'CX-" + lote + "', " + num(pr.caixas[k]) + ", 0.5)");
            }
        }
        q("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CODIGO_EMPRESA, TABELA, CHAVE, TIPO_TRANSACAO, "
          "STATUS_INTEGRACAO, DATA_TRANSACAO) VALUES (" + std::to_string(pedido + 200) + ", " + std::to_string(empresa) +
          ", 'PEDIDO', " + p + ", 'I', 'P', TO_DATE('2026-12-10', 'YYYY-MM-DD'))");
    }
    // The shipment queued once more, as row `pedido + 300`.
    void queueAgain(long pedido) {
        q("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CODIGO_EMPRESA, TABELA, CHAVE, TIPO_TRANSACAO, "
          "STATUS_INTEGRACAO, DATA_TRANSACAO) SELECT " + std::to_string(pedido + 300) + ", CODIGO_EMPRESA, TABELA, CHAVE, "
          "TIPO_TRANSACAO, 'P', DATA_TRANSACAO FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE ID_INTEGRACAO_KOVA = " +
          std::to_string(pedido + 200));
    }
    // The shipment's first product loaded partly (`second` of its quantity and shipped weight) in
    // the shipment's second container: one shipment item, two container products.
    void splitFirstProduct(long pedido, double second) {
        const std::string p = std::to_string(pedido), item = p + "1";
        q("INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, SEQUENCIAL_PEDIDO, "
          "SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PRODUTO, QUANTIDADE, QUANTIDADE_EXPEDIDO, PESO_EXPEDIDO, PESO_BRUTO_EXPEDIDO, "
          "VALOR, ITEM_INVOICE_KOVA, ORDEM_ITEM_KOVA) SELECT " + item + "9, " + p + "2, SEQUENCIAL_PEDIDO, "
          "SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PRODUTO, " + num(second) + ", " + num(second) + ", " + num(second) + ", " +
          num(second) + ", VALOR, ITEM_INVOICE_KOVA, ORDEM_ITEM_KOVA FROM ARVEN_VEN.CONTAINER_PRODUTO WHERE "
          "ID_CONTAINER_PRODUTO = " + item);
        q("UPDATE ARVEN_VEN.CONTAINER_PRODUTO SET QUANTIDADE = QUANTIDADE - " + num(second) + ", QUANTIDADE_EXPEDIDO = "
          "QUANTIDADE_EXPEDIDO - " + num(second) + ", PESO_EXPEDIDO = PESO_EXPEDIDO - " + num(second) +
          ", PESO_BRUTO_EXPEDIDO = PESO_BRUTO_EXPEDIDO - " + num(second) + " WHERE ID_CONTAINER_PRODUTO = " + item);
    }
    // The log item of a package's lot. Log rows and log items are numbered by two sequences that
    // overlap, and a resend id is a log row first; the items are moved apart from the log rows'
    // numbers here, so that an item's id names the package alone.
    std::string itemOf(const std::string& lot) {
        q("UPDATE ARVEN_MAT.INTEGRACAO_LOG_ITEM SET ID_INTEGRACAO_LOG_ITEM = ID_INTEGRACAO_LOG_ITEM + 100000 "
          "WHERE ID_INTEGRACAO_LOG_ITEM < 100000");
        return q("SELECT MAX(ID_INTEGRACAO_LOG_ITEM) FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM WHERE CHAVE = " + lot).at(0);
    }
    Rows needingAttention(long pedido) {
        return q("SELECT 'log ' || L.IDENTIFICADOR FROM ARVEN_MAT.INTEGRACAO_LOG L WHERE L.CHAVE = " +
                 std::to_string(pedido) + " AND L.RESOLVE_INTEGRACAO <> 0 UNION ALL SELECT 'item ' || I.CHAVE FROM "
                 "ARVEN_MAT.INTEGRACAO_LOG_ITEM I, ARVEN_MAT.INTEGRACAO_LOG L WHERE I.ID_INTEGRACAO_LOG = L.ID_INTEGRACAO_LOG "
                 "AND L.CHAVE = " + std::to_string(pedido) + " AND I.RESOLVE_INTEGRACAO <> 0 ORDER BY 1");
    }
    // Per package sent: code|document item|quantity|net weight|gross weight.
    Rows packages() {
        Rows out;
        for (auto& d : recorded("PrcEsEmbalagemWSImpl"))
            for (auto& h : all(d, "pPrcEmbalagemHeader")) {
                const auto item = all(d, "prcEmbalagemDocItem").at(0);
                out.push_back(childText(h, "piCodEmb") + "|" + childText(item, "piSeqItemDocumento") + "|" +
                              childText(item, "piQtdeEmbItemDocumento") + "|" + childText(h, "piPesoLiqEmb") + "|" +
                              childText(h, "piPesoBrutoEmb"));
            }
        return out;
    }
    void batchPackaging(int empresa) {
        q("INSERT INTO ARVEN_VEN.PARAMETRO_EXPORTACAO (CODIGO_EMPRESA, KOVA_ENVIO_EXPEDICAO, KOVA_ENVIO_EXPEDICAO_PACOTE) "
          "VALUES (" + std::to_string(empresa) + ", 'A', 'U')");
    }

    std::string expedicao(const std::string& idTransacao = "") {
        return callMethod(*module_, "updateExpedicao", {idTransacao});
    }

    // The documents the simulator received, in order; repeated calls as "Name*n".
    std::string sent() {
        std::vector<std::string> names;
        for (const auto& r : sim_->requests()) {
            std::string n = r.service;
            for (const char* s : {"PrcEsOrdemWSImpl:Ordem", "PrcEsProcessoWSImpl:Processo", "PrcEsInvoiceWSImpl:Invoice",
                                  "PrcEsEmbalagemWSImpl:Embalagem"}) {
                const std::string m = s;
                if (n == m.substr(0, m.find(':'))) n = m.substr(m.find(':') + 1);
            }
            if (r.operation == "processaInterfaceAsync" && n == "Embalagem") n = "Lote";
            names.push_back(n);
        }
        std::string out;
        for (size_t i = 0; i < names.size();) {
            size_t j = i;
            while (j < names.size() && names[j] == names[i]) ++j;
            if (!out.empty()) out += ",";
            out += names[i] + (j - i > 1 ? "*" + std::to_string(j - i) : "");
            i = j;
        }
        return out;
    }
    std::string kova(long pedido) {
        return q("SELECT STATUS_INTEGRACAO FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE ID_INTEGRACAO_KOVA = " +
                 std::to_string(pedido + 200))
            .at(0);
    }
    // Log items: lot|situation|message|xml?
    Rows items() {
        return q("SELECT CHAVE, SITUACAO, MENSAGEM_RETORNO, DECODE(ARQUIVO_ENVIO, NULL, 'sem xml', 'com xml') "
                 "FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM ORDER BY ID_INTEGRACAO_LOG_ITEM");
    }
    // The shipment resource's pointer as its registry row holds it (the day).
    std::string pointer() {
        return q("SELECT NVL(TO_CHAR(PONTEIRO_INTEGRACAO, 'YYYY-MM-DD'), 'nenhum') FROM ARVEN_MAT.INTEGRACAO_RECURSO "
                 "WHERE ID_INTEGRACAO_RECURSO = 105")
            .at(0);
    }
};

// Products 1 and 2 of order 4601 with two packages each; the loaded quantities against the
// shipment items choose the case.
std::vector<Produto> twoProducts(double pedido1, double carregado1, double pedido2, double carregado2) {
    return {{1, pedido1, carregado1, {carregado1 / 2, carregado1 / 2}}, {2, pedido2, carregado2, {carregado2 / 2, carregado2 / 2}}};
}

TEST_F(Expedicao, TheQuantitiesChooseTheDocumentsAndTheirOrder) {
    struct Case {
        const char* name;
        std::vector<Produto> produtos;
        const char* sent;
        bool ordemReaberta;
    };
    const std::vector<Case> cases = {
        {"A: every item shipped more than loaded", twoProducts(1000, 990, 800, 790), "Ordem,Processo,Invoice,Embalagem*4", true},
        {"B: every item shipped less than loaded", twoProducts(990, 1000, 790, 800), "Invoice,Processo,Embalagem*4", false},
        {"C: some items shipped more", twoProducts(1000, 990, 800, 800), "Ordem,Invoice,Processo,Embalagem*4", true},
        {"D: every item as loaded", twoProducts(1000, 1000, 800, 800), "Invoice,Embalagem*4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = 'PEDIDO'");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I', TIPO_TRANSACAO = 'I' WHERE ID_INTEGRACAO_KOVA = 201");
        q("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = NULL WHERE ID_INTEGRACAO_RECURSO = 105");
        const long pedido = 8101 + 10 * (&c - cases.data());
        shipment(pedido, 1, c.produtos);
        start(scenario());

        EXPECT_EQ(expedicao(), kSucesso);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(kova(pedido), "I");
        EXPECT_NE(pointer(), "nenhum");
        // The sales order went again as an update only where items were shipped above the load.
        EXPECT_EQ(q("SELECT STATUS_INTEGRACAO || TIPO_TRANSACAO FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE ID_INTEGRACAO_KOVA = 201")
                      .at(0),
                  c.ordemReaberta ? "IU" : "II");
        // Nothing is pending any more: the empty answer, nothing sent.
        const size_t before = sim_->requests().size();
        EXPECT_EQ(expedicao(), "");
        EXPECT_EQ(sim_->requests().size(), before);
    }
}

TEST_F(Expedicao, ProcessAndInvoiceCarryTheContainerProducts) {
    shipment(8101, 1, {{1, 1000, 990, {990}}, {2, 800, 790, {790}}});
    q("UPDATE ARVEN_VEN.CONTAINER_PRODUTO SET QUANTIDADE_EXPEDIDO = 0 WHERE ID_CONTAINER_PRODUTO = 81012");
    start(scenario());
    EXPECT_EQ(expedicao(), kSucesso);

    auto processos = recorded("PrcEsProcessoWSImpl");
    ASSERT_EQ(processos.size(), 1u);
    const auto header = all(processos[0], "pPrcProcessoHeader").at(0);
    EXPECT_EQ(childText(header, "piNumProcesso"), "INV-8201");
    EXPECT_EQ(childText(header, "piPesoLiqProcesso"), "1780");
    EXPECT_EQ(childText(header, "piPesoBrutoProcesso"), "1780");  // the net total
    auto itens = all(processos[0], "prcProcessoItem");
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(childText(itens[0], "piSeqItemProc"), "1");
    EXPECT_EQ(childText(itens[1], "piSeqItemProc"), "2");
    EXPECT_EQ(childText(itens[0], "piTipoTransacao"), "2");
    EXPECT_EQ(childText(itens[1], "piTipoTransacao"), "3");  // nothing shipped of it
    EXPECT_EQ(childText(itens[0], "piIdProdutoItemProc"), "10101");
    EXPECT_EQ(childText(itens[0], "piValorUnitFobItemProc"), "5.25");
    EXPECT_EQ(childText(itens[0], "piAtribFlexVcString5"), "MSCU81011");
    EXPECT_EQ(childText(itens[0], "piAtribFlexVcString7"), "09/12/2026 16:30:00");

    auto invoices = recorded("PrcEsInvoiceWSImpl");
    ASSERT_EQ(invoices.size(), 1u);
    const auto inv = all(invoices[0], "pPrcInvoiceHeader").at(0);
    EXPECT_EQ(childText(inv, "piNumInvoice"), "INV-8201");
    EXPECT_EQ(childText(inv, "piPesoBrutoInvoice"), "1780");
    auto invItens = all(invoices[0], "prcInvoiceItem");
    ASSERT_EQ(invItens.size(), 2u);
    EXPECT_EQ(childText(invItens[1], "piSeqItemInvoice"), "2");
    EXPECT_EQ(childText(invItens[1], "piTipoTransacao"), "3");
    EXPECT_EQ(childText(invItens[0], "piNumOrdem"), "4601");
    EXPECT_EQ(childText(invItens[0], "piQtdeItemInvoice"), "990");

    EXPECT_EQ(log().at(1), "105|WSDL - Processo (Empresa: 1)|8101|Executado|Success|Cód. Processo[Num_Invoice]: INV-8201|com xml");
    EXPECT_EQ(log().at(2), "105|WSDL - Invoice (Empresa: 1)|8101|Executado|Success|Cód. Invoice[Num_Invoice]: INV-8201|com xml");
}

// The chain stops at the first step that fails, which answers its own text; a refusal (a
// non-empty mensagemErro) is a failure like a fault; the shipment is left in error and no later
// step is called.
TEST_F(Expedicao, TheChainStopsAtTheFirstFailingStep) {
    struct Case {
        const char* name;
        std::vector<Produto> produtos;
        const char* answers;
        const char* sent;
        const std::string& answer;
        const char* failureRow;
    };
    const std::vector<Case> cases = {
        {"process refused", twoProducts(1000, 990, 800, 790),
         R"({"PrcEsProcessoWSImpl": {"mensagemErro": "Processo duplicado"}})", "Ordem,Processo", kFalhaProcesso,
         "105|WSDL - Processo (Empresa: 1)|8101|Falha na Execução|Processo duplicado|Cód. Processo[Num_Invoice]: INV-8201|com xml"},
        {"invoice faulted", twoProducts(990, 1000, 790, 800),
         R"({"PrcEsInvoiceWSImpl": {"message": "Serviço indisponível"}})", "Invoice", kFalhaInvoice,
         "105|WSDL - Invoice (Empresa: 1)|8101|Falha na Execução|Serviço indisponível|Cód. Invoice[Num_Invoice]: INV-8201|com xml"},
        {"invoice refused after the process", twoProducts(1000, 990, 800, 790),
         R"({"PrcEsInvoiceWSImpl": {"mensagemErro": "Invoice sem itens"}})", "Ordem,Processo,Invoice", kFalhaInvoice,
         "105|WSDL - Invoice (Empresa: 1)|8101|Falha na Execução|Invoice sem itens|Cód. Invoice[Num_Invoice]: INV-8201|com xml"},
        {"process refused after the invoice", twoProducts(990, 1000, 790, 800),
         R"({"PrcEsProcessoWSImpl": {"mensagemErro": "Processo duplicado"}})", "Invoice,Processo", kFalhaProcesso,
         "105|WSDL - Processo (Empresa: 1)|8101|Falha na Execução|Processo duplicado|Cód. Processo[Num_Invoice]: INV-8201|com xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = 'PEDIDO'");
        q("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I', TIPO_TRANSACAO = 'I' WHERE ID_INTEGRACAO_KOVA = 201");
        for (const char* t : {"ARVEN_VEN.INVOICE WHERE ID_INVOICE = 8201", "ARVEN_VEN.PEDIDO WHERE SEQUENCIAL_PEDIDO = 8101",
                              "ARVEN_VEN.CONTAINER WHERE SEQUENCIAL_PEDIDO = 8101",
                              "ARVEN_VEN.ITEM_PEDIDO WHERE SEQUENCIAL_PEDIDO = 8101",
                              "ARVEN_VEN.CONTAINER_PRODUTO WHERE SEQUENCIAL_PEDIDO = 8101",
                              "ARVEN_VEN.ITEM_PEDIDO_LOTE WHERE ID_ITEM_PEDIDO_LOTE BETWEEN 810100 AND 810199",
                              "ARVEN_PCP.LOTE_ENTRADA WHERE ID_ITEM_PEDIDO_LOTE BETWEEN 810100 AND 810199"})
            q(std::string("DELETE FROM ") + t);
        shipment(8101, 1, c.produtos);
        start(scenario(c.answers));

        EXPECT_EQ(expedicao(), c.answer);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(kova(8101), "E");
        EXPECT_EQ(pointer(), "nenhum");
        const Rows l = log();
        EXPECT_NE(std::find(l.begin(), l.end(), c.failureRow), l.end()) << ::testing::PrintToString(l);
        // The step that failed wrote the last row: nothing ran after it.
        EXPECT_EQ(l.back(), c.failureRow);
    }
}

// A container product left out for a missing column fails its step once the other products
// have gone: the process is sent without it, and packaging never puts the shipment back to "I".
TEST_F(Expedicao, ARowLeftOutOfTheProcessFailsTheStep) {
    shipment(8101, 1, twoProducts(1000, 990, 800, 790));
    q("UPDATE ARVEN_VEN.CONTAINER_PRODUTO SET PESO_EXPEDIDO = NULL WHERE ID_CONTAINER_PRODUTO = 81012");
    start(scenario());
    EXPECT_EQ(expedicao(), kFalhaProcesso);
    EXPECT_EQ(sent(), "Ordem,Processo");
    EXPECT_EQ(all(recorded("PrcEsProcessoWSImpl").at(0), "prcProcessoItem").size(), 1u);
    EXPECT_EQ(kova(8101), "E");
    const Rows l = log();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1], "105|WSDL - Processo (Empresa: 1)|8101|Falha na Execução|Campos Obrigatórios: PESO_LIQ"
                    "|Cód. Processo[Num_Invoice]: INV-8201|sem xml");
    EXPECT_EQ(l[2], "105|WSDL - Processo (Empresa: 1)|8101|Executado|Success|Cód. Processo[Num_Invoice]: INV-8201|com xml");
}

// The answer never hides a failure: a later shipment that succeeds leaves the answer on the
// earlier one's failed step; each shipment keeps its own queue state.
TEST_F(Expedicao, AnEarlierFailureIsNotHiddenByALaterSuccess) {
    shipment(8101, 1, twoProducts(1000, 1000, 800, 800));
    shipment(8102, 2, {{3, 500, 500, {250, 250}}});
    start(scenario(R"({"PrcEsInvoiceWSImpl": {"calls": {"1": {"message": "Serviço indisponível"}}}})"));
    EXPECT_EQ(expedicao(), kFalhaInvoice);
    EXPECT_EQ(sent(), "Invoice*2,Embalagem*2");
    EXPECT_EQ(kova(8101), "E");
    EXPECT_EQ(kova(8102), "I");
}

TEST_F(Expedicao, AShipmentInTwoContainersSendsEachDocumentOnce) {
    shipment(8101, 1, twoProducts(1000, 990, 800, 790), 2);
    ASSERT_EQ(q("SELECT COUNT(*) FROM ARVEN_VEN.CONTAINER WHERE SEQUENCIAL_PEDIDO = 8101").at(0), "2");
    start(scenario());
    EXPECT_EQ(expedicao(), kSucesso);
    EXPECT_EQ(sent(), "Ordem,Processo,Invoice,Embalagem*4");
    EXPECT_EQ(kova(8101), "I");
}

// Per package: every package is sent even after one fails, the product's last package carries
// what is missing to the shipped weight, and the shipment is integrated only when every package
// was accepted. Each package is a log item keyed by its lot; resending the failed item's id
// sends that package alone and integrates the shipment.
TEST_F(Expedicao, PerPackageSendsEachPackageAndAFailedOneCanBeResentAlone) {
    shipment(8101, 1, {{1, 10, 10, {3.333, 3.333, 3.333}}});
    start(scenario(R"({"PrcEsEmbalagemWSImpl": {"calls": {"2": {"message": "Caixa bloqueada"}}}})"));
    EXPECT_EQ(expedicao(), kFalhaExpedicao);
    EXPECT_EQ(sent(), "Invoice,Embalagem*3");
    auto emb = recorded("PrcEsEmbalagemWSImpl");
    ASSERT_EQ(emb.size(), 3u);
    std::vector<std::string> qtde, caixa;
    for (auto& d : emb) {
        qtde.push_back(childText(all(d, "prcEmbalagemDocItem").at(0), "piQtdeEmbItemDocumento"));
        caixa.push_back(childText(all(d, "pPrcEmbalagemHeader").at(0), "piCodEmb"));
    }
    EXPECT_EQ(qtde, (std::vector<std::string>{"3.333", "3.333", "3.334"}));
    EXPECT_EQ(caixa, (std::vector<std::string>{"CX-810111", "CX-810112", "CX-810113"}));
    EXPECT_EQ(kova(8101), "E");
    EXPECT_EQ(pointer(), "nenhum");
    EXPECT_EQ(items(), (Rows{"810111|Executado|Success|com xml", "810112|Falha na Execução.|Caixa bloqueada|com xml",
                             "810113|Executado|Success|com xml"}));
    // The items hang under one shipment row, which shows the failure.
    EXPECT_EQ(q("SELECT L.SITUACAO, L.CHAVE, COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG L, ARVEN_MAT.INTEGRACAO_LOG_ITEM I "
                "WHERE I.ID_INTEGRACAO_LOG = L.ID_INTEGRACAO_LOG GROUP BY L.SITUACAO, L.CHAVE"),
              (Rows{"Falha na Execução|8101|3"}));

    EXPECT_EQ(expedicao(itemOf("810112")), kSucesso);
    EXPECT_EQ(sent(), "Invoice,Embalagem*3,Invoice,Embalagem");
    emb = recorded("PrcEsEmbalagemWSImpl");
    ASSERT_EQ(emb.size(), 4u);
    EXPECT_EQ(childText(all(emb[3], "pPrcEmbalagemHeader").at(0), "piCodEmb"), "CX-810112");
    EXPECT_EQ(childText(all(emb[3], "prcEmbalagemDocItem").at(0), "piQtdeEmbItemDocumento"), "3.333");
    EXPECT_EQ(kova(8101), "I");
    EXPECT_NE(pointer(), "nenhum");
}

// A shipment left in error resends by the id of its failure log row: no sales order again, the
// shipment's documents from its queue row in error.
TEST_F(Expedicao, AShipmentInErrorIsResentByItsLogRow) {
    shipment(8101, 1, twoProducts(1000, 990, 800, 790));
    start(scenario(R"({"PrcEsInvoiceWSImpl": {"calls": {"1": {"mensagemErro": "Invoice sem peso"}}}})"));
    EXPECT_EQ(expedicao(), kFalhaInvoice);
    EXPECT_EQ(kova(8101), "E");
    EXPECT_EQ(expedicao(), "");  // a shipment in error waits for its resend
    const std::string failure = q("SELECT ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG WHERE "
                                  "IDENTIFICADOR = 'WSDL - Invoice (Empresa: 1)'")
                                    .at(0);
    EXPECT_EQ(needingAttention(8101), (Rows{"log WSDL - Invoice (Empresa: 1)"}));
    EXPECT_EQ(expedicao(failure), kSucesso);
    EXPECT_EQ(sent(), "Ordem,Processo,Invoice,Processo,Invoice,Embalagem*4");
    EXPECT_EQ(kova(8101), "I");
    // The accepted resend answers the failure row, as in every other flow.
    EXPECT_EQ(needingAttention(8101), Rows{});

    // A resend id that is not a number is refused and logged; nothing is sent.
    const size_t before = sim_->requests().size();
    EXPECT_EQ(expedicao("12a"), kFalhaExpedicao);
    EXPECT_EQ(sim_->requests().size(), before);
    EXPECT_EQ(log().back(), "105|WSDL - Expedição|-1|Falha na Execução|Id de transação inválido para reenvio: \"12a\" "
                            "não é um número.|<null>|sem xml");
}

// In one batch: the packages taken go together, without empty entries, whichever was left out;
// a left-out package, or a refused batch, keeps the shipment in error.
TEST_F(Expedicao, BatchSendsThePackagesTakenWithoutEmptyEntries) {
    struct Case {
        const char* name;
        int leftOut;  // 1-based package without tare; 0: none
        const char* answers;
        const std::string& answer;
        size_t sentPackages;
        const char* status;
        const char* batchRow;  // situation|message of the batch's log row
    };
    const std::vector<Case> cases = {
        {"second left out", 2, "{}", kFalhaExpedicao, 4, "E", "Executado|Success"},
        {"last left out", 5, "{}", kFalhaExpedicao, 4, "E", "Executado|Success"},
        {"none left out", 0, "{}", kSucesso, 5, "I", "Executado|Success"},
        {"batch refused", 0, R"({"PrcEsEmbalagemWSImpl": {"mensagemErro": "Embalagem sem documento"}})", kFalhaExpedicao, 5,
         "E", "Falha na Execução.|Embalagem sem documento"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long pedido = 8101 + 10 * (&c - cases.data());
        q("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = 'PEDIDO'");
        q("DELETE FROM ARVEN_VEN.PARAMETRO_EXPORTACAO");
        q("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        q("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = NULL WHERE ID_INTEGRACAO_RECURSO = 105");
        batchPackaging(1);
        // Product 1 with three packages, product 2 with two.
        shipment(pedido, 1, {{1, 300, 300, {100, 100, 100}}, {2, 200, 200, {100, 100}}});
        if (c.leftOut) {
            const std::string lote = c.leftOut <= 3 ? std::to_string(pedido) + "1" + std::to_string(c.leftOut)
                                                    : std::to_string(pedido) + "2" + std::to_string(c.leftOut - 3);
            q("UPDATE ARVEN_PCP.LOTE_ENTRADA SET TARA_TOTAL = NULL WHERE ID_ITEM_PEDIDO_LOTE = " + lote);
            ASSERT_EQ(q("SELECT COUNT(*) FROM ARVEN_PCP.LOTE_ENTRADA WHERE TARA_TOTAL IS NULL AND ID_ITEM_PEDIDO_LOTE "
                        "BETWEEN " + std::to_string(pedido * 100) + " AND " + std::to_string(pedido * 100 + 99))
                          .at(0),
                      "1");
        }
        start(scenario(c.answers));
        EXPECT_EQ(expedicao(), c.answer);
        EXPECT_EQ(sent(), "Invoice,Lote");
        auto lote = recorded("PrcEsEmbalagemWSImpl");
        ASSERT_EQ(lote.size(), 1u);
        EXPECT_EQ(all(lote[0], "pPrcEmbalagemHeader").size(), c.sentPackages);
        EXPECT_EQ(lote[0].select_nodes("//*[@*[local-name()='nil']]").size(), 0u);
        EXPECT_EQ(kova(pedido), c.status);
        if (std::string(c.status) == "I")
            EXPECT_NE(pointer(), "nenhum");
        else
            EXPECT_EQ(pointer(), "nenhum");
        EXPECT_EQ(log().back(), "105|WSDL - Expedição (Empresa: 1)|" + std::to_string(pedido) + "|" + c.batchRow +
                                    "|Número Invoice: INV-" + std::to_string(pedido + 100) + "|com xml");
        if (c.leftOut) {
            const std::string lot = c.leftOut <= 3 ? std::to_string(pedido) + "1" + std::to_string(c.leftOut)
                                                   : std::to_string(pedido) + "2" + std::to_string(c.leftOut - 3);
            EXPECT_EQ(items().back(), lot + "|Falha na Execução.|Campos Obrigatórios: PESO_EMB, PESO_BRUTO_EMB|sem xml");
        }
    }
}

// Whether a package was left out is decided per call: a call that left one out does not fail the
// next call of the same session.
TEST_F(Expedicao, ALeftOutPackageFailsOnlyItsOwnCall) {
    batchPackaging(1);
    shipment(8101, 1, {{1, 300, 300, {100, 100, 100}}});
    q("UPDATE ARVEN_PCP.LOTE_ENTRADA SET TARA_TOTAL = NULL WHERE ID_ITEM_PEDIDO_LOTE = 810113");
    start(scenario());
    EXPECT_EQ(expedicao(), kFalhaExpedicao);
    EXPECT_EQ(kova(8101), "E");
    shipment(8111, 1, {{1, 300, 300, {100, 100, 100}}});
    EXPECT_EQ(expedicao(), kSucesso);
    EXPECT_EQ(kova(8111), "I");
}

TEST_F(Expedicao, BatchWhoseLastProductHasNoPackagesSendsTheOthers) {
    batchPackaging(1);
    shipment(8101, 1, {{1, 300, 300, {100, 100, 100}}, {2, 200, 200, {}}});
    start(scenario());
    EXPECT_EQ(expedicao(), kSucesso);
    auto lote = recorded("PrcEsEmbalagemWSImpl");
    ASSERT_EQ(lote.size(), 1u);
    EXPECT_EQ(all(lote[0], "pPrcEmbalagemHeader").size(), 3u);
    EXPECT_EQ(kova(8101), "I");
    for (const auto& row : log()) EXPECT_EQ(row.find("Itens Expedidos não localizados"), std::string::npos) << row;
}

TEST_F(Expedicao, AShipmentWithoutAnyPackageSendsNoPackagesAndStaysInError) {
    batchPackaging(1);
    shipment(8101, 1, {{1, 300, 300, {}}, {2, 200, 200, {}}});
    start(scenario());
    EXPECT_EQ(expedicao(), kFalhaExpedicao);
    EXPECT_EQ(sent(), "Invoice");
    EXPECT_EQ(kova(8101), "E");
    EXPECT_EQ(log().back(), "105|WSDL - Expedição (Empresa: 1)|8101|Falha na Execução.|Itens Expedidos não localizados|<null>|sem xml");
}

// A shipment queued twice, or with a product loaded in two containers, goes through the chain
// once and sends each box once; every queue row it was taken by is marked. The product's last
// box carries the remainder to the product's shipped weight over all its containers.
TEST_F(Expedicao, EachBoxGoesOnceWhateverTheShapeOfTheShipment) {
    struct Case {
        const char* name;
        bool queuedTwice, twoContainers;
        const char* sent;
    };
    const std::vector<Case> cases = {
        {"queued twice", true, false, "Invoice,Embalagem*3"},
        {"a product in two containers", false, true, "Ordem,Processo,Invoice,Embalagem*3"},
        {"queued twice with a product in two containers", true, true, "Ordem,Processo,Invoice,Embalagem*3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = 'PEDIDO'");
        q("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I', TIPO_TRANSACAO = 'I' WHERE ID_INTEGRACAO_KOVA = 201");
        const long pedido = 8101 + 10 * (&c - cases.data());
        shipment(pedido, 1, {{1, 10, 10, {3.333, 3.333, 3.333}}}, c.twoContainers ? 2 : 1);
        if (c.twoContainers) splitFirstProduct(pedido, 4);
        if (c.queuedTwice) queueAgain(pedido);
        start(scenario());

        EXPECT_EQ(expedicao(), kSucesso);
        EXPECT_EQ(sent(), c.sent);
        const std::string lot = std::to_string(pedido) + "1";
        EXPECT_EQ(packages(), (Rows{"CX-" + lot + "1|1|3.333|3.333|3.833", "CX-" + lot + "2|1|3.333|3.333|3.833",
                                    "CX-" + lot + "3|1|3.334|3.333|3.833"}));
        EXPECT_EQ(kova(pedido), "I");
        if (c.queuedTwice) {
            EXPECT_EQ(kova(pedido + 100), "I");  // its second queue row, pedido + 300
        }
        EXPECT_EQ(expedicao(), "");  // nothing left pending
    }
}

// A box whose product's packages weigh more than its shipped weight goes with its own weight:
// the last box is never sent with a quantity of zero or below.
TEST_F(Expedicao, TheLastBoxIsNeverCorrectedBelowZero) {
    shipment(8101, 1, {{1, 10, 10, {6, 6}, 4}});
    start(scenario());
    EXPECT_EQ(expedicao(), kSucesso);
    EXPECT_EQ(packages(), (Rows{"CX-810111|1|6|6|6.5", "CX-810112|1|6|6|6.5"}));
}

// A package resent alone carries its product's own document item, as the normal send gives it.
TEST_F(Expedicao, APackageResentAloneKeepsItsProductsDocumentItem) {
    shipment(8101, 1, twoProducts(1000, 1000, 800, 800));
    start(scenario(R"({"PrcEsEmbalagemWSImpl": {"calls": {"3": {"message": "Caixa bloqueada"}}}})"));
    EXPECT_EQ(expedicao(), kFalhaExpedicao);
    EXPECT_EQ(packages(), (Rows{"CX-810111|1|500|500|500.5", "CX-810112|1|500|500|500.5", "CX-810121|2|400|400|400.5",
                                "CX-810122|2|400|400|400.5"}));
    EXPECT_EQ(expedicao(itemOf("810121")), kSucesso);
    EXPECT_EQ(packages().back(), "CX-810121|2|400|400|400.5");
    EXPECT_EQ(kova(8101), "I");
}

// A shipment stays in error while any of its packages is still failed: resending one package
// answers that package's failure, and only the last one puts the shipment back to integrated.
TEST_F(Expedicao, AShipmentStaysInErrorUntilEveryFailedPackageIsResent) {
    shipment(8101, 1, {{1, 10, 10, {3.333, 3.333, 3.333}}});
    start(scenario(R"({"PrcEsEmbalagemWSImpl": {"calls": {"1": {"message": "Caixa bloqueada"},
                                                         "3": {"mensagemErro": "Peso inválido"}}}})"));
    EXPECT_EQ(expedicao(), kFalhaExpedicao);
    EXPECT_EQ(kova(8101), "E");
    EXPECT_EQ(needingAttention(8101), (Rows{"item 810111", "item 810113", "log WSDL - Expedição (Empresa: 1)"}));

    EXPECT_EQ(expedicao(itemOf("810111")), kFalhaExpedicao);
    EXPECT_EQ(packages().back(), "CX-810111|1|3.333|3.333|3.833");
    EXPECT_EQ(kova(8101), "E");
    EXPECT_EQ(pointer(), "nenhum");
    EXPECT_EQ(needingAttention(8101), (Rows{"item 810113", "log WSDL - Expedição (Empresa: 1)"}));

    // The other failed package can still be resent, and that one completes the shipment.
    EXPECT_EQ(expedicao(itemOf("810113")), kSucesso);
    EXPECT_EQ(packages().back(), "CX-810113|1|3.333|3.333|3.833");
    EXPECT_EQ(kova(8101), "I");
    EXPECT_NE(pointer(), "nenhum");
    EXPECT_EQ(needingAttention(8101), Rows{});
}

// The failures page resends by log id, and log ids and log-item ids come from two sequences and
// overlap: the id is the chain's log row first, so only the shipment of that row goes again.
TEST_F(Expedicao, AResendByLogRowIsNotTakenForAPackageItemOfTheSameNumber) {
    shipment(8101, 1, twoProducts(1000, 1000, 800, 800));
    shipment(8111, 1, {{1, 10, 10, {5, 5}}});
    start(scenario(R"({"PrcEsInvoiceWSImpl": {"calls": {"1": {"mensagemErro": "Invoice sem peso"}}},
                      "PrcEsEmbalagemWSImpl": {"calls": {"2": {"message": "Caixa bloqueada"}}}})"));
    EXPECT_EQ(expedicao(), kFalhaExpedicao);
    EXPECT_EQ(kova(8101), "E");
    EXPECT_EQ(kova(8111), "E");
    const std::string logId = q("SELECT ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG WHERE CHAVE = 8101").at(0);
    // The failed package of the other shipment gets the same number as an item.
    q("UPDATE ARVEN_MAT.INTEGRACAO_LOG_ITEM SET ID_INTEGRACAO_LOG_ITEM = ID_INTEGRACAO_LOG_ITEM + 1000");
    q("UPDATE ARVEN_MAT.INTEGRACAO_LOG_ITEM SET ID_INTEGRACAO_LOG_ITEM = " + logId + " WHERE CHAVE = 811112");

    EXPECT_EQ(expedicao(logId), kSucesso);
    EXPECT_EQ(kova(8101), "I");
    EXPECT_EQ(kova(8111), "E");
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM WHERE CHAVE = 811112 AND RESOLVE_INTEGRACAO <> 0"),
              Rows{"1"});
    EXPECT_EQ(sent(), "Invoice*2,Embalagem*2,Invoice,Embalagem*4");
}

// A step that finds no container product for its shipment fails and says so in the log (the
// shipment stays pending, as its data may still come, but never silently).
TEST_F(Expedicao, AStepThatFindsNothingSaysSo) {
    struct Case {
        const char* name;
        std::vector<Produto> produtos;
        const char* setup;
        const std::string& answer;
        const char* row;
    };
    const std::vector<Case> cases = {
        {"no container product", {}, nullptr, kFalhaProcesso,
         "105|WSDL - Processo (Empresa: 1)|8101|Falha na Execução|Nenhum produto de container encontrado para o pedido "
         "8101 (processo não enviado).|<null>|sem xml"},
        {"a shipment without its romaneio", twoProducts(1000, 1000, 800, 800),
         "UPDATE ARVEN_VEN.PEDIDO SET SEQUENCIAL_ROMANEIO = NULL WHERE SEQUENCIAL_PEDIDO = 8101", kFalhaInvoice,
         "105|WSDL - Invoice (Empresa: 1)|8101|Falha na Execução|Nenhum produto de container encontrado para o pedido "
         "8101 (invoice não enviada).|<null>|sem xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* t : {"ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = 'PEDIDO'", "ARVEN_MAT.INTEGRACAO_LOG",
                              "ARVEN_VEN.INVOICE WHERE ID_INVOICE = 8201", "ARVEN_VEN.PEDIDO WHERE SEQUENCIAL_PEDIDO = 8101",
                              "ARVEN_VEN.CONTAINER WHERE SEQUENCIAL_PEDIDO = 8101",
                              "ARVEN_VEN.ITEM_PEDIDO WHERE SEQUENCIAL_PEDIDO = 8101",
                              "ARVEN_VEN.CONTAINER_PRODUTO WHERE SEQUENCIAL_PEDIDO = 8101"})
            q(std::string("DELETE FROM ") + t);
        shipment(8101, 1, c.produtos);
        if (c.setup) q(c.setup);
        start(scenario());
        EXPECT_EQ(expedicao(), c.answer);
        EXPECT_EQ(kova(8101), "P");
        EXPECT_EQ(log().back(), c.row);
    }
}

TEST_F(Expedicao, NoPendingShipmentAnswersTheEmptyText) {
    start(scenario());
    EXPECT_EQ(expedicao(), "");
    EXPECT_TRUE(sim_->requests().empty());
}

// The sales order of the invoice goes again through its integrated insert row when it has one,
// else through its latest integrated update row.
TEST_F(Expedicao, TheSalesOrderIsReopenedThroughItsInsertRowFirst) {
    q("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CODIGO_EMPRESA, TABELA, CHAVE, TIPO_TRANSACAO, "
      "STATUS_INTEGRACAO, DATA_TRANSACAO) VALUES (211, 1, 'ORDEM_VENDA', 4601, 'U', 'I', TO_DATE('2026-12-02', 'YYYY-MM-DD'))");
    q("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CODIGO_EMPRESA, TABELA, CHAVE, TIPO_TRANSACAO, "
      "STATUS_INTEGRACAO, DATA_TRANSACAO) VALUES (212, 1, 'ORDEM_VENDA', 4601, 'U', 'I', TO_DATE('2026-12-03', 'YYYY-MM-DD'))");
    shipment(8101, 1, twoProducts(1000, 990, 800, 790));
    start(scenario());
    ASSERT_TRUE(vel::flows::VerificaOrdem(*module_, 8201));
    EXPECT_EQ(q("SELECT ID_INTEGRACAO_KOVA || STATUS_INTEGRACAO || TIPO_TRANSACAO FROM ARVEN_VEN.INTEGRACAO_KOVA "
                "WHERE CHAVE = 4601 AND TABELA = 'ORDEM_VENDA' ORDER BY 1"),
              (Rows{"201PU", "211IU", "212IU"}));
    q("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE ID_INTEGRACAO_KOVA = 201");
    ASSERT_TRUE(vel::flows::VerificaOrdem(*module_, 8201));
    EXPECT_EQ(q("SELECT ID_INTEGRACAO_KOVA || STATUS_INTEGRACAO || TIPO_TRANSACAO FROM ARVEN_VEN.INTEGRACAO_KOVA "
                "WHERE CHAVE = 4601 AND TABELA = 'ORDEM_VENDA' ORDER BY 1"),
              (Rows{"211IU", "212PU"}));
}

}  // namespace

namespace {

// The demo ERP as it ships: four pending shipments, one per case, the third in two
// containers, company 2 sending its packages in one batch.
class ExpedicaoDemo : public vel::test::OutboundFlowTest {};

TEST_F(ExpedicaoDemo, TheDemoShipmentsGoThroughTheFourCases) {
    start(scenario());
    EXPECT_EQ(callMethod(*module_, "updateExpedicao", {std::string()}), kSucesso);
    std::vector<std::string> sent;
    for (const auto& r : sim_->requests()) sent.push_back(r.service + "." + r.operation);
    const std::string ordem = "PrcEsOrdemWSImpl.processaInterfaceAsync", processo = "PrcEsProcessoWSImpl.processaInterface",
                      invoice = "PrcEsInvoiceWSImpl.processaInterface", pacote = "PrcEsEmbalagemWSImpl.processaInterface",
                      lote = "PrcEsEmbalagemWSImpl.processaInterfaceAsync";
    EXPECT_EQ(sent, (std::vector<std::string>{ordem,   processo, invoice, pacote, pacote, pacote, pacote,   // 6103: A
                                              invoice, processo, pacote,  pacote, pacote, pacote,           // 6104: B
                                              ordem,   invoice,  processo, pacote, pacote, pacote, pacote,  // 6105: C
                                              invoice, lote}));                                             // 6106: D
    EXPECT_EQ(q("SELECT CHAVE || STATUS_INTEGRACAO FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = 'PEDIDO' ORDER BY 1"),
              (std::vector<std::string>{"6103I", "6104I", "6105I", "6106I"}));
}

}  // namespace
