// Bills-payment import (queue event 5054): reads a payment request from Veltrano's expense
// service and books it as a payables chain per request: the payable, its cost shares (one
// per line), the entry note, the maturity linking payable and note, the note's link to the
// export invoice and the note's cost distribution (one per line).
//
// All requests of a queue entry form one transaction. Once a check or a write has failed the
// rest of the document is not written, the transaction is rolled back and only then is the
// failure row logged, so no partial chain is ever committed and the row survives.
#include <map>

#include "contracts/factories.h"
#include "contracts/prc_es_despesa_ws.h"
#include "flows/inbound/inbound_document.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/payables_writebacks.h"
#include "soap/xsd_values.h"
#include "common/text.h"

namespace vel::flows {

namespace {

const InboundTexts kTexts{
    .identify = "WSDL - Pagamento Despesas",
    .identifyError = "WSDL - Pagamento de Contas",
    .failureSuffix = "\rFalha ao Gravar Informações da Entrada da Invoice. Verifique!",
    .ackReason = false,  // the reason is in the ERP log; the acknowledgement carries none
};
const char* const kLinhas = "esAdiantDespesasDetalhesCollection";

void BookPagamento(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const std::string& ATipo = doc.entry.tipoTransacao;
    // The lines of a document repeat their accounts; each account's mappings are read once
    // per document.
    std::map<double, double> objetoDe, contaDe, empenhoDe;
    auto cached = [](std::map<double, double>& known, double account, auto&& lookup) {
        auto it = known.find(account);
        return it != known.end() ? it->second : known.emplace(account, lookup(account)).first->second;
    };
    auto findObjeto = [&](double a) { return cached(objetoDe, a, [&](double x) { return FindObjeto(m, x); }); };
    auto returnConta = [&](double a) { return cached(contaDe, a, [&](double x) { return ReturnConta(m, x); }); };
    auto returnEmpenho = [&](double a) { return cached(empenhoDe, a, [&](double x) { return ReturnEmpenho(m, x); }); };

    const soap::Service service =
        contracts::GetPrcEsDespesaWSImpl(false, doc.resource().address, m.HTTPRIOAux, m.SoapSettings());
    // getPagamento takes the base filter; only its base elements are set.
    soap::Message filter(contracts::filterEsAdiantDespesas());
    filter.setDecimal("idSp", doc.PkNumber01());
    filter.set("codSistema", doc.resource().codSistema);

    const soap::Result result = doc.Read(service, "getPagamento", filter);
    // Nothing to book is a failure of the entry, logged so that it can be reprocessed by the
    // row's id.
    if (result.items.empty()) return doc.Empty();
    const auto firstLines = result.items.front().children(kLinhas);
    if (firstLines.empty())
        return doc.FailPlain(
            "Problemas com o XML! Nenhuma despesa informada na <esAdiantDespesasDetalhesCollection> do pagamento.");

    doc.info = "Nº Pagamento Despesas: " + firstLines[0]->text("seqAdiantamento");
    doc.Begin();

    for (const soap::Message& request : result.items) {
        const auto lines = request.children(kLinhas);
        const std::string& codMoeda = request.text("codMoeda");
        const double moeda = ReturnMoeda(m, codMoeda == "REAL" ? "BRL" : codMoeda);

        // Keys of the chain.
        const double nota = m.Sequence("ARVEN_MAT.SQ_NOTA_ENTRADA");
        const double notaInvoice = m.Sequence("ARVEN_MAT.SQ_NOTA_ENTRADA_INVOICE");
        const double titulo = m.Sequence("ARVEN_FIN.SQ_TITULO_PAGAR");

        // Payable.
        TTituloPagar rTitulo;
        rTitulo.SEQUENCIAL_TITULO_PAGAR = titulo;
        rTitulo.CODIGO_FORNECEDOR = InboundNumber(request.text("credor"), "credor");
        rTitulo.DATA_EMISSAO = InboundDateTime(request, "dtEmissao").dateOnly();
        rTitulo.DATA_VENCIMENTO_ORIGINAL = InboundDateTime(request, "dataVencimento").dateOnly();
        rTitulo.DATA_VENCIMENTO = rTitulo.DATA_VENCIMENTO_ORIGINAL;
        rTitulo.VALOR = InboundValueOr0(request, "valorPagar");
        rTitulo.NUMERO_TITULO = request.text("numDocumento");
        rTitulo.SEQUENCIAL_ESPECIE_TITULO = 1;
        rTitulo.ORIGEM = "M";
        rTitulo.CODIGO_EMPRESA = ReturnEmpresa(m, request.text("codArea"), 0);
        rTitulo.CODIGO_INDICE = moeda;
        rTitulo.CODIGO_EMPRESA_LOCAL = rTitulo.CODIGO_EMPRESA;
        rTitulo.ID_ADIANTAMENTO_FORNECEDOR = 0;
        rTitulo.TIPO_TRANSACAO = ATipo;
        if (request.text("valorPagar").empty())
            return doc.Fail("Problemas com o XML! Não foi informado o Valor Pago da Despesa no campo <valorPagar>!");
        try {
            AtualizaTituloPagar(m, rTitulo);
        } catch (const db::DatabaseError& e) {
            return doc.Fail(std::string("Falha ao Gravar Informações do Titulo Pagar de Despesas. Erro: ") + e.what() +
                            "\rCódigo Fornecedor: " + db::oracleNumberText(rTitulo.CODIGO_FORNECEDOR) +
                            "\rTítulo: " + rTitulo.NUMERO_TITULO);
        } catch (const std::exception& e) {
            return doc.Fail(std::string("Falha ao Gravar Informações do Titulo Pagar de Despesas. Erro: ") + e.what());
        }

        // Cost shares, one per line. Every line starts from an empty record, so a line
        // without a cost centre never carries the previous line's cost object. After a failed
        // line the later lines are still checked, not written.
        for (const soap::Message* line : lines) {
            const double custo = m.Sequence("ARVEN_FIN.SQ_CUSTO_TITULO_PAGAR");
            const std::string& contaTexto = line->text("atribFlexVcString1");
            const double conta = InboundNumberOr0(contaTexto);
            TCusto rCusto;
            rCusto.SEQUENCIAL_TITULO_PAGAR = titulo;
            const bool exigeObjeto = findObjeto(conta) == 1;
            if (exigeObjeto) rCusto.CODIGO_OBJETO_CUSTO = returnConta(conta);
            rCusto.VALOR = InboundValue(*line, "valorPagar");
            rCusto.CODIGO_EMPENHO = conta;
            rCusto.ORIGEM = "A";
            rCusto.ID_CUSTO_TITULO_PAGAR = custo;
            rCusto.TIPO_TRANSACAO = ATipo;
            if (conta == 0)
                doc.Fail("Problemas com o XML! Não foi informado o código da Conta Contábil no <atribFlexVcString1> "
                         "da DetalhesCollection.");
            if (exigeObjeto && rCusto.CODIGO_OBJETO_CUSTO == 0)
                doc.Fail("Não existe parametrização do Objeto Custo para a Conta Contábil: " + contaTexto +
                         " no cadastro de Integração KOVA");
            if (doc.failed()) continue;
            try {
                AtualizaCusto(m, rCusto);
            } catch (const std::exception& e) {
                doc.Fail(std::string("Falha ao Gravar o Rateio do Custo no Titulo a Pagar. Erro: ") + e.what());
            }
        }
        if (doc.failed()) return;

        // Entry note.
        const std::string& serie = request.text("sAtribFlexVcString3");
        TNotaEntrada rNota;
        rNota.SEQUENCIAL_NOTA_ENTRADA = nota;
        rNota.CODIGO_FORNECEDOR = rTitulo.CODIGO_FORNECEDOR;
        rNota.CODIGO_EMPRESA = rTitulo.CODIGO_EMPRESA;
        rNota.NOTA_ENTRADA = InboundNumber(request.text("numDocumento"), "numDocumento");
        rNota.SERIE = serie.empty() ? std::string(" ") : firstChars(serie, 3);
        rNota.ESPECIE = firstChars(request.text("sAtribFlexVcString2"), 4);
        rNota.DATA_EMISSAO = rTitulo.DATA_EMISSAO;
        rNota.DATA_ENTRADA = InboundDateTime(request, "dataSp").dateOnly();
        rNota.VALOR_TOTAL = rTitulo.VALOR;
        rNota.TOTAL_PRODUTOS = rTitulo.VALOR;
        rNota.SEQUENCIAL_CATEGORIA_ENTRADA =
            ReturnTipoPagto(m, InboundNumber(request.text("codTipoPagto"), "codTipoPagto"));
        rNota.ORIGEM = "M";
        rNota.CHAVE_ACESSO_NFE = request.text("sAtribFlexVcString5");
        rNota.CODIGO_INDICE = moeda;
        rNota.TIPO_TRANSACAO = ATipo;
        try {
            AtualizaNotaEntrada(m, rNota);
        } catch (const db::DatabaseError& e) {
            return doc.Fail(
                std::string("Falha ao Gravar Informações da Nota Entrada de Prestação de Contas de Despesa. Erro: ") +
                e.what());
        } catch (const std::exception& e) {
            return doc.Fail(std::string("Falha ao Gravar Informações da Nota Entrada. Erro:") + e.what());
        }

        // Maturity: links the payable to the note.
        TVencimentos rVenc;
        rVenc.DATA_VENCIMENTO = InboundDateTime(request, "dataVencimento");
        rVenc.SEQUENCIAL_NOTA_ENTRADA = nota;
        rVenc.VALOR = rTitulo.VALOR;
        rVenc.VALOR_PAGO = rTitulo.VALOR;
        rVenc.CODIGO_FORNECEDOR = rTitulo.CODIGO_FORNECEDOR;
        rVenc.SEQUENCIAL_TITULO_PAGAR = titulo;
        rVenc.TIPO_TRANSACAO = ATipo;
        try {
            AtualizaVencimentos(m, rVenc);
        } catch (const std::exception& e) {
            return doc.Fail(std::string("Falha ao vincular o Titulo Pagar a Nota Entrada gerada. Erro: ") + e.what());
        }

        // The note's share of the export invoice.
        TEntradaInvoice rInvoice;
        rInvoice.ID_NOTA_ENTRADA_INVOICE = notaInvoice;
        rInvoice.SEQUENCIAL_NOTA_ENTRADA = nota;
        rInvoice.ID_INVOICE =
            ReturnInvoice(m, lines.empty() ? std::string() : lines[0]->text("numDocumento"),
                          InboundNumber(request.text("sAtribFlexVcString1"), "sAtribFlexVcString1"));
        rInvoice.VALOR = rTitulo.VALOR;
        rInvoice.TIPO_TRANSACAO = ATipo;
        try {
            AtualizaEntradaInvoice(m, rInvoice);
        } catch (const std::exception& e) {
            return doc.Fail(std::string("Falha ao Gravar o vínculo da Nota Entrada de Despesa com a Invoice. Erro ") +
                            e.what());
        }

        // The note's cost distribution, one per line.
        for (const soap::Message* line : lines) {
            const double notaCusto = m.Sequence("ARVEN_MAT.SQ_NOTA_ENTRADA_CUSTO");
            const double conta = InboundNumberOr0(line->text("atribFlexVcString1"));
            const double empenho = returnEmpenho(conta);
            TNotaCusto rNotaCusto;
            rNotaCusto.SEQUENCIAL_NOTA_ENTRADA = nota;
            rNotaCusto.CODIGO_OBJETO_CUSTO = returnConta(conta);
            rNotaCusto.VALOR = InboundValue(*line, "valorPagar");
            rNotaCusto.CODIGO_EMPENHO = conta;
            rNotaCusto.ORIGEM = "A";
            rNotaCusto.ID_NOTA_ENTRADA_CUSTO = notaCusto;
            if (empenho > 0) rNotaCusto.CODIGO_CONTA_CONTABIL = empenho;
            rNotaCusto.TIPO_TRANSACAO = ATipo;
            if (empenho <= 0) doc.FailMore("Código da Conta Contábil não localizado no cadastro de empenho.");
            if (doc.failed()) continue;
            try {
                AtualizaNotaCusto(m, rNotaCusto);
            } catch (const std::exception& e) {
                doc.FailMore(std::string("Falha ao Gravar Informações da Distribuição Financeira da Nota.") + e.what());
            }
        }
        if (doc.failed()) return;
    }
}

}  // namespace

const MethodRow& PagamentoContasMethod() {
    static const InboundFlow flow{kTexts, BookPagamento};
    static const MethodRow row{
        .name = "updatePagamento_Contas", .params = {kIdTransacao}, .event = 5054, .document = &flow, .resource = "PAGAMENTO_CONTAS"};
    return row;
}

}  // namespace vel::flows
