// Exchange-advance import (queue event 6011): reads an exchange contract's accounting launch
// from Veltrano's exchange-accounting service and, for each credit item, registers or updates
// the exchange contract (ARVEN_FIN.CONTRATO_CAMBIO), ties it to the payment-order item of the
// sales order it finances (ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO) and, for a spot contract ("PR"),
// records the movement that settles the export invoice (ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO).
//
// A launch is booked whole or not at all: once an item has failed no later item sets it back
// to success; the transaction is rolled back, then the failure rows are written. Each header
// (contract) sums only its own credit items.
#include "flows/inbound/exchange_launch.h"
#include "flows/inbound/exchange_writebacks.h"
#include "flows/inbound/lookups.h"
#include "soap/xsd_values.h"

namespace vel::flows {

namespace {

const char* const kIdentify = "WSDL - Antecipação";

const InboundTexts kTexts{
    .identify = kIdentify,
    .numberLabel = "Nº Documento: ",
    .launchError = InboundTexts::LaunchError{"Falha na Execução. Erro Estrutura XML. ",
                                             InboundTexts::LaunchError::ReasonWhat, InboundTexts::LaunchError::WithMessage},
};

// 1 advance ("AN"), 2 spot ("PR"), 0 anything else.
double VerificaTipoDoc(const std::string& ATexto) {
    if (ATexto == "AN") return 1;
    if (ATexto == "PR") return 2;
    return 0;
}

std::string Detalhes(const TAntecipacao& r) {
    return "\r\rCódigo Banco: " + db::oracleNumberText(r.CODIGO_BANCO) + "\rContrato Câmbio: " + r.NUMERO_CONTRATO;
}

void Book(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const std::string& ATipo = doc.entry.tipoTransacao;

    const soap::Result result = ReadLaunch(doc);
    if (result.items.empty()) return doc.Empty();
    if (result.items.front().children(kItensLancamento).empty())
        return doc.FailPlain(
            "Problemas com o XML! O arquivo não possui a TAG ItemCollection/O arquivo não possui o lançamento de "
            "Crédito. ItemCollection = 'CR'!");
    // One transaction from here: the keys drawn for the launch go with its rows.
    doc.Begin();

    for (const soap::Message& header : result.items) {
        const auto items = header.children(kItensLancamento);
        const std::string& numero = header.text("referencia1");
        doc.info = "Id. Lançamento: " + (items.empty() ? std::string() : items.front()->text("idLancamento")) +
                   " Nº Contrato Cambio: " + numero;
        TAntecipacao rContrato;
        TOrdemContrato rVinculo;
        double contrato = m.Sequence("ARVEN_FIN.SQ_CONTRATO_CAMBIO");
        const double vinculo = m.Sequence("ARVEN_FIN.SQ_ORDEM_PAGAMENTO_CONTRATO");
        double soma = 0;  // the credit items of this contract so far

        for (const soap::Message* item : items) {
            if (item->text("chaveLancamento") != "CR") continue;

            // Checks of the credit item.
            const double tipoDoc = VerificaTipoDoc(header.text("tipoDoc"));
            double empresa = ReturnEmpresa(m, header.text("empresa"), 3);
            const std::string contaTexto = LaunchAccount(header.text("flex5"));
            const double codigoBanco = LaunchCode(header.text("flex2"));
            double conta = ReturnCCorrente(m, contaTexto, codigoBanco, empresa);
            const double contabil = ReturnCContabil(m, LaunchCode(item->text("contaContabil1")),
                                                    ReturnEmpresaMatriz(m, ReturnEmpresa(m, item->text("empresa"), 3)));
            const double valor = LaunchAmount(*item, "valorMe");
            soma += valor;
            if (tipoDoc == 0) doc.Fail("Problemas com o XML! O TipoDoc do Header diferente de AN ou PR!");
            if (conta == 0) {
                // An account of the head office books the contract on the head office.
                conta = ReturnCCorrenteMatriz(m, contaTexto, codigoBanco, empresa);
                if (conta != 0)
                    empresa = ReturnEmpresaMatriz(m, empresa);
                else
                    doc.FailMore(
                        "Problemas com o XML! O número da Conta Corrente (Flex5) ou Banco (Flex2) não foram informados "
                        "no Header ou não localizados no ERP!");
            }
            if (contabil == 0)
                doc.FailMore(
                    "Conta contábil não informada no XML! Campo <ContaContabil1> do ItemCollection lançamento de "
                    "crédito!");
            const auto credito = ConverteData(m, header.text("flex6"), "flex6");
            const auto entrega = ConverteData(m, header.text("flex7"), "flex7");
            if (doc.failed()) return;

            const db::DateTime emissao = InboundUtcDateTime(header, "dtEmissaoDoc");
            const double guardado = ReturnContrato(m, numero);
            if (guardado == 0) {
                // A new contract, then its link to the payment-order item of the sales order.
                rContrato.ID_CONTRATO_CAMBIO = contrato;
                rContrato.CODIGO_BANCO = codigoBanco;
                const std::string& moeda = header.text("moeda");
                rContrato.MOEDA = ReturnMoeda(m, moeda == "REAL" ? "BRL" : moeda);
                rContrato.OPERACAO = "P";
                rContrato.DATA_CONTRATO = emissao.dateOnly();
                rContrato.DATA_ENTREGA_DOCUMENTOS = entrega ? *entrega : emissao.dateOnly();
                rContrato.DATA_VALIDADE = emissao.dateOnly();
                rContrato.VALOR_TOTAL = valor;
                rContrato.VALOR_CAMBIO = LaunchAmount(header, "taxaConversao");
                rContrato.CODIGO_EMPRESA = empresa;
                rContrato.NUMERO_CONTRATO = numero;
                rContrato.SEQUENCIAL_CONTA_CORRENTE = conta;
                rContrato.CODIGO_CONTA_CONTABIL = contabil;
                rContrato.CODIGO_HISTORICO = ReturnHistorico(m, "AN", empresa);
                rContrato.DATA_CREDITO = credito ? *credito : emissao.dateOnly();
                if (const double produto = ReturnPFinanceiro(m, conta, emissao); produto != 0)
                    rContrato.ID_PRODUTO_FINANCEIRO = produto;
                rContrato.TIPO_TRANSACAO = ATipo;
                try {
                    doc.Begin();
                    AtualizaAntecipacao(m, rContrato);
                } catch (const db::DatabaseError& e) {
                    return doc.Fail(std::string("Falha ao Gravar Contrato Câmbio Antecipado! Erro: ") + e.what() +
                                    Detalhes(rContrato));
                }
                const std::string& numeroOrdem = item->text("referencia2");
                const double ordem = ReturnOrdemPagto(m, numeroOrdem, empresa);
                const double ordemItem = ordem == 0 ? 0 : ReturnOrdemItem(m, ordem, InboundNumber(item->text("flex6"), "flex6"));
                if (ordem == 0 || ordemItem == 0)
                    return doc.Fail(
                        "Problemas ao vincular Contrato Câmbio Adiantamento com Ordem Pagamento de Nr. " + numeroOrdem);
                rVinculo = {vinculo, ordemItem, contrato, valor, ATipo};
                try {
                    AtualizaOrdemContrato(m, rVinculo);
                } catch (const db::DatabaseError& e) {
                    return doc.Fail(
                        std::string("Problemas ao vincular Contrato Câmbio Adiantamento com Ordem Pagamento! Erro: ") +
                        e.what());
                }
            } else {
                // A stored contract: its total and its link's value become this contract's sum.
                // The update is keyed also by the company, so it changes the contract only when
                // an earlier item of this header inserted it.
                contrato = guardado;
                rContrato.ID_CONTRATO_CAMBIO = guardado;
                rContrato.VALOR_TOTAL = soma;
                rContrato.TIPO_TRANSACAO = "2";
                try {
                    doc.Begin();
                    AtualizaAntecipacao(m, rContrato);
                } catch (const db::DatabaseError& e) {
                    return doc.Fail(std::string("Falha ao Atualizar Contrato Câmbio Antecipado! Erro: ") + e.what() +
                                    Detalhes(rContrato));
                }
                rVinculo = {ReturnPagtoContrato(m, contrato, 0), ReturnPagtoContrato(m, contrato, 1), contrato, soma, "2"};
                try {
                    AtualizaOrdemContrato(m, rVinculo);
                } catch (const db::DatabaseError& e) {
                    return doc.Fail(
                        std::string("Problemas ao vincular Contrato Câmbio Adiantamento com Ordem Pagamento! Erro: ") +
                        e.what());
                }
            }

            // A spot contract settles the export invoice of the sales order.
            if (tipoDoc == 2) {
                const double movimento = m.Sequence("ARVEN_FIN.SQ_MOVIMENTO_CONTRATO_CAMBIO");
                const std::string& numeroInvoice = item->text("flex10");
                const double invoice = ReturnInvoice(m, numeroInvoice, LaunchCode(item->text("flex6")));
                if (invoice == 0)
                    return doc.Fail("Invoice de no. " + numeroInvoice + " não encontrada para a Ordem Venda No. " +
                                    item->text("flex6"));
                try {
                    TMovimento rMovimento;
                    rMovimento.ID_CONTRATO_CAMBIO = contrato;
                    rMovimento.ID_MOVIMENTO_CONTRATO_CAMBIO = movimento;
                    rMovimento.ID_INVOICE = invoice;
                    rMovimento.CODIGO_EMPRESA = empresa;
                    rMovimento.DATA_MOVIMENTO = emissao;
                    rMovimento.VALOR = valor;
                    rMovimento.ADIANTAMENTO = 0;
                    rMovimento.DATA_LIQUIDACAO = InboundUtcDateTime(header, "dtContabil");
                    rMovimento.TAXA_CONVERSAO = LaunchAmount(header, "taxaConversao");
                    rMovimento.TIPO_TRANSACAO = ATipo;
                    doc.Begin();
                    AtualizaMovimento(m, rMovimento);
                } catch (const std::exception& e) {
                    return doc.Fail(std::string("Problemas ao vincular Invoice com Contrato Câmbio! Erro: ") + e.what());
                }
            }
        }
    }
}

}  // namespace

const MethodRow& AntecipacaoMethod() {
    static const InboundFlow flow{kTexts, Book};
    static const MethodRow row{
        .name = "updateAntecipacao", .params = {kIdTransacao}, .event = 6011, .document = &flow, .resource = "ANTECIPACAO"};
    return row;
}

}  // namespace vel::flows
