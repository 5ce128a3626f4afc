#include "flows/outbound/shipment_document_step.h"

namespace vel::flows {

namespace {

// Container products of a shipment order, with the weight totals of all of them.
const core::SqlText kProdutosDoPedido{R"sql(SELECT SUM(Z.PESO_LIQ) OVER() PESO_LIQ_TOTAL,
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

// The container products of a shipment order, executed and positioned before the first row.
db::Statement& OpenProdutosDoPedido(TSMVeltrano& m, double sequencialPedido) {
    db::Statement& st = m.Prepared(kProdutosDoPedido);
    st.bind("SEQUENCIAL_PEDIDO", db::Value::number(sequencialPedido));
    st.execute();
    return st;
}

}  // namespace

bool RunShipmentDocumentStep(TSMVeltrano& m, const ShipmentDocumentStep& step, const Shipment& s) {
    OutboundRun run(m, step.resource, "EXPEDICAO");
    if (!run.ok()) return false;
    const Resource& res = run.resource();
    const std::string identify = std::string(step.identify) + " (Empresa: " + NumberText(s.empresa) + ")";
    BatchDocument doc{s.chave, "", false, "PEDIDO", s.chave, s.idKova};  // marked apart: every row of the shipment

    soap::Message document(step.headerType());
    bool anyRow = false, leftOut = false;
    db::Statement& rows = OpenProdutosDoPedido(m, s.chave);
    while (rows.next()) {
        if (!anyRow) {
            anyRow = true;
            doc.info = step.infoLabel + rows.column("NUMERO_INVOICE").asText();
            step.header(document, rows);
        }
        if (run.Incomplete(rows, step.mandatory, identify, s.chave, doc.info)) {
            // Left out and logged; the shipment is in error and the step fails once the
            // complete rows have gone.
            leftOut = true;
            MarkShipment(m, s, "E");
            continue;
        }
        soap::Message& item = document.add(step.itemElement, step.itemType());
        run.Map(item, rows, step.itemFields);
        step.item(item, rows);
    }
    rows.close();
    if (!anyRow) {
        // No container product: nothing to send. Said in the log, so that a shipment the
        // chain takes again on every call does not go unnoticed.
        LogNothingFound(m, res.idApi, identify, s, step.nothingFound);
        return false;
    }

    m.Auth();
    const soap::Service service = step.service(false, res.address, m.callers().*step.caller, m.SoapSettings());
    std::vector<soap::Message> entries;
    entries.push_back(std::move(document));
    const bool accepted = run.SendBatch(service, "processaInterface", entries, {doc}, identify);
    if (!accepted) MarkShipment(m, s, "E");
    return accepted && !leftOut;
}

}  // namespace vel::flows
