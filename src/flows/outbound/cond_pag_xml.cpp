// Payment-terms export: the ERP's export payment forms, with their instalments, systems and
// translation, to Veltrano as payment terms, in one send per run.
#include "contracts/factories.h"
#include "contracts/prc_cond_pagto_ws.h"
#include "flows/method_table.h"
#include "flows/outbound/batch_flow.h"

namespace vel::flows {

namespace {

// Reads the export payment forms. With CARGA_INICIAL 'S' (the AInitial argument) every form is
// read; otherwise only those created or altered after the 'MORVAN VELTRANO' / 'CONDICAO_PAGAMENTO'
// change pointer. COD_MOD_TRANSACAO is '005' for a form with 100% advance and '003' for any other.
const core::SqlText kFormas{R"sql(SELECT
SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PGTO,
'2'                                       COD_SISTEMA,
SUBSTR(EXP.DESCRICAO, 1, 150)             DESCRICAO,
EXP.ID_FORMA_PAGAMENTO_EXPORTACAO         ID_EXP,
DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 100, '005', '003') COD_MOD_TRANSACAO
FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP
WHERE :CARGA_INICIAL = 'S'
OR ((EXP.DATA_ALTERACAO > ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'CONDICAO_PAGAMENTO'))
OR (EXP.DATA_CRIACAO > ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'CONDICAO_PAGAMENTO'))))sql"};

// Instalments of one form, keyed by :ID_EXP. The first branch gives instalment '1' for every form.
// The second gives instalment '2' only when the advance is strictly between 0 and 100. Example: an
// advance of 30 gives '1' with 30% at 0 days (reference '4', type '1') and '2' with 70% at the
// condition's days (reference '1', type '3'). An advance of 100 gives only '1', with 100% at 0
// days.
const core::SqlText kParcelas{R"sql(SELECT X.* FROM (
SELECT EXP.PERCENTUAL_ADIANTAMENTO,
SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20)                       COD_COND_PGTO,
'2'                                                             COD_SISTEMA,
'1'                                                             COD_PARCELA,
DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 0, PC.QUANTIDADE_DIAS, 0)   QTDE_DIAS_PAGTO,
SUBSTR(EXP.PERCENTUAL_ADIANTAMENTO, 1, 10)                      PERCENT_DIA_PAGTO,
DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 100, '4', 0, '1', '4')      ID_DATA_REFERENCIA,
'N'                                                             IC_DIAS_CORRIDOS_PAGTO,
''                                                              DIA_ESPECIFICO,
DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 100, '1', 0, '3', '1')      ID_TIPO_PARCELA,
EXP.ID_FORMA_PAGAMENTO_EXPORTACAO                               ID_FORMA_PAGAMENTO
FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP,
ARVEN_VEN.PARCELA_CONDICAO PC
WHERE PC.SEQUENCIAL_CONDICAO_PAGAMENTO  = EXP.SEQUENCIAL_CONDICAO_PAGAMENTO
UNION ALL
SELECT EXP.PERCENTUAL_ADIANTAMENTO,
SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20)           COD_COND_PGTO,
'2'                                                 COD_SISTEMA,
'2'                                                 COD_PARCELA,
PC.QUANTIDADE_DIAS                                  QTDE_DIAS_PAGTO,
SUBSTR(100-EXP.PERCENTUAL_ADIANTAMENTO, 1, 10)      PERCENT_DIA_PAGTO,
'1'                                                 ID_DATA_REFERENCIA,
'N'                                                 IC_DIAS_CORRIDOS_PAGTO,
''                                                  DIA_ESPECIFICO,
'3'                                                 ID_TIPO_PARCELA,
EXP.ID_FORMA_PAGAMENTO_EXPORTACAO                   ID_FORMA_PAGAMENTO
FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP,
ARVEN_VEN.PARCELA_CONDICAO PC
WHERE PC.SEQUENCIAL_CONDICAO_PAGAMENTO  = EXP.SEQUENCIAL_CONDICAO_PAGAMENTO
AND EXP.PERCENTUAL_ADIANTAMENTO < 100
AND EXP.PERCENTUAL_ADIANTAMENTO > 0)  X
WHERE X.ID_FORMA_PAGAMENTO = :ID_EXP
ORDER BY X.COD_COND_PGTO, X.COD_PARCELA)sql"};

// Two system rows per form, with COD_SISTEMA_INTERESSE '2' and '11'.
const core::SqlText kSistemas{R"sql(SELECT
SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PGTO,
'2'                                       COD_SISTEMA,
'2'                                       COD_SISTEMA_INTERESSE
FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP
WHERE EXP.ID_FORMA_PAGAMENTO_EXPORTACAO = :ID_EXP
UNION ALL
SELECT
SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PGTO,
'2'                                       COD_SISTEMA,
'11'                                       COD_SISTEMA_INTERESSE
FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP
WHERE EXP.ID_FORMA_PAGAMENTO_EXPORTACAO = :ID_EXP)sql"};

// One translation row: the form's description under the CODIGO_INTEGRACAO_KOVA of the language
// with ID_IDIOMA 1.
const core::SqlText kIdiomas{R"sql(SELECT
SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20)  COD_COND_PAGTO,
'2'                                        COD_SISTEMA,
(SELECT I.CODIGO_INTEGRACAO_KOVA
FROM ARVEN_PCP.IDIOMA I
WHERE I.ID_IDIOMA = 1)                    COD_IDIOMA,
SUBSTR(EXP.DESCRICAO, 1, 150)              TRADUCAO_COND_PAGTO
FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP
WHERE EXP.ID_FORMA_PAGAMENTO_EXPORTACAO = :ID_EXP)sql"};

