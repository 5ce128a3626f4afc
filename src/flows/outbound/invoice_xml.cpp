// Export invoice of a shipment order: the commercial invoice with one item per container
// product, to Veltrano's export-invoice service. A step of the shipment chain, on the same
// container-product rows as the export process; it never marks the shipment integrated, only
// in error when the invoice could not go complete.
#include "contracts/factories.h"
#include "contracts/prc_es_invoice_ws.h"
#include "flows/outbound/expedicao_steps.h"
#include "flows/outbound/outbound_run.h"

namespace vel::flows {

namespace {

// The names of this list that are columns of the container-product query are checked.
const std::vector<std::string> kMandatory = {"NUMERO_INVOICE", "PESO_LIQ",        "PESO_BRUTO", "CODIGO_PRODUTO",
                                             "REFERENCIA_KOVA", "VALOR_UNITARIO", "QUANTIDADE"};

// prcInvoiceItem <- container-product row (the numbers are set apart, in dot form).
constexpr Field kItemFields[] = {
    col("piNumInvoice", "NUMERO_INVOICE"),
    lit("piPesoBrutoUnitItemInvoic", "1"),
    lit("piPesoLiqUnitItemInvoice", "1"),
    col("piIdOrganizacao", "REFERENCIA_KOVA"),
    col("piAtribFlexDate1", "DATA_ABATE_INICIAL"),
    col("piAtribFlexDate4", "DATA_ABATE_FINAL"),
    col("piAtribFlexDate2", "DATA_PRODUCAO_INICIAL"),
    col("piAtribFlexDate5", "DATA_PRODUCAO_FINAL"),
    col("piAtribFlexDate3", "DATA_VALIDADE_INICIAL"),
    col("piAtribFlexDate6", "DATA_VALIDADE_FINAL"),
    col("piAtribFlexVcString7", "HORARIO_LACRE"),
    col("piAtribFlexVcString1", "NUMERO_LACRE"),
    col("piAtribFlexVcString2", "NUMERO_LACRE_AGENCIA"),
    col("piAtribFlexVcString3", "LACRE_NAVIO"),
    col("piAtribFlexVcString4", "LACRE_INSPECAO"),
    col("piAtribFlexVcString5", "NUMERO_CONTAINER"),
    col("piNumProcessoItemInvoice", "NUMERO_INVOICE"),
    col("piSeqItemProcItemInvoice", "ITEM_INVOICE_KOVA"),
    col("piSeqItemOrdem", "ORDEM_ITEM_KOVA"),
    col("piCodUnidadeMedidaItemInv", "CODIGO_UNIDADE_MEDIDA"),
    lit("piIdParceiroFabricante", "1"),
    col("piNumOrdem", "ID_ORDEM_VENDA"),
};

}  // namespace

TRetornoFila InvoiceXML(TSMVeltrano& m, const Shipment& s) {
    TRetornoFila ret;
    ret.Tipo_Retorno = 1;
    OutboundRun run(m, "INVOICE", "EXPEDICAO");
    if (!run.ok()) return ret;
    const Resource& res = run.resource();
    m.IdRecurso = res.idRecurso;
    const std::string identify = "WSDL - Invoice (Empresa: " + NumberText(s.empresa) + ")";
    BatchDocument doc{s.chave, "", false, "PEDIDO", s.chave, s.idKova};  // marked apart: every row of the shipment

    soap::Message invoice(contracts::prcInvoiceHeader());
    bool anyRow = false, leftOut = false;
    db::Statement& rows = OpenProdutosDoPedido(m, s.chave);
    while (rows.next()) {
        if (!anyRow) {
            anyRow = true;
            doc.info = "Cód. Invoice[Num_Invoice]: " + rows.column("NUMERO_INVOICE").asText();
            invoice.set("piNumInvoice", rows.column("NUMERO_INVOICE").asText());
            invoice.set("piTipoTransacao", "2");
            invoice.set("piInterface", "INTERFACE");
            invoice.set("piPesoBrutoInvoice", DotForm(rows.column("PESO_LIQ_TOTAL")));  // the net total
        }
        if (run.Incomplete(rows, kMandatory, identify, s.chave, doc.info)) {
            // Left out and logged; the shipment is in error and the step fails once the
            // complete rows have gone.
            leftOut = true;
            MarkShipment(m, s, "E");
            continue;
        }
        soap::Message& item = invoice.add("prcInvoiceItem", contracts::prcInvoiceItem());
        run.Map(item, rows, kItemFields);
        item.set("piSeqItemInvoice", DotForm(rows.column("ROWNUM")));
        item.set("piIdProdutoItemInvoice", DotForm(rows.column("CODIGO_PRODUTO")));
        item.set("piQtdeItemInvoice", DotForm(rows.column("PESO_LIQ")));
        item.set("piTipoTransacao", rows.column("QUANTIDADE_EXPEDIDO").numberOr().value_or(0) == 0 ? "3" : "2");
        item.set("piValorUnitFobItemInvoice", DotForm(rows.column("VALOR")));
    }
    rows.close();
    if (!anyRow) {
        // No container product: nothing to send. Said in the log, so that a shipment the
        // chain takes again on every call does not go unnoticed.
        LogNothingFound(m, res.idApi, identify, s, "invoice não enviada");
        return ret;
    }

    m.Auth();
    const soap::Service service =
        contracts::GetPrcEsInvoiceWSImpl(false, res.address, m.HTTPRIO_Invoice, m.SoapSettings());
    std::vector<soap::Message> entries;
    entries.push_back(std::move(invoice));
    const bool accepted = run.SendBatch(service, "processaInterface", entries, {doc}, identify);
    if (!accepted) MarkShipment(m, s, "E");
    if (accepted && !leftOut) ret.Tipo_Retorno = 0;
    return ret;
}

}  // namespace vel::flows
