// Payment-order import (queue event 5504): reads a payment's accounting launch from Veltrano's
// exchange-accounting service and books it as a payment order (ARVEN_FIN.ORDEM_PAGAMENTO) with
// one item per sales order the payment covers (ARVEN_FIN.ORDEM_PAGAMENTO_ITEM).
//
// A launch is booked whole or not at all: once a header, an item or a write has failed, no
// later item sets it back to success; the transaction is rolled back, then the failure rows
// are written, so they survive. An error that ends the launch (a fault of the service, a text
// that is not a number or a date) leaves its own row and the launch's failure row.
#include "flows/inbound/exchange_launch.h"
#include "flows/inbound/exchange_writebacks.h"
#include "flows/inbound/lookups.h"
#include "soap/xsd_values.h"

namespace vel::flows {

namespace {

const char* const kIdentify = "WSDL - Ordem de Pagamento";

const InboundTexts kTexts{
    .identify = kIdentify,
    .ackReason = false,  // the reason is in the ERP log; the acknowledgement carries none
    .numberLabel = "Nº Ordem Pagamento: ",
    .launchError = InboundTexts::LaunchError{"Falha na Execução. Erro Estrutura XML. ", InboundTexts::LaunchError::What,
                                             InboundTexts::LaunchError::WithReasonElseWhat},
};

void Book(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const std::string& ATipo = doc.entry.tipoTransacao;

    const soap::Result result = ReadLaunch(doc);
    if (result.items.empty()) return doc.Empty();
    if (result.items.front().children(kItensLancamento).empty())
        return doc.FailPlain("Tag Item Collection não contém registros.");
    // One transaction from here: the keys drawn for the launch go with its rows.
    doc.Begin();

    for (const soap::Message& header : result.items) {
        const auto items = header.children(kItensLancamento);
        const std::string& numero = header.text("referencia1");

        // Header values.
        bool ordemGravada = false;
        const double ordem = ReturnOrdemPgto(m, numero, &ordemGravada);
        const double codigoBanco = items.empty() ? 0 : LaunchCode(items.front()->text("flex5"));
        const double banco = ReturnBanco(m, codigoBanco);
        const double empresa = ReturnEmpresaMatriz(m, ReturnEmpresa(m, header.text("empresa"), 3));
        doc.info = "Id. Lançamento: " + header.text("idLancamento") + " Nº Ordem Pagamento: " + numero;

        TOrdemPagto rOrdem;
        rOrdem.ID_ORDEM_PAGAMENTO = ordem;
        rOrdem.CODIGO_EMPRESA = empresa;
        rOrdem.DATA = InboundUtcDateTime(header, "dtEmissaoDoc");
        rOrdem.NUMERO_ORDEM_PAGAMENTO = numero;
        rOrdem.CODIGO_BANCO = banco;
        const std::string& moeda = header.text("moeda");
        rOrdem.CODIGO_INDICE = ReturnMoeda(m, moeda == "REAL" ? "BRL" : moeda);
        rOrdem.VALOR = LaunchAmount(header, "flex2");
        rOrdem.TIPO_TRANSACAO = ATipo;
        if (empresa == 0) doc.Fail("Empresa " + header.text("empresa") + " não localizada.");
        if (banco == 0)
            doc.Fail("Não localizado no cadastro de banco o código " + db::oracleNumberText(codigoBanco) + ".");
        if (doc.failed()) return;

        // A payment order whose number is stored is not written again; its items are added
        // under the stored key.
        if (!ordemGravada) {
            try {
                doc.Begin();
                AtualizaOrdemPagamento(m, rOrdem);
            } catch (const db::DatabaseError& e) {
                return doc.Fail(std::string("Falha ao Gravar Informações da Ordem de Pagamento. Verifique!") + e.what());
            }
        }

        // Items, one per sales order.
        const std::string tipo = header.text("tipoDoc") == "AN" ? "A" : "S";
        for (const soap::Message* item : items) {
            TOrdemPagtoItem rItem;
            rItem.ID_ORDEM_PAGAMENTO_ITEM = m.Sequence("ARVEN_FIN.SQ_ORDEM_PAGAMENTO_ITEM");
            rItem.ID_ORDEM_PAGAMENTO = ordem;
            rItem.ID_ORDEM_VENDA = LaunchCode(item->text("flex2"));
            rItem.VALOR_VINCULADO = LaunchAmount(*item, "valorMe");
            rItem.TIPO = tipo;
            rItem.TIPO_TRANSACAO = ATipo;
            if (rItem.ID_ORDEM_VENDA == 0)
                return doc.Fail("Número da Ordem Venda não informada no campo Flex2 do Item.");
            try {
                doc.Begin();
                AtualizaOrdemPagamentoItem(m, rItem);
            } catch (const db::DatabaseError& e) {
                return doc.FailMore(std::string("Falha ao Gravar Informações do Item de Ordem de Pagamento.") + e.what());
            }
        }
    }
}

}  // namespace

const MethodRow& OrdemPagamentoMethod() {
    static const InboundFlow flow{kTexts, Book};
    static const MethodRow row{
        .name = "updateOrdem_Pagamento", .params = {kIdTransacao}, .event = 5504, .document = &flow, .resource = "ORDEM_PAGAMENTO"};
    return row;
}

}  // namespace vel::flows
