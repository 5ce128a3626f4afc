// Export process of a shipment order: one process numbered by the invoice of its containers,
// with one item per container product, to Veltrano's export-process service. A step of the
// shipment chain: it never marks the shipment integrated (the packaging step does), only in
// error when the process could not go complete.
#include "contracts/factories.h"
#include "contracts/prc_es_processo_ws.h"
#include "flows/outbound/expedicao_steps.h"
#include "flows/outbound/outbound_run.h"

namespace vel::flows {

namespace {

// Container products of a shipment order, with the weight totals of all of them.
constexpr core::SqlText kProdutosDoPedido{R"sql(SELECT SUM(Z.PESO_LIQ) OVER() PESO_LIQ_TOTAL,
SUM(Z.PESO_BRUTO) OVER() PESO_BRUTO_TOTAL, Z.*, ROWNUM
FROM(SELECT I.NUMERO_INVOICE,
C.ID_INVOICE,
C.ID_CONTAINER,
CP.PESO_EXPEDIDO PESO_LIQ,
CP.PESO_BRUTO_EXPEDIDO PESO_BRUTO,
CP.QUANTIDADE,
CP.QUANTIDADE_EXPEDIDO,
DECODE(CP.PESO_EXPEDIDO,0,'0',REPLACE(CP.PESO_EXPEDIDO/CP.PESO_EXPEDIDO, ',', '.')) PESO_L,
DECODE(CP.PESO_EXPEDIDO,0,'0',REPLACE(ROUND(CP.PESO_BRUTO_EXPEDIDO/CP.PESO_EXPEDIDO, 10), ',', '.')) PESO_B,
CP.VALOR,
EMP.REFERENCIA_KOVA,
EMP.CODIGO_EMPRESA,
P.CODIGO_PRODUTO,
C.DATA_ABATE DATA_ABATE_INICIAL,
C.DATA_ABATE_FINAL,
C.DATA_PRODUCAO DATA_PRODUCAO_INICIAL,
C.DATA_PRODUCAO_FINAL,
C.DATA_VALIDADE DATA_VALIDADE_INICIAL,
C.DATA_VALIDADE_FINAL,
DECODE(R.HORARIO_LACRE,NULL,NULL,TO_CHAR(R.DATA_SAIDA, 'DD/MM/YYYY')||' '||TO_CHAR(R.HORARIO_LACRE, 'HH24:MI:ss')) HORARIO_LACRE,
R.NUMERO_LACRE,
R.NUMERO_LACRE_AGENCIA,
R.LACRE_NAVIO,
R.LACRE_INSPECAO,
C.NUMERO_CONTAINER,
P.CODIGO_UNIDADE_MEDIDA,
O.ID_ORDEM_VENDA,
CP.ITEM_INVOICE_KOVA,
CP.ITEM_PROCESSO_KOVA,
CP.ORDEM_ITEM_KOVA
FROM ARVEN_VEN.CONTAINER C,
ARVEN_VEN.CONTAINER_PRODUTO CP,
ARVEN_VEN.INVOICE I,
ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.ORDEM_VENDA_ITEM OVI,
ARVEN_FIS.EMPRESA EMP,
ARVEN_VEN.PRODUTO P,
ARVEN_VEN.PEDIDO PD,
ARVEN_VEN.ROMANEIO R
WHERE CP.ID_CONTAINER            = C.ID_CONTAINER
AND I.ID_ORDEM_VENDA           = O.ID_ORDEM_VENDA
AND I.ID_INVOICE               = C.ID_INVOICE
AND C.SEQUENCIAL_PEDIDO        = PD.SEQUENCIAL_PEDIDO
AND R.SEQUENCIAL_ROMANEIO      = PD.SEQUENCIAL_ROMANEIO
AND EMP.CODIGO_EMPRESA         = O.CODIGO_EMPRESA
AND P.SEQUENCIAL_PRODUTO       = CP.SEQUENCIAL_PRODUTO
AND OVI.ID_ORDEM_VENDA         = O.ID_ORDEM_VENDA
AND OVI.SEQUENCIAL_PRODUTO     = CP.SEQUENCIAL_PRODUTO
AND C.SEQUENCIAL_PEDIDO = :SEQUENCIAL_PEDIDO
ORDER BY OVI.ID_ORDEM_VENDA_ITEM) Z)sql"};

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

db::Statement& OpenProdutosDoPedido(TSMVeltrano& m, double sequencialPedido) {
    db::Statement& st = m.Prepared(kProdutosDoPedido);
    st.bind("SEQUENCIAL_PEDIDO", db::Value::number(sequencialPedido));
    st.execute();
    return st;
}

bool ProcessoXML(TSMVeltrano& m, const Shipment& s) {
    OutboundRun run(m, "PROCESSO", "EXPEDICAO");
    if (!run.ok()) return false;
    const Resource& res = run.resource();
    m.IdRecurso = res.idRecurso;
    const std::string identify = "WSDL - Processo (Empresa: " + NumberText(s.empresa) + ")";
    BatchDocument doc{s.chave, "", false, "PEDIDO", s.chave, s.idKova};  // marked apart: every row of the shipment

    soap::Message processo(contracts::prcProcessoHeader());
    bool anyRow = false, leftOut = false;
    db::Statement& rows = OpenProdutosDoPedido(m, s.chave);
    while (rows.next()) {
        if (!anyRow) {
            anyRow = true;
            doc.info = "Cód. Processo[Num_Invoice]: " + rows.column("NUMERO_INVOICE").asText();
            const std::string pesoLiq = DotForm(rows.column("PESO_LIQ_TOTAL"));
            processo.set("piTipoTransacao", "2");
            processo.set("piNumProcesso", rows.column("NUMERO_INVOICE").asText());
            processo.set("piCodTpExportacao", "01");
            processo.set("piPesoLiqProcesso", pesoLiq);
            processo.set("piPesoBrutoProcesso", pesoLiq);  // the net total, as Veltrano takes it
            processo.set("piInterface", "INTERFACE");
        }
        if (run.Incomplete(rows, kMandatory, identify, s.chave, doc.info)) {
            // Left out and logged; the shipment is in error and the step fails once the
            // complete rows have gone.
            leftOut = true;
            MarkShipment(m, s, "E");
            continue;
        }
        soap::Message& item = processo.add("prcProcessoItem", contracts::prcProcessoItem());
        run.Map(item, rows, kItemFields);
        item.set("piValorUnitFobItemProc", DotForm(rows.column("VALOR")));
        item.set("piIdProdutoItemProc", DotForm(rows.column("CODIGO_PRODUTO")));
        item.set("piQtdeItemProc", DotForm(rows.column("PESO_LIQ")));
        item.set("piTipoTransacao", rows.column("QUANTIDADE_EXPEDIDO").numberOr().value_or(0) == 0 ? "3" : "2");
        item.set("piSeqItemProc", DotForm(rows.column("ROWNUM")));
    }
    rows.close();
    if (!anyRow) {
        // No container product: nothing to send. Said in the log, so that a shipment the
        // chain takes again on every call does not go unnoticed.
        LogNothingFound(m, res.idApi, identify, s, "processo não enviado");
        return false;
    }

    m.Auth();
    const soap::Service service =
        contracts::GetPrcEsProcessoWSImpl(false, res.address, m.HTTPRIO_Processo, m.SoapSettings());
    std::vector<soap::Message> entries;
    entries.push_back(std::move(processo));
    const bool accepted = run.SendBatch(service, "processaInterface", entries, {doc}, identify);
    if (!accepted) MarkShipment(m, s, "E");
    return accepted && !leftOut;
}

}  // namespace vel::flows
