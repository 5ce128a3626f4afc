// ACC liquidation import (queue event 5505): reads a settlement's accounting launch from
// Veltrano's exchange-accounting service and, for each credit item, records a movement of the
// contract for the invoice and marks the contract's movement for that invoice as settled
// (ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO).
//
// A launch is booked whole or not at all: once an item has failed no later item sets it back
// to success; the transaction is rolled back, then the failure row is written. The settlement
// is written to the oldest movement of the contract and invoice not settled yet (never over a
// settled one), under that movement's own contract, and counts only when the write-back says
// it changed a row. A launch without items, or without a credit item, fails with a row, so it
// can be reprocessed.
#include "flows/inbound/exchange_launch.h"
#include "flows/inbound/exchange_writebacks.h"
#include "flows/inbound/lookups.h"
#include "soap/xsd_values.h"

namespace vel::flows {

namespace {

const char* const kIdentify = "WSDL - Liquidação";

const InboundTexts kTexts{
    .identify = kIdentify,
    .falhaExecucao = "Falha de Execução",
    .ackReason = false,  // the reason is in the ERP log; the acknowledgement carries none
    .numberLabel = "Nº Liquidação: ",
    .launchError = InboundTexts::LaunchError{"Erro Estrutura XML. ", InboundTexts::LaunchError::ReasonSlashWhat,
                                             InboundTexts::LaunchError::WithMessageLogged},
};

void Book(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const std::string& ATipo = doc.entry.tipoTransacao;

    const soap::Result result = ReadLaunch(doc);
    if (result.items.empty()) return doc.Empty();
    if (result.items.front().children(kItensLancamento).empty())
        return doc.FailPlain("Problemas com o XML! O arquivo não possui a TAG ItemCollection.");
    // One transaction from here: the keys drawn for the launch go with its rows.
    doc.Begin();

    bool credito = false;
    for (const soap::Message& header : result.items) {
        for (const soap::Message* item : header.children(kItensLancamento)) {
            doc.info = "Nº Liquidação: " + item->text("idLancamento");
            if (item->text("chaveLancamento") != "CR") continue;
            credito = true;

            // The item's own movement of the contract for the invoice.
            TMovimento rMovimento;
            try {
                const double movimento = m.Sequence("ARVEN_FIN.SQ_MOVIMENTO_CONTRATO_CAMBIO");
                const double empresa = ReturnEmpresa(m, header.text("empresa"), 3);
                rMovimento.ID_CONTRATO_CAMBIO = ReturnCCambio(m, header.text("referencia1"), 1);
                rMovimento.ID_MOVIMENTO_CONTRATO_CAMBIO = movimento;
                rMovimento.ID_INVOICE =
                    ReturnInvoice(m, item->text("referencia1"), InboundNumber(item->text("flex6"), "flex6"));
                rMovimento.CODIGO_EMPRESA = empresa;
                rMovimento.DATA_MOVIMENTO = InboundUtcDateTime(header, "dtEmissaoDoc");
                rMovimento.VALOR = LaunchAmount(*item, "valorMe");
                rMovimento.ADIANTAMENTO = 0;
                rMovimento.TIPO_TRANSACAO = ATipo;
                doc.Begin();
                AtualizaMovimento(m, rMovimento);
            } catch (const std::exception& e) {
                // The item has failed; its settlement is still looked up, so that a sales order
                // or a settlement date of the item that does not convert ends the launch with
                // the row of a structure error.
                doc.FailMore(std::string(" Falha ao Gravar Informações do Movimento de ACC/ACE.") + e.what());
            }

            // The settlement of the contract's movement for that invoice.
            const std::string& contrato = item->text("referencia2");
            const MovimentoEncontrado achado = FindMoviment(m, contrato, item->text("flex6"), item->text("referencia1"));
            const auto liquidacao = ConverteData(m, item->text("flex5"), "flex5");
            if (doc.failed()) return;
            if (achado.movimento == 0)
                return doc.Fail("Contrato de Cambio não encontrado. Contrato: " + contrato + ", Ordem de Venda: " +
                                item->text("flex6") + "e Invoice: " + item->text("referencia1"));
            rMovimento.ID_CONTRATO_CAMBIO = achado.contrato;
            rMovimento.ID_MOVIMENTO_CONTRATO_CAMBIO = achado.movimento;
            rMovimento.DATA_LIQUIDACAO = liquidacao ? *liquidacao : db::DateTime{};
            rMovimento.TAXA_CONVERSAO = LaunchAmount(header, "taxaConversao");
            rMovimento.TIPO_TRANSACAO = std::string("2");  // (assigned whole: GCC 12 warns wrongly on the literal form here)
            long long alterados = 0;
            try {
                doc.Begin();
                alterados = AtualizaMovimento(m, rMovimento);
            } catch (const db::DatabaseError& e) {
                return doc.Fail(std::string("Falha ao atualizar informações do Movimento de Contrato de Cambio.") +
                                e.what());
            }
            if (alterados == 0)
                return doc.Fail("Falha ao atualizar informações do Movimento de Contrato de Cambio. Nenhum movimento "
                                "alterado (Contrato: " + contrato + ").");
        }
    }
    // A launch without a credit item settles nothing: it is not integrated.
    if (!credito) doc.FailPlain(kSemLancamentoCredito);
}

}  // namespace

const MethodRow& LiquidacaoAccMethod() {
    static const InboundFlow flow{kTexts, Book};
    static const MethodRow row{
        .name = "updateLiquidacao_ACC", .params = {kIdTransacao}, .event = 5505, .document = &flow, .resource = "LIQUIDACAO_ACC"};
    return row;
}

}  // namespace vel::flows
