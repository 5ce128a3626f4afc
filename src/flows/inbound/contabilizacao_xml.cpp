// ACC accounting import (queue event 6074): reads an ACC/ACE contract's accounting launch from
// Veltrano's exchange-accounting service and registers one exchange contract
// (ARVEN_FIN.CONTRATO_CAMBIO) per credit item of the launch.
//
// A launch is booked whole or not at all: once an item lacks data or fails to be written, no
// later item sets it back to success; the transaction is rolled back, then the failure rows are
// written. The financial product is the one of the current account finally used (the head
// office's when the company has none of its own).
#include <cstdio>

#include "flows/inbound/exchange_launch.h"
#include "flows/inbound/exchange_writebacks.h"
#include "flows/inbound/lookups.h"
#include "soap/xsd_values.h"

namespace vel::flows {

namespace {

const char* const kIdentify = "WSDL - Contabilização";

const InboundTexts kTexts{
    .identify = kIdentify,
    .numberLabel = "Nº Contabilização: ",
    .launchError = InboundTexts::LaunchError{"Erro Estrutura XML. ", InboundTexts::LaunchError::ReasonSlashWhat,
                                             InboundTexts::LaunchError::WithReasonElseWhat},
};

// A day written day first ("31/12/2026"); an empty or malformed text is an XML conversion error.
db::DateTime DiaMesAno(const std::string& AText, const char* AElement) {
    int d = 0, mo = 0, y = 0, used = 0;
    if (std::sscanf(AText.c_str(), "%2d/%2d/%4d%n", &d, &mo, &y, &used) == 3 && used == static_cast<int>(AText.size())) {
        const db::DateTime day{y, mo, d, 0, 0, 0};
        if (y >= 1000 && day.valid()) return day;
    }
    throw XmlValueError("<" + std::string(AElement) + "> \"" + AText + "\" não é uma data válida (dd/mm/aaaa)");
}

void Book(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const std::string& ATipo = doc.entry.tipoTransacao;

    const soap::Result result = ReadLaunch(doc);
    if (result.items.empty()) return doc.Empty();
    if (result.items.front().children(kItensLancamento).empty()) return doc.FailPlain(kSemLancamentoCredito);
    // One transaction from here: the keys drawn for the launch go with its rows.
    doc.Begin();

    bool credito = false;
    for (const soap::Message& header : result.items) {
        const std::string& numero = header.text("referencia1");
        for (const soap::Message* item : header.children(kItensLancamento)) {
            doc.info = "Id. Lançamento: " + item->text("idLancamento") + " Contrato Câmbio No. " + numero;
            const double contrato = m.Sequence("ARVEN_FIN.SQ_CONTRATO_CAMBIO");
            if (item->text("chaveLancamento") != "CR") continue;
            credito = true;

            TAntecipacao r;
            try {
                double empresa = ReturnEmpresa(m, header.text("empresa"), 3);
                const std::string contaTexto = LaunchAccount(header.text("flex5"));
                const double codigoBanco = LaunchCode(header.text("flex2"));
                double conta = ReturnCCorrente(m, contaTexto, codigoBanco, empresa);
                const double contabil = ReturnCContabil(m, LaunchCode(item->text("contaContabil1")), empresa);
                const double historico = ReturnHistorico(m, "ACC", empresa);
                if (conta == 0) {
                    // An account of the head office books the contract on the head office.
                    conta = ReturnCCorrenteMatriz(m, contaTexto, codigoBanco, empresa);
                    if (conta != 0) empresa = ReturnEmpresaMatriz(m, empresa);
                }
                // The contract's days are UTC days; the financial product is looked up by the
                // document's date-time as written.
                const db::DateTime emissao = InboundUtcDateTime(header, "dtEmissaoDoc");
                // The product of the account finally used.
                const double produto = ReturnPFinanceiro(m, conta, InboundDateTime(header, "dtEmissaoDoc"));
                const auto dataCredito = ConverteData(m, header.text("flex8"), "flex8");

                r.ID_CONTRATO_CAMBIO = contrato;
                r.CODIGO_BANCO = InboundNumber(header.text("flex2"), "flex2");
                const std::string& moeda = header.text("moeda");
                r.MOEDA = ReturnMoeda(m, moeda == "REAL" ? "BRL" : moeda);
                r.OPERACAO = ReturnOperacao(header.text("textoDoc"));
                r.DATA_CONTRATO = emissao.dateOnly();
                const std::string& entrega = header.text("flex7");
                r.DATA_ENTREGA_DOCUMENTOS = entrega.empty() ? emissao.dateOnly() : DiaMesAno(entrega, "flex7");
                r.DATA_VALIDADE = DiaMesAno(header.text("flex6"), "flex6");
                r.VALOR_TOTAL = LaunchAmount(*item, "valorMe");
                r.VALOR_CAMBIO = LaunchAmount(header, "taxaConversao");
                r.CODIGO_EMPRESA = empresa;
                r.NUMERO_CONTRATO = numero;
                r.SEQUENCIAL_CONTA_CORRENTE = conta;
                r.CODIGO_CONTA_CONTABIL = contabil;
                r.CODIGO_HISTORICO = historico;
                r.DATA_CREDITO = dataCredito ? *dataCredito : emissao.dateOnly();
                r.ID_PRODUTO_FINANCEIRO = produto;
                r.TIPO_TRANSACAO = ATipo;

                // Missing data: the last missing datum names the failure.
                std::string falta;
                if (conta == 0)
                    falta = "Conta corrente não encontrada/não informada. (Conta: " + header.text("flex5") +
                            ", Banco: " + header.text("flex2") + ", Empresa: " + db::oracleNumberText(empresa) + ")";
                if (contabil == 0)
                    falta = "Conta contábil não encontrada/não informada. (Conta: " + item->text("contaContabil1") +
                            ", Empresa: " + db::oracleNumberText(empresa) + ")";
                if (historico == 0) falta = "Código Histórico ACC não cadastrado.";
                if (conta == 0 || contabil == 0 || historico == 0) return doc.Fail(falta);

                doc.Begin();
                AtualizaAntecipacao(m, r);
            } catch (const db::DatabaseError& e) {
                return doc.Fail(std::string("Falha ao Gravar Contrato Câmbio ACC/ACE. Erro: ") + e.what() +
                                "\r\rCódigo Banco: " + db::oracleNumberText(r.CODIGO_BANCO) +
                                "\rContrato Câmbio: " + r.NUMERO_CONTRATO);
            } catch (const std::exception& e) {
                return doc.Fail(std::string("Falha ao Gravar Contrato Câmbio ACC/ACE. Erro: ") + e.what());
            }
        }
    }
    // A launch without a credit item books nothing: it is not integrated.
    if (!credito) doc.FailPlain(kSemLancamentoCredito);
}

}  // namespace

const MethodRow& ContabilizacaoAccMethod() {
    static const InboundFlow flow{kTexts, Book};
    static const MethodRow row{
        .name = "updateContabilizacao_ACC", .params = {kIdTransacao}, .event = 6074, .document = &flow, .resource = "CONTABILIZACAO_ACC"};
    return row;
}

}  // namespace vel::flows
