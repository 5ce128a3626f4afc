// Export process of a shipment order: one process numbered by the invoice of its containers,
// with one item per container product, to Veltrano's export-process service. A step of the
// shipment chain: it never marks the shipment integrated (the packaging step does), only in
// error when the process could not go complete.
#include "contracts/factories.h"
#include "contracts/prc_es_processo_ws.h"
#include "flows/outbound/shipment_document_step.h"

namespace vel::flows {

namespace {

// The names of this list that are columns of the container-product query are checked.
const std::vector<std::string> kMandatory = {"NUMERO_INVOICE", "PESO_LIQ",        "PESO_BRUTO", "CODIGO_PRODUTO",
                                             "REFERENCIA_KOVA", "VALOR_UNITARIO", "QUANTIDADE"};

// prcProcessoItem <- container-product row (the numbers are set apart, in dot form).
constexpr Field kItemFields[] = {
    col("piNumProcesso", "NUMERO_INVOICE"),
    col("piIdOrganizacao", "REFERENCIA_KOVA"),
    lit("piIcSubItemItemProc", "1"),
    lit("piPesoLiqUnitItemProc", "1"),
    lit("piPesoBrutoUnitItemProc", "1"),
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
    col("piCodUnidadeMedidaItemPro", "CODIGO_UNIDADE_MEDIDA"),
    lit("piIdParceiroFabricante", "1"),
};

}  // namespace

namespace {

void ProcessoHeader(soap::Message& processo, const db::Statement& row) {
    const std::string pesoLiq = DotForm(row.column("PESO_LIQ_TOTAL"));
    processo.set("piTipoTransacao", "2");
    processo.set("piNumProcesso", row.column("NUMERO_INVOICE").asText());
    processo.set("piCodTpExportacao", "01");
    processo.set("piPesoLiqProcesso", pesoLiq);
    processo.set("piPesoBrutoProcesso", pesoLiq);  // the net total, as Veltrano takes it
    processo.set("piInterface", "INTERFACE");
}

void ProcessoItem(soap::Message& item, const db::Statement& row) {
    item.set("piValorUnitFobItemProc", DotForm(row.column("VALOR")));
    item.set("piIdProdutoItemProc", DotForm(row.column("CODIGO_PRODUTO")));
    item.set("piQtdeItemProc", DotForm(row.column("PESO_LIQ")));
    item.set("piTipoTransacao", row.column("QUANTIDADE_EXPEDIDO").numberOr().value_or(0) == 0 ? "3" : "2");
    item.set("piSeqItemProc", DotForm(row.column("ROWNUM")));
}

const ShipmentDocumentStep kStep{
    .resource = "PROCESSO",
    .identify = "WSDL - Processo",
    .infoLabel = "Cód. Processo[Num_Invoice]: ",
    .nothingFound = "processo não enviado",
    .mandatory = kMandatory,
    .headerType = contracts::prcProcessoHeader,
    .itemElement = "prcProcessoItem",
    .itemType = contracts::prcProcessoItem,
    .itemFields = kItemFields,
    .header = ProcessoHeader,
    .item = ProcessoItem,
    .service = contracts::GetPrcEsProcessoWSImpl,
    .caller = &core::Callers::HTTPRIO_Processo,
};

}  // namespace

bool ProcessoXML(TSMVeltrano& m, const Shipment& s) { return RunShipmentDocumentStep(m, kStep, s); }

}  // namespace vel::flows
