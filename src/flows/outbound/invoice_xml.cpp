// Export invoice of a shipment order: the commercial invoice with one item per container
// product, to Veltrano's export-invoice service. A step of the shipment chain, on the same
// container-product rows as the export process; it never marks the shipment integrated, only
// in error when the invoice could not go complete.
#include "contracts/factories.h"
#include "contracts/prc_es_invoice_ws.h"
#include "flows/outbound/shipment_document_step.h"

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

void InvoiceHeader(soap::Message& invoice, const db::Statement& row) {
    invoice.set("piNumInvoice", row.column("NUMERO_INVOICE").asText());
    invoice.set("piTipoTransacao", "2");
    invoice.set("piInterface", "INTERFACE");
    invoice.set("piPesoBrutoInvoice", DotForm(row.column("PESO_LIQ_TOTAL")));  // the net total
}

void InvoiceItem(soap::Message& item, const db::Statement& row) {
    item.set("piSeqItemInvoice", DotForm(row.column("ROWNUM")));
    item.set("piIdProdutoItemInvoice", DotForm(row.column("CODIGO_PRODUTO")));
    item.set("piQtdeItemInvoice", DotForm(row.column("PESO_LIQ")));
    item.set("piTipoTransacao", row.column("QUANTIDADE_EXPEDIDO").numberOr().value_or(0) == 0 ? "3" : "2");
    item.set("piValorUnitFobItemInvoice", DotForm(row.column("VALOR")));
}

const ShipmentDocumentStep kStep{
    .resource = "INVOICE",
    .identify = "WSDL - Invoice",
    .infoLabel = "Cód. Invoice[Num_Invoice]: ",
    .nothingFound = "invoice não enviada",
    .mandatory = kMandatory,
    .headerType = contracts::prcInvoiceHeader,
    .itemElement = "prcInvoiceItem",
    .itemType = contracts::prcInvoiceItem,
    .itemFields = kItemFields,
    .header = InvoiceHeader,
    .item = InvoiceItem,
    .service = contracts::GetPrcEsInvoiceWSImpl,
    .caller = &core::Callers::HTTPRIO_Invoice,
};

}  // namespace

bool InvoiceXML(TSMVeltrano& m, const Shipment& s) { return RunShipmentDocumentStep(m, kStep, s); }

}  // namespace vel::flows
