// Payment-terms export: the ERP's export payment forms, with their instalments, systems and
// translation, to Veltrano as payment terms, in one send per run.
#include "contracts/factories.h"
#include "contracts/prc_cond_pagto_ws.h"
#include "flows/method_table.h"
#include "flows/outbound/outbound_run.h"

namespace vel::flows {

namespace {

constexpr core::SqlText kFormas{R"sql(SELECT
SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PGTO,
'2'                                       COD_SISTEMA,
SUBSTR(EXP.DESCRICAO, 1, 150)             DESCRICAO,
EXP.ID_FORMA_PAGAMENTO_EXPORTACAO         ID_EXP,
DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 100, '005', '003') COD_MOD_TRANSACAO
FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP
WHERE :CARGA_INICIAL = 'S'
OR ((EXP.DATA_ALTERACAO > ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'CONDICAO_PAGAMENTO'))
OR (EXP.DATA_CRIACAO > ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'CONDICAO_PAGAMENTO'))))sql"};

constexpr core::SqlText kParcelas{R"sql(SELECT X.* FROM (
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

constexpr core::SqlText kSistemas{R"sql(SELECT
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

constexpr core::SqlText kIdiomas{R"sql(SELECT
SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20)  COD_COND_PAGTO,
'2'                                        COD_SISTEMA,
(SELECT I.CODIGO_INTEGRACAO_KOVA
FROM ARVEN_PCP.IDIOMA I
WHERE I.ID_IDIOMA = 1)                    COD_IDIOMA,
SUBSTR(EXP.DESCRICAO, 1, 150)              TRADUCAO_COND_PAGTO
FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP
WHERE EXP.ID_FORMA_PAGAMENTO_EXPORTACAO = :ID_EXP)sql"};

const std::vector<std::string> kMandatory = {"COD_COND_PAGTO", "COD_SISTEMA", "COD_IDIOMA", "COD_PARCELA",
                                             "QTDE_DIAS_PAGTO", "PERCENT_DIA_PAGTO", "IC_DIAS_CORRIDOS_PAGTO",
                                             "COD_SISTEMA_INTERESSE"};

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

}  // namespace

TRetornoFila CondPagXML(TSMVeltrano& m, const CallArgs& args) {
    TRetornoFila ret;
    ret.Tipo_Retorno = 1;
    OutboundRun run(m, "CONDICAO_PAGAMENTO");
    if (!run.ok()) return ret;
    const Resource& res = run.resource();
    const std::string identify = "WSDL - Condição de Pagamento";

    db::Statement& formas = m.Prepared(kFormas);
    formas.bind("CARGA_INICIAL", db::Value::text(args.text("AInitial")));
    formas.execute();

    // Adds one child per row of a detail query of the current payment form; rows with a null
    // mandatory column are passed over without a log row.
    auto details = [&](const core::SqlText& sql, const db::Value& idExp, soap::Message& parent, const char* element,
                       const soap::MessageType& type, std::span<const Field> fields) {
        db::Statement& st = m.Prepared(sql);
        st.bind("ID_EXP", idExp);
        st.execute();
        while (st.next()) {
            std::string ignored;
            if (m.MandatoryFieldsCheck(kMandatory, st, res.idRecurso, "", 0, 0, ignored, "")) continue;
            MapFields(parent.add(element, type), st, fields, res.codSistema);
        }
        st.close();
    };

    std::vector<soap::Message> entries;
    BatchDocument last;
    while (formas.next()) {
        const db::Value idExp = formas.column("ID_EXP");
        const double key = idExp.isNull() ? 0 : idExp.asNumber();
        const std::string codCondPgto = formas.column("COD_COND_PGTO").asText();
        const std::string info = "Cód. Condição Pagamento: " + codCondPgto;
        if (run.Incomplete(formas, kMandatory, identify, key, info)) continue;
        soap::Message c(contracts::prcCondPagto());
        c.set("piDescCondPagto", formas.column("DESCRICAO").asText());
        c.set("piCodCondPagto", codCondPgto);
        details(kParcelas, idExp, c, "PPrcCondPagtoDia", contracts::prcCondPagtoDia(), kParcelaFields);
        details(kSistemas, idExp, c, "PPrcCondPagtoSistema", contracts::prcCondPagtoSistema(), kSistemaFields);
        c.set("piCodSistema", res.codSistema);
        c.set("piCodModTransacao", formas.column("COD_MOD_TRANSACAO").asText());
        details(kIdiomas, idExp, c, "PPrcCondPagtoIdioma", contracts::prcCondPagtoIdioma(), kIdiomaFields);
        entries.push_back(std::move(c));
        last = UnqueuedDocument(key, info);
    }
    formas.close();
    if (entries.empty()) return ret;  // nothing to send: failure text, pointer unchanged

    m.Auth();
    const soap::Service service = contracts::GetPrcCondPagtoWSImpl(false, res.address, m.HttpRIO, m.SoapSettings());
    ret.Documento = last.info;
    if (run.SendBatch(service, "processaInterfaceAsync", entries, {last}, identify, &ret.Mensagem_Retorno)) {
        run.MovePointerToRunStart();
        ret.Tipo_Retorno = 0;
    }
    return ret;
}

}  // namespace vel::flows