// Checked on the detail rows of every statement in AddDetails, and given to the flow as its
// row-level mandatory list.
const std::vector<std::string> kMandatory = {"COD_COND_PAGTO", "COD_SISTEMA", "COD_IDIOMA", "COD_PARCELA",
                                             "QTDE_DIAS_PAGTO", "PERCENT_DIA_PAGTO", "IC_DIAS_CORRIDOS_PAGTO",
                                             "COD_SISTEMA_INTERESSE"};

// Each col entry maps a SOAP element to a column of its statement. The codSistema entry takes the
// system code that AddDetails passes to MapFields, the resource's codSistema.
constexpr Field kParcelaFields[] = {
    codSistema("piCodSistema"),
    col("piQtdeDiasPagto", "QTDE_DIAS_PAGTO"),
    col("piCodTipoParcela", "ID_TIPO_PARCELA"),
    col("piCodParcela", "COD_PARCELA"),
    col("piCodDataReferencia", "ID_DATA_REFERENCIA"),
    col("piPercentDiaPagto", "PERCENT_DIA_PAGTO"),
    col("piIcDiasCorridosPagto", "IC_DIAS_CORRIDOS_PAGTO"),
    col("piCodCondPagto", "COD_COND_PGTO"),
};
constexpr Field kSistemaFields[] = {
    codSistema("piCodSistema"),
    col("piCodSistemaInteresse", "COD_SISTEMA_INTERESSE"),
    col("piCodCondPagto", "COD_COND_PGTO"),
};
constexpr Field kIdiomaFields[] = {
    codSistema("piCodSistema"),
    col("piTraducaoCondPagto", "TRADUCAO_COND_PAGTO"),
    col("piCodIdioma", "COD_IDIOMA"),
    col("piCodCondPagto", "COD_COND_PAGTO"),
};

// Adds one child per row of a detail statement of the payment form; a row with a null
// mandatory column is left out, without a row of its own.
void AddDetails(BatchRow& r, const core::SqlText& sql, soap::Message& parent, const char* element,
                const soap::MessageType& type, std::span<const Field> fields) {
    // m.Prepared hands back a prepared statement, so it is closed after the loop before the next
    // AddDetails call prepares its own.
    db::Statement& st = r.m.Prepared(sql);
    // Every detail statement filters on :ID_EXP, taken from the form row the hook is building.
    st.bind("ID_EXP", r.row.column("ID_EXP"));
    st.execute();
    while (st.next()) {
        // Unlike BatchRow::LeftOut, this does not set r.incomplete, so a skipped detail row does
        // not change the run's answer.
        if (!r.m.MandatoryFieldsCheck(kMandatory, st).empty()) continue;
        MapFields(parent.add(element, type), st, fields, r.run.resource().codSistema);
    }
    st.close();
}

// A payment form with its instalments, systems and translation.
soap::Message BuildCondPagto(BatchRow& r) {
    // Scalar fields and detail children are filled in the order shown: description and code, then
    // instalments and systems, then system and transaction mode, then the translation.
    soap::Message c(contracts::prcCondPagto());
    c.set("piDescCondPagto", r.row.column("DESCRICAO").asText());
    c.set("piCodCondPagto", r.row.column("COD_COND_PGTO").asText());
    AddDetails(r, kParcelas, c, "PPrcCondPagtoDia", contracts::prcCondPagtoDia(), kParcelaFields);
    AddDetails(r, kSistemas, c, "PPrcCondPagtoSistema", contracts::prcCondPagtoSistema(), kSistemaFields);
    c.set("piCodSistema", r.run.resource().codSistema);
    c.set("piCodModTransacao", r.row.column("COD_MOD_TRANSACAO").asText());
    AddDetails(r, kIdiomas, c, "PPrcCondPagtoIdioma", contracts::prcCondPagtoIdioma(), kIdiomaFields);
    return c;
}

// Whole scope: all changed forms go in one batch with no company parameters. The only bound
// parameter is CARGA_INICIAL, taken from AInitial. With no resendRows the flow takes no resend.
// ID_EXP is read as a Code key, and the pointer moves under the default EveryBatchAccepted rule.
const BatchFlow kFlow{
    .scope = BatchFlow::Scope::Whole,
    .identify = "WSDL - Condição de Pagamento",
    .rows = kFormas,
    .params = {{BatchFlow::Param::Argument, "CARGA_INICIAL", "AInitial"}},
    .mandatory = kMandatory,
    .keyColumn = "ID_EXP",
    .infoLabel = "Cód. Condição Pagamento: ",
    .infoColumn = "COD_COND_PGTO",
    .service = contracts::GetPrcCondPagtoWSImpl,
    .build = BuildCondPagto,
    .answerNamesFailure = true,
};

}  // namespace

// All payment forms go in one batch; the pointer moves when it is accepted.
const MethodRow& CondPagMethod() {
    // The method's batch member points RunBatchFlow at kFlow. Its parameters are kInitial and
    // kIdRecurso, and it logs under the CONDICAO_PAGAMENTO resource.
    static const MethodRow row{.name = "updateCondPag", .params = {kInitial, kIdRecurso}, .resource = "CONDICAO_PAGAMENTO",
                               .batch = &kFlow};
    return row;
}

}  // namespace vel::flows
