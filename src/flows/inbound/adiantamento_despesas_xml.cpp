// Expense-advance import (queue event 5055): reads an advance request from Veltrano's expense
// service and books it per request as a supplier advance, the payable of that advance (linked
// back to the advance) and the payable's cost shares, one per detail line; the shares must add
// up to the advance.
//
// All requests of a queue entry form one transaction. The first request, line or write that
// fails fails the whole entry: no later success turns it back, the transaction is rolled back
// and only then is the failure row written. A request that pays "0" books nothing; when its
// lines carry values, that is a fault of the document (the values would be lost), and the
// entry fails naming the request.
#include <algorithm>
#include <cstdio>
#include <map>

#include "common/text.h"
#include "contracts/factories.h"
#include "contracts/prc_es_despesa_ws.h"
#include "flows/inbound/inbound_document.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/payables_writebacks.h"

namespace vel::flows {

namespace {

const InboundTexts kTexts{
    .identify = "WSDL - Adiantamento de Despesas",
    // Every failure, also a text that does not convert, is logged as a failed execution with
    // its reason.
    .falhaEstrutura = core::kFalhaExecucao,
    .ackReason = false,  // the reason is in the ERP log; the acknowledgement carries none
};
const char* const kLinhas = "esAdiantDespesasDetalhesCollection";

// Whether a line carries a value: a valorPagar that is there and is not zero (a text that is
// not a number counts as a value: it cannot be taken for nothing).
bool LinhaComValor(const soap::Message& line) {
    const std::string valor = trimmed(line.text("valorPagar"));
    if (valor.empty()) return false;
    const auto n = db::parseNumber(valor);
    return !n || *n != 0;
}

// An amount as the ERP's number format writes it (15 significant digits), so sums that differ
// only beyond that precision compare equal.
std::string amountText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

void BookRequests(InboundDocument& doc, const soap::Result& result) {
    TSMVeltrano& m = doc.m;
    const std::string& ATipo = doc.entry.tipoTransacao;
    std::map<double, double> objetoDe, contaDe;
    auto cached = [](std::map<double, double>& known, double account, auto&& lookup) {
        auto it = known.find(account);
        return it != known.end() ? it->second : known.emplace(account, lookup(account)).first->second;
    };
    bool booked = false;

    for (const soap::Message& request : result.items) {
        // Each request is judged on its own: nothing of the previous request carries over.
        bool LAdiantamento = false, LTitulo = false;
        const double adiantamento = m.Sequence("ARVEN_FIN.SQ_ADIANTAMENTO_FORNECEDOR");
        const double titulo = m.Sequence("ARVEN_FIN.SQ_TITULO_PAGAR");
        const std::string& codArea = request.text("codArea");
        const double fornecedor = InboundNumber(request.text("credor"), "credor");
        const db::DateTime dataSp = InboundDateTime(request, "dataSp");

        // The advance.
        TAdiantamento rAdiant;
        rAdiant.ID_Adiantamento_Fornecedor = adiantamento;
        rAdiant.Codigo_Empresa = ReturnEmpresa(m, codArea, 0);
        rAdiant.Codigo_Fornecedor = fornecedor;
        rAdiant.Data_Criacao = dataSp;
        rAdiant.Sequencial_Titulo_Pagar = 0;
        rAdiant.Origem = "M";
        rAdiant.Tipo_Transacao = ATipo;
        const std::string& valorPagar = request.text("valorPagar");
        if (!request.has("valorPagar") || valorPagar.empty())
            return doc.Fail("Problemas com o XML! O Valor a Pagar não veio informado na tag <valorPagar> do Header.");
        if (valorPagar == "0") {
            // Nothing to advance: the request books nothing, so its lines must not hold values.
            const auto lines = request.children(kLinhas);
            if (std::any_of(lines.begin(), lines.end(), [](const soap::Message* l) { return LinhaComValor(*l); }))
                return doc.Fail("Problemas com o XML! O Valor a Pagar veio \"0\" na tag <valorPagar> do Header do "
                                "documento " + request.text("numDocumento") +
                                ", mas o rateio <esAdiantDespesasDetalhesCollection> traz valores.");
            continue;
        }
        rAdiant.Valor_Adiantamento = InboundValueOr0(request, "valorPagar");
        try {
            AtualizaAdiantamento(m, rAdiant);
            LAdiantamento = true;
        } catch (const std::exception& e) {
            return doc.Fail(std::string("Falha ao Gravar o Adiantamento de Despesa! Erro: ") + e.what());
        }

        // The payable of the advance.
        if (LAdiantamento) {
            const std::string& codMoeda = request.text("codMoeda");
            TTituloPagar rTitulo;
            rTitulo.SEQUENCIAL_TITULO_PAGAR = titulo;
            rTitulo.CODIGO_FORNECEDOR = fornecedor;
            rTitulo.DATA_EMISSAO = InboundDateTime(request, "dtEmissao").dateOnly();
            rTitulo.DATA_VENCIMENTO_ORIGINAL = InboundDateTime(request, "dataVencimento").dateOnly();
            rTitulo.DATA_VENCIMENTO = rTitulo.DATA_VENCIMENTO_ORIGINAL;
            rTitulo.VALOR = InboundValueOr0(request, "valorPagar");
            rTitulo.NUMERO_TITULO = request.text("numDocumento");
            rTitulo.SEQUENCIAL_ESPECIE_TITULO = 1;
            rTitulo.ORIGEM = "A";
            rTitulo.CODIGO_EMPRESA = InboundNumber(codArea, "codArea");
            rTitulo.CODIGO_INDICE = codMoeda == "REAL" ? 1 : ReturnMoeda(m, codMoeda);
            rTitulo.CODIGO_EMPRESA_LOCAL = rTitulo.CODIGO_EMPRESA;
            rTitulo.ID_ADIANTAMENTO_FORNECEDOR = adiantamento;
            rTitulo.TIPO_TRANSACAO = ATipo;
            try {
                AtualizaTituloPagar(m, rTitulo);
                LTitulo = true;
            } catch (const db::DatabaseError& e) {
                return doc.Fail(std::string("Falha ao Gravar Informações do Título a Pagar. Verifique! Erro: ") + e.what() +
                                "\rCódigo Fornecedor: " + db::oracleNumberText(rTitulo.CODIGO_FORNECEDOR) +
                                "\rTítulo: " + rTitulo.NUMERO_TITULO);
            } catch (const std::exception& e) {
                return doc.Fail(std::string("Falha ao Gravar Informações do Título a Pagar. Verifique! Erro: ") + e.what());
            }
        }

        // The advance learns its payable.
        if (LTitulo) {
            TAdiantamento rVinculo;
            rVinculo.ID_Adiantamento_Fornecedor = adiantamento;
            rVinculo.Codigo_Empresa = ReturnEmpresa(m, codArea, 3);
            rVinculo.Codigo_Fornecedor = fornecedor;
            rVinculo.Data_Criacao = dataSp;
            rVinculo.Valor_Adiantamento = rAdiant.Valor_Adiantamento;
            rVinculo.Sequencial_Titulo_Pagar = titulo;
            rVinculo.Origem = "A";
            rVinculo.Tipo_Transacao = "2";
            try {
                AtualizaAdiantamento(m, rVinculo);
            } catch (const std::exception& e) {
                return doc.Fail(
                    std::string("Falha ao Vincular o Titulo a Pagar ao Adiantamento de Despesa gerado. Erro: ") + e.what());
            }
        }

        // The payable's cost shares, one per line. Every line starts from an empty record, so
        // a line without a cost centre never carries an earlier line's cost object. After a
        // failed line the later lines are still checked (their reasons are added), not written.
        double soma = 0;
        for (const soap::Message* line : request.children(kLinhas)) {
            const double valor = InboundValue(*line, "valorPagar");
            soma += valor;
            const std::string& contaTexto = line->text("atribFlexVcString1");
            const double conta = InboundNumberOr0(contaTexto);
            const double objeto = cached(contaDe, conta, [&](double a) { return ReturnConta(m, a); });
            const bool exigeObjeto = cached(objetoDe, conta, [&](double a) { return FindObjeto(m, a); }) == 1;
            TCusto rCusto;
            rCusto.SEQUENCIAL_TITULO_PAGAR = titulo;
            rCusto.VALOR = valor;
            rCusto.CODIGO_EMPENHO = conta;
            rCusto.ORIGEM = "A";
            rCusto.ID_CUSTO_TITULO_PAGAR = m.Sequence("ARVEN_FIN.SQ_CUSTO_TITULO_PAGAR");
            rCusto.TIPO_TRANSACAO = ATipo;
            if (contaTexto.empty()) {
                doc.FailMore(
                    "Problemas com o XML! Código da Conta Contábil não informado no FlexVcString1 do DetalhesCollection.");
            } else if (exigeObjeto) {
                if (objeto != 0)
                    rCusto.CODIGO_OBJETO_CUSTO = objeto;
                else
                    doc.Fail("Código Objeto Custo não parametrizado no De->Para do Cadastro de Integração KOVA para a "
                             "Conta Contábil " + contaTexto);
            }
            if (doc.failed()) continue;
            try {
                AtualizaCusto(m, rCusto);
            } catch (const std::exception& e) {
                doc.FailMore(std::string("Falha ao Gravar Informações do Rateio de Custo.") + e.what());
            }
        }
        if (doc.failed()) return;

        // The shares must add up to the advance.
        if (amountText(soma) != amountText(InboundValue(request, "valorPagar")))
            return doc.FailMore("O valor da soma do Rateio do Custo não confere com o Valor Total da Despesa");
        booked = true;
    }
    if (!booked) doc.Fail("Problemas com o XML! Nenhum adiantamento com valor a pagar no documento.");
}

void BookAdiantamento(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const soap::Service service =
        contracts::GetPrcEsDespesaWSImpl(false, doc.resource().address, m.HTTPRIOAux, m.SoapSettings());
    soap::Message filter(contracts::filterEsAdiantDespesas());
    filter.setDecimal("numAdiantamento", doc.PkNumber01());
    filter.set("codSistema", doc.resource().codSistema);

    try {
        const soap::Result result = doc.Read(service, "getAdiantamentoDespesa", filter);
        if (result.items.empty()) return doc.Empty();
        const auto firstLines = result.items.front().children(kLinhas);
        if (firstLines.empty())
            return doc.FailPlain("O Arquivo XML não possui a TAG <esAdiantDespesasDetalhesCollection> com o rateio das "
                                 "despesas.");
        doc.info = "Nº Adiantamento: " + firstLines[0]->text("seqAdiantamento");
        doc.Begin();
        BookRequests(doc, result);
    } catch (const InboundDocument::NoAnswer&) {
        throw;  // no answer at all: the entry stays waiting
    } catch (const std::exception& e) {
        // Any error of the document fails it with its message as the reason; a text of the
        // document that does not convert says so.
        if (IsConversionError(e))
            doc.Fail(std::string("Erro estrutura XML. ") + e.what());
        else
            doc.FailMore(e.what());
    }
}

}  // namespace

const MethodRow& AdiantamentoDespesasMethod() {
    static const InboundFlow flow{kTexts, BookAdiantamento};
    static const MethodRow row{
        .name = "updateAdiantamento_Despesas", .params = {kIdTransacao}, .event = 5055, .document = &flow, .resource = "ADIANTAMENTO_DESPESAS"};
    return row;
}

}  // namespace vel::flows
