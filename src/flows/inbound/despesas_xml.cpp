// Expense-provision import (queue event 6065): reads the expense requests of one document
// from Veltrano's expense service and writes one provision per detail line into the export
// invoice's expense forecast (ARVEN_VEN.INVOICE_DESPESA_PREVISAO).
//
// A document is all or nothing: every line is written in one transaction, and the first line
// that cannot be written (no sales order, no accounting account, a failed write, a text that
// does not convert) fails the whole document; its writes are rolled back before the failure
// row is logged, so the row survives and names the entry for reprocessing.
#include "contracts/factories.h"
#include "contracts/prc_es_despesa_ws.h"
#include "core/tsm_veltrano.h"
#include "soap/xsd_values.h"

namespace vel::core {

namespace {

const char* const kRecurso = "DESPESAS";
const char* const kIdentify = "WSDL - Provisão de Despesas";
const char* const kFalhaEstrutura = "Falha na Execução. Erro Estrutura XML. ";

}  // namespace

TRetornoFila TSMVeltrano::DespesasXML(std::optional<double> AInvoice, const std::string& ATipo,
                                      const std::string& AIdResolve, const std::string& /*AIdTransacao*/) {
    TRetornoFila ret;
    ret.Tipo_Retorno = 2;

    const RegistryResource res = ResolveInbound(kRecurso);
    const double idRecurso = res.idApi;
    const std::string& codSistema = res.codSistema;
    const double chave = InboundNumberOr0(AIdResolve);

    std::string LInfo = "Nº Documento: " + (AInvoice ? soap::formatDecimal(*AInvoice) : std::string());
    std::string LogInfo;

    auto log = [&](const std::string& ASit, const std::string& AReturn) {
        Log(SequenceLog(), idRecurso, LocalTimeStamp(), kIdentify, chave, ASit, AReturn, FXMLRequest, FXMLResponse, 0, 0,
            "", LInfo);
    };
    // Ends the document as failed: its writes are undone first, then the failure is logged.
    auto fail = [&](const std::string& AReason, const std::string& ASit, const std::string& AReturn) {
        if (cnx_->inTransaction()) cnx_->rollback();
        ret.Tipo_Retorno = 1;
        ret.Mensagem_Retorno = AReason;
        ret.Documento = LInfo;
        log(ASit, AReturn);
    };

    try {
        if (JaIntegrado(idRecurso, chave)) {
            ret.Tipo_Retorno = 0;  // booked by an earlier run whose acknowledgement was lost
            return ret;
        }
        if (!AInvoice) throw std::invalid_argument("<pkNumber01> da entrada da fila não informado");

        const soap::Service service = contracts::GetPrcEsDespesaWSImpl(false, res.address, HTTPRIOAux, SoapSettings());
        soap::Message filter(contracts::filterEsAdiantDespesasAll());
        filter.setDecimal("numAdiantamento", *AInvoice);
        filter.set("codSistema", codSistema);

        FXMLRequest.clear();
        FXMLResponse.clear();
        const soap::Result result = service.call("getDespesas", filter);
        if (result.items.empty()) {
            LogInfo = "XML não retornado pelo WebService!";
            fail(LogInfo, kFalhaExecucao, LogInfo);
            return ret;
        }

        // Nothing is done while the first line's sales order has no invoice in the ERP yet, or
        // when the first request has no line: the entry stays waiting.
        const soap::Message& first = result.items.front();
        const auto firstLines = first.children("esAdiantDespesasDetalhesCollection");
        if (firstLines.empty()) return ret;
        const std::string& firstOrder = firstLines[0]->text("atribFlexVcString2");
        if (ReturnInvoice(first.text("numDocumento"), InboundNumberOr0(firstOrder)) <= 0 && !firstOrder.empty())
            return ret;

        LInfo = "Nº Despesa: " + firstLines[0]->text("seqAdiantamento");

        cnx_->begin();
        bool failed = false;
        for (const soap::Message& request : result.items) {
            const double idSp = InboundValue(request, "idSp");
            const double provisao = ReturnProvisaoDespesas(idSp);
            for (const soap::Message* line : request.children("esAdiantDespesasDetalhesCollection")) {
                const double sequencia = Sequence("ARVEN_VEN.SQ_INVOICE_DESPESA_PREVISAO");
                const std::string& codArea = request.text("codArea");
                const std::string& ordem = line->text("atribFlexVcString2");
                const double conta = ReturnCContabil(InboundNumberOr0(line->text("atribFlexVcString1")),
                                                     ReturnEmpresaMatriz(InboundNumber(codArea, "codArea")));
                TDespesas r;
                r.TIPO_TRANSACAO = provisao > 0 ? "2" : ATipo;
                r.ID_INVOICE = ReturnInvoice(request.text("numDocumento"), InboundNumberOr0(ordem));
                r.ID_DESPESA_PREVISAO = provisao > 0 ? provisao : sequencia;
                r.DATA_CRIACAO = InboundDateTime(request, "dtEmissao").dateOnly();
                r.DATA_PREVISAO = InboundDateTime(request, "dataVencimento").dateOnly();
                r.USUARIO = "";
                r.CONTA_CONTABIL = conta;
                r.CODIGO_EMPRESA = ReturnEmpresa(codArea, 0);
                r.VALOR = InboundValueOr0(*line, "valorPrevisto");
                r.ID_LANCAMENTO_KOVA = idSp;

                if (ordem.empty()) {
                    LogInfo = "Problemas com o XML! Ordem de Venda não informada no campo <atribFlexVcString2> da "
                              "DetalhesCollection.";
                } else if (conta == 0) {
                    LogInfo = "Problemas no XML! Conta Contábil não foi informada na tag <atribFlexVcString1> do item.";
                } else {
                    try {
                        AtualizaDespesas(r);
                        continue;
                    } catch (const std::exception& e) {
                        LogInfo = std::string("Falha ao Gravar Informações da Previsão Despesas. Erro: ") + e.what();
                    }
                }
                failed = true;
                break;
            }
            if (failed) break;
        }
        if (failed) {
            fail(LogInfo, kFalhaExecucao, "Falha ao Gravar Informações da Previsão Despesas. " + LogInfo + " Verifique!");
            return ret;
        }
        // The success row and the change pointer are written inside the document's
        // transaction: the document, its row and the pointer are committed together.
        log(kExecutado, "");
        AtualizaPonteiro(idRecurso);
        cnx_->commit();
        ret.Tipo_Retorno = 0;
    } catch (const std::exception& e) {
        fail(e.what(), IsConversionError(e) ? kFalhaEstrutura : kFalhaExecucao, e.what());
    }
    return ret;
}

}  // namespace vel::core
