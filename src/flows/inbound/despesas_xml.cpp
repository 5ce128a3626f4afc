// Expense-provision import (queue event 6065): reads the expense requests of one document
// from Veltrano's expense service and writes one provision per detail line into the export
// invoice's expense forecast (ARVEN_VEN.INVOICE_DESPESA_PREVISAO).
//
// A document is all or nothing: the first line that cannot be written (no sales order, no
// accounting account, a failed write, a text that does not convert) fails the whole document.
#include "contracts/factories.h"
#include "contracts/prc_es_despesa_ws.h"
#include "flows/inbound/inbound_document.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/payables_writebacks.h"

namespace vel::flows {

namespace {

const InboundTexts kTexts{
    .identify = "WSDL - Provisão de Despesas",
    .failurePrefix = "Falha ao Gravar Informações da Previsão Despesas. ",
    .failureSuffix = " Verifique!",
};

void BookDespesas(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const soap::Service service =
        contracts::GetPrcEsDespesaWSImpl(false, doc.resource().address, m.HTTPRIOAux, m.SoapSettings());
    soap::Message filter(contracts::filterEsAdiantDespesasAll());
    filter.setDecimal("numAdiantamento", doc.PkNumber01());
    filter.set("codSistema", doc.resource().codSistema);

    const soap::Result result = doc.Read(service, "getDespesas", filter);
    if (result.items.empty()) return doc.Empty();

    // Nothing is done while the first line's sales order has no invoice in the ERP yet, or
    // when the first request has no line: the entry stays waiting.
    const soap::Message& first = result.items.front();
    const auto firstLines = first.children("esAdiantDespesasDetalhesCollection");
    if (firstLines.empty()) return doc.Wait();
    const std::string& firstOrder = firstLines[0]->text("atribFlexVcString2");
    if (ReturnInvoice(m, first.text("numDocumento"), InboundNumberOr0(firstOrder)) <= 0 && !firstOrder.empty())
        return doc.Wait();

    doc.info = "Nº Despesa: " + firstLines[0]->text("seqAdiantamento");
    doc.Begin();
    for (const soap::Message& request : result.items) {
        const double idSp = InboundValue(request, "idSp");
        const double provisao = ReturnProvisaoDespesas(m, idSp);
        for (const soap::Message* line : request.children("esAdiantDespesasDetalhesCollection")) {
            const double sequencia = m.Sequence("ARVEN_VEN.SQ_INVOICE_DESPESA_PREVISAO");
            const std::string& codArea = request.text("codArea");
            const std::string& ordem = line->text("atribFlexVcString2");
            const double conta = ReturnCContabil(m, InboundNumberOr0(line->text("atribFlexVcString1")),
                                                 ReturnEmpresaMatriz(m, InboundNumber(codArea, "codArea")));
            TDespesas r;
            r.TIPO_TRANSACAO = provisao > 0 ? "2" : doc.entry.tipoTransacao;
            r.ID_INVOICE = ReturnInvoice(m, request.text("numDocumento"), InboundNumberOr0(ordem));
            r.ID_DESPESA_PREVISAO = provisao > 0 ? provisao : sequencia;
            r.DATA_CRIACAO = InboundDateTime(request, "dtEmissao").dateOnly();
            r.DATA_PREVISAO = InboundDateTime(request, "dataVencimento").dateOnly();
            r.USUARIO = "";
            r.CONTA_CONTABIL = conta;
            r.CODIGO_EMPRESA = ReturnEmpresa(m, codArea, 0);
            r.VALOR = InboundValueOr0(*line, "valorPrevisto");
            r.ID_LANCAMENTO_KOVA = idSp;

            if (ordem.empty())
                return doc.Fail("Problemas com o XML! Ordem de Venda não informada no campo <atribFlexVcString2> da "
                                "DetalhesCollection.");
            if (conta == 0)
                return doc.Fail("Problemas no XML! Conta Contábil não foi informada na tag <atribFlexVcString1> do item.");
            try {
                AtualizaDespesas(m, r);
            } catch (const std::exception& e) {
                return doc.Fail(std::string("Falha ao Gravar Informações da Previsão Despesas. Erro: ") + e.what());
            }
        }
    }
}

}  // namespace

const MethodRow& DespesasMethod() {
    static const InboundFlow flow{kTexts, BookDespesas};
    static const MethodRow row{
        .name = "updateDespesas", .params = {kIdTransacao}, .event = 6065, .document = &flow, .resource = "DESPESAS"};
    return row;
}

}  // namespace vel::flows
