// Accounts-rendering import (queue event 5016): reads the rendering of an advance from
// Veltrano's expense service and books it per request as an entry note whose maturity settles
// the advance's payable, the note's link to the export invoice and the note's cost
// distribution, one per detail line.
//
// All requests of a queue entry form one transaction. The first request, line or write that
// fails fails the whole entry: no later success turns it back, the transaction is rolled back
// and only then is the failure row written.
#include <map>

#include "contracts/factories.h"
#include "contracts/prc_es_despesa_ws.h"
#include "flows/inbound/inbound_document.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/payables_writebacks.h"
#include "common/text.h"

namespace vel::flows {

namespace {

const InboundTexts kTexts{
    .identify = "WSDL - Prestação Contas",
    .falhaEstrutura = "Falha na Execução. Erro de estrutura do XML.",
    .ackReason = false,  // the reason is in the ERP log; the acknowledgement carries none
};
const char* const kLinhas = "esAdiantDespesasDetalhesCollection";

// A number of the request's header that names a business key: one that does not read stops
// the document with `reason` followed by the conversion message.
bool HeaderNumber(InboundDocument& doc, const soap::Message& request, const char* element, const char* field,
                  double& out) {
    try {
        out = InboundNumber(request.text(element), element);
        return true;
    } catch (const XmlValueError& e) {
        doc.Fail(std::string("O número da Ordem de Venda não está correto no campo \"") + field +
                 "\" do Header. Erro: " + e.what());
        return false;
    }
}

void BookPrestacao(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const std::string& ATipo = doc.entry.tipoTransacao;
    std::map<double, double> contaDe, empenhoDe;
    auto cached = [](std::map<double, double>& known, double account, auto&& lookup) {
        auto it = known.find(account);
        return it != known.end() ? it->second : known.emplace(account, lookup(account)).first->second;
    };

    const soap::Service service =
        contracts::GetPrcEsDespesaWSImpl(false, doc.resource().address, m.HTTPRIOAux, m.SoapSettings());
    // getPrestacaoContas takes the base filter; only idSp and the system code are set.
    soap::Message filter(contracts::filterEsAdiantDespesas());
    filter.setDecimal("idSp", doc.PkNumber01());
    filter.set("codSistema", doc.resource().codSistema);

    const soap::Result result = doc.Read(service, "getPrestacaoContas", filter);
    // Nothing to book is a failure of the entry, logged so that it can be reprocessed by the
    // row's id.
    if (result.items.empty()) return doc.Empty();
    const auto firstLines = result.items.front().children(kLinhas);
    if (firstLines.empty())
        return doc.FailPlain("Problemas com o XML! Nenhuma despesa informada na <esAdiantDespesasDetalhesCollection> "
                             "da prestação de contas.");

    doc.info = "Nº Prestação de Contas: " + firstLines[0]->text("seqAdiantamento");
    doc.Begin();

    for (const soap::Message& request : result.items) {
        const auto lines = request.children(kLinhas);
        const double nota = m.Sequence("ARVEN_MAT.SQ_NOTA_ENTRADA");
        const double notaInvoice = m.Sequence("ARVEN_MAT.SQ_NOTA_ENTRADA_INVOICE");

        double ordem = 0;
        if (!HeaderNumber(doc, request, "sAtribFlexVcString1", "sAtribFlexVcString1", ordem)) return;

        const std::string numAdiantamento = lines.empty() ? std::string() : lines[0]->text("atribFlexVcString2");
        const std::string numInvoice = lines.empty() ? std::string() : lines[0]->text("numDocumento");
        double valorTotal = 0, valorAdiantado = 0;
        for (const soap::Message* line : lines) {
            valorTotal += InboundValueOr0(*line, "valorReal");
            valorAdiantado += InboundValueOr0(*line, "valorAdiantado");
        }

        // Entry note. A document number that is not a number stops the document (a note
        // numbered 0 is never stored).
        const std::string& codMoeda = request.text("codMoeda");
        const std::string& serie = request.text("sAtribFlexVcString3");
        TNotaEntrada rNota;
        rNota.SEQUENCIAL_NOTA_ENTRADA = nota;
        rNota.CODIGO_FORNECEDOR = InboundNumber(request.text("credor"), "credor");
        rNota.CODIGO_EMPRESA = ReturnEmpresa(m, request.text("codArea"), 0);
        if (!HeaderNumber(doc, request, "numDocumento", "NumDocumento", rNota.NOTA_ENTRADA)) return;
        rNota.SERIE = serie.empty() ? std::string(" ") : firstChars(serie, 3);
        rNota.ESPECIE = firstChars(request.text("sAtribFlexVcString2"), 4);
        rNota.DATA_EMISSAO = InboundDateTime(request, "dtEmissao").dateOnly();
        rNota.DATA_ENTRADA = InboundDateTime(request, "dataSp").dateOnly();
        rNota.VALOR_TOTAL = valorTotal;
        rNota.TOTAL_PRODUTOS = valorTotal;
        rNota.SEQUENCIAL_CATEGORIA_ENTRADA =
            ReturnTipoPagto(m, InboundNumber(request.text("codTipoPagto"), "codTipoPagto"));
        rNota.ORIGEM = "M";
        rNota.CHAVE_ACESSO_NFE = request.text("sAtribFlexVcString5");
        rNota.CODIGO_INDICE = ReturnMoeda(m, codMoeda == "REAL" ? "BRL" : codMoeda);
        rNota.TIPO_TRANSACAO = ATipo;
        try {
            AtualizaNotaEntrada(m, rNota);
        } catch (const db::DatabaseError& e) {
            return doc.Fail(
                std::string("Falha ao Gravar Informações da Nota Entrada de Prestação de Contas de Despesa. Erro: ") +
                e.what() + "\rNota Entrada: " + db::oracleNumberText(rNota.NOTA_ENTRADA) + "\rSérie: " + rNota.SERIE +
                "\rFornecedor: " + db::oracleNumberText(rNota.CODIGO_FORNECEDOR));
        } catch (const std::exception& e) {
            return doc.Fail(
                std::string("Falha ao Gravar Informações da Nota Entrada de Prestação de Contas de Despesa. Erro: ") +
                e.what());
        }

        // Maturity: the note settles the advance's payable.
        const double titulo = ReturnTitulo(m, rNota.CODIGO_FORNECEDOR, numAdiantamento);
        if (titulo == 0)
            return doc.Fail("Título a Pagar de Adiantamento não Localizado para esta Prestação de Contas. Numero "
                            "Documento: " + request.text("numDocumento") + " Fornecedor: " + request.text("credor"));
        TVencimentos rVenc;
        rVenc.DATA_VENCIMENTO = InboundDateTime(request, "dataVencimento").dateOnly();
        rVenc.SEQUENCIAL_NOTA_ENTRADA = nota;
        rVenc.VALOR = valorTotal;
        rVenc.CODIGO_FORNECEDOR = rNota.CODIGO_FORNECEDOR;
        rVenc.SEQUENCIAL_TITULO_PAGAR = titulo;
        rVenc.VALOR_PAGO = valorAdiantado;
        rVenc.TIPO_TRANSACAO = ATipo;
        try {
            AtualizaVencimentos(m, rVenc);
        } catch (const std::exception& e) {
            return doc.Fail(
                std::string("Falha ao Gravar o Vínculo da Nota de Prestação Contas com o Titulo de Adiantamento. Erro: ") +
                e.what());
        }

        // The note's share of the export invoice.
        TEntradaInvoice rInvoice;
        rInvoice.ID_NOTA_ENTRADA_INVOICE = notaInvoice;
        rInvoice.SEQUENCIAL_NOTA_ENTRADA = nota;
        rInvoice.ID_INVOICE = ReturnInvoice(m, numInvoice, ordem);
        rInvoice.VALOR = valorTotal;
        rInvoice.TIPO_TRANSACAO = ATipo;
        try {
            AtualizaEntradaInvoice(m, rInvoice);
        } catch (const std::exception& e) {
            return doc.Fail(
                std::string("Falha ao Gravar o vínculo da Nota de Entrada de Prestção de Contas com a Invoice. Erro ") +
                e.what());
        }

        // The note's cost distribution, one per line. After a failed line the later lines are
        // still checked (their reasons are added), not written.
        for (const soap::Message* line : lines) {
            const double conta = InboundNumberOr0(line->text("atribFlexVcString1"));
            const double empenho = cached(empenhoDe, conta, [&](double a) { return ReturnEmpenho(m, a); });
            TNotaCusto rNotaCusto;
            rNotaCusto.SEQUENCIAL_NOTA_ENTRADA = nota;
            rNotaCusto.CODIGO_OBJETO_CUSTO = cached(contaDe, conta, [&](double a) { return ReturnConta(m, a); });
            rNotaCusto.VALOR = InboundValue(*line, "valorReal");
            rNotaCusto.CODIGO_EMPENHO = conta;
            rNotaCusto.ORIGEM = "A";
            rNotaCusto.ID_NOTA_ENTRADA_CUSTO = m.Sequence("ARVEN_MAT.SQ_NOTA_ENTRADA_CUSTO");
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

const MethodRow& PrestacaoContasMethod() {
    static const InboundFlow flow{kTexts, BookPrestacao};
    static const MethodRow row{
        .name = "updatePrestacao_Contas", .params = {kIdTransacao}, .event = 5016, .document = &flow, .resource = "PRESTACAO_CONTAS"};
    return row;
}

}  // namespace vel::flows
