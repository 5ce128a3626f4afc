// Payment-terms export: the ERP's export payment forms, with their instalments, systems and
// translation, to Veltrano as payment terms, in one send per run.
#include "contracts/factories.h"
#include "contracts/prc_cond_pagto_ws.h"
#include "core/rest_methods.h"
#include "core/tsm_veltrano.h"

namespace vel::core {

std::string TSMVeltrano::sqlPag() {
    return "SELECT\n"
           "SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PGTO,\n"
           "'2'                                       COD_SISTEMA,\n"
           "SUBSTR(EXP.DESCRICAO, 1, 150)             DESCRICAO,\n"
           "EXP.ID_FORMA_PAGAMENTO_EXPORTACAO         ID_EXP,\n"
           "DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 100, '005', '003') COD_MOD_TRANSACAO\n"
           "FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP\n"
           "WHERE :CARGA_INICIAL = 'S'\n"
           "OR ((EXP.DATA_ALTERACAO > ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'CONDICAO_PAGAMENTO'))\n"
           "OR (EXP.DATA_CRIACAO > ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'CONDICAO_PAGAMENTO')))";
}

std::string TSMVeltrano::sqlPagDia() {
    return "SELECT X.* FROM (\n"
           "SELECT EXP.PERCENTUAL_ADIANTAMENTO,\n"
           "SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20)                       COD_COND_PGTO,\n"
           "'2'                                                             COD_SISTEMA,\n"
           "'1'                                                             COD_PARCELA,\n"
           "DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 0, PC.QUANTIDADE_DIAS, 0)   QTDE_DIAS_PAGTO,\n"
           "SUBSTR(EXP.PERCENTUAL_ADIANTAMENTO, 1, 10)                      PERCENT_DIA_PAGTO,\n"
           "DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 100, '4', 0, '1', '4')      ID_DATA_REFERENCIA,\n"
           "'N'                                                             IC_DIAS_CORRIDOS_PAGTO,\n"
           "''                                                              DIA_ESPECIFICO,\n"
           "DECODE(EXP.PERCENTUAL_ADIANTAMENTO, 100, '1', 0, '3', '1')      ID_TIPO_PARCELA,\n"
           "EXP.ID_FORMA_PAGAMENTO_EXPORTACAO                               ID_FORMA_PAGAMENTO\n"
           "FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP,\n"
           "ARVEN_VEN.PARCELA_CONDICAO PC\n"
           "WHERE PC.SEQUENCIAL_CONDICAO_PAGAMENTO  = EXP.SEQUENCIAL_CONDICAO_PAGAMENTO\n"
           "UNION ALL\n"
           "SELECT EXP.PERCENTUAL_ADIANTAMENTO,\n"
           "SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20)           COD_COND_PGTO,\n"
           "'2'                                                 COD_SISTEMA,\n"
           "'2'                                                 COD_PARCELA,\n"
           "PC.QUANTIDADE_DIAS                                  QTDE_DIAS_PAGTO,\n"
           "SUBSTR(100-EXP.PERCENTUAL_ADIANTAMENTO, 1, 10)      PERCENT_DIA_PAGTO,\n"
           "'1'                                                 ID_DATA_REFERENCIA,\n"
           "'N'                                                 IC_DIAS_CORRIDOS_PAGTO,\n"
           "''                                                  DIA_ESPECIFICO,\n"
           "'3'                                                 ID_TIPO_PARCELA,\n"
           "EXP.ID_FORMA_PAGAMENTO_EXPORTACAO                   ID_FORMA_PAGAMENTO\n"
           "FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP,\n"
           "ARVEN_VEN.PARCELA_CONDICAO PC\n"
           "WHERE PC.SEQUENCIAL_CONDICAO_PAGAMENTO  = EXP.SEQUENCIAL_CONDICAO_PAGAMENTO\n"
           "AND EXP.PERCENTUAL_ADIANTAMENTO < 100\n"
           "AND EXP.PERCENTUAL_ADIANTAMENTO > 0)  X\n"
           "WHERE X.ID_FORMA_PAGAMENTO = :ID_EXP\n"
           "ORDER BY X.COD_COND_PGTO, X.COD_PARCELA";
}

std::string TSMVeltrano::sqlPagSys() {
    return "SELECT\n"
           "SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PGTO,\n"
           "'2'                                       COD_SISTEMA,\n"
           "'2'                                       COD_SISTEMA_INTERESSE\n"
           "FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP\n"
           "WHERE EXP.ID_FORMA_PAGAMENTO_EXPORTACAO = :ID_EXP\n"
           "UNION ALL\n"
           "SELECT\n"
           "SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PGTO,\n"
           "'2'                                       COD_SISTEMA,\n"
           "'11'                                       COD_SISTEMA_INTERESSE\n"
           "FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP\n"
           "WHERE EXP.ID_FORMA_PAGAMENTO_EXPORTACAO = :ID_EXP";
}

std::string TSMVeltrano::sqlPagIdioma() {
    return "SELECT\n"
           "SUBSTR(EXP.CODIGO_FORMA_PAGAMENTO, 1, 20)  COD_COND_PAGTO,\n"
           "'2'                                        COD_SISTEMA,\n"
           "(SELECT I.CODIGO_INTEGRACAO_KOVA\n"
           "FROM ARVEN_PCP.IDIOMA I\n"
           "WHERE I.ID_IDIOMA = 1)                    COD_IDIOMA,\n"
           "SUBSTR(EXP.DESCRICAO, 1, 150)              TRADUCAO_COND_PAGTO\n"
           "FROM ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EXP\n"
           "WHERE EXP.ID_FORMA_PAGAMENTO_EXPORTACAO = :ID_EXP";
}

TRetornoFila TSMVeltrano::CondPagXML(const std::string& AInitial) {
    TRetornoFila ret;
    ret.Tipo_Retorno = 1;
    const RegistryResource res = ResolveOutbound("CONDICAO_PAGAMENTO");
    if (!res.ok) return ret;
    const std::vector<std::string> mandatory = {"COD_COND_PAGTO", "COD_SISTEMA", "COD_IDIOMA", "COD_PARCELA",
                                                "QTDE_DIAS_PAGTO", "PERCENT_DIA_PAGTO", "IC_DIAS_CORRIDOS_PAGTO",
                                                "COD_SISTEMA_INTERESSE"};
    const std::string identify = "WSDL - Condição de Pagamento";
    const db::DateTime runStart = ServerNow();

    Q_Pag.close();
    Q_Pag.bind("CARGA_INICIAL", db::Value::text(AInitial));
    auto& formas = Q_Pag.statement();
    formas.execute();

    // Runs one detail query for the current payment form; rows with a null mandatory column
    // are passed over without a log row.
    auto details = [&](Query& q, const db::Value& idExp, auto&& addRow) {
        q.close();
        q.bind("ID_EXP", idExp);
        auto& st = q.statement();
        st.execute();
        while (st.next()) {
            std::string ignored;
            if (MandatoryFieldsCheck(mandatory, st, res.idRecurso, "", 0, 0, ignored, "")) continue;
            addRow(st);
        }
        st.close();
    };

    std::vector<soap::Message> entries;
    double lastKey = 0;
    std::string lastInfo;
    while (formas.next()) {
        const db::Value idExp = formas.column("ID_EXP");
        const double key = idExp.isNull() ? 0 : idExp.asNumber();
        const std::string codCondPgto = formas.column("COD_COND_PGTO").asText();
        const std::string info = "Cód. Condição Pagamento: " + codCondPgto;
        std::string campoOb;
        if (MandatoryFieldsCheck(mandatory, formas, res.idRecurso, "", key, 0, campoOb, info)) {
            Log(SequenceLog(), res.idApi, LocalTimeStamp(), identify, key, kFalhaExecucao, campoOb, "", "", 0, 0, "", info);
            continue;
        }
        soap::Message c(contracts::prcCondPagto());
        c.set("piDescCondPagto", formas.column("DESCRICAO").asText());
        c.set("piCodCondPagto", codCondPgto);
        details(Q_PagDia, idExp, [&](db::Statement& d) {
            soap::Message& m = c.add("PPrcCondPagtoDia", contracts::prcCondPagtoDia());
            m.set("piCodSistema", res.codSistema);
            m.set("piQtdeDiasPagto", d.column("QTDE_DIAS_PAGTO").asText());
            m.set("piCodTipoParcela", d.column("ID_TIPO_PARCELA").asText());
            m.set("piCodParcela", d.column("COD_PARCELA").asText());
            m.set("piCodDataReferencia", d.column("ID_DATA_REFERENCIA").asText());
            m.set("piPercentDiaPagto", d.column("PERCENT_DIA_PAGTO").asText());
            m.set("piIcDiasCorridosPagto", d.column("IC_DIAS_CORRIDOS_PAGTO").asText());
            m.set("piCodCondPagto", d.column("COD_COND_PGTO").asText());
        });
        details(Q_PagSys, idExp, [&](db::Statement& d) {
            soap::Message& m = c.add("PPrcCondPagtoSistema", contracts::prcCondPagtoSistema());
            m.set("piCodSistema", res.codSistema);
            m.set("piCodSistemaInteresse", d.column("COD_SISTEMA_INTERESSE").asText());
            m.set("piCodCondPagto", d.column("COD_COND_PGTO").asText());
        });
        c.set("piCodSistema", res.codSistema);
        c.set("piCodModTransacao", formas.column("COD_MOD_TRANSACAO").asText());
        details(Q_PagIdioma, idExp, [&](db::Statement& d) {
            soap::Message& m = c.add("PPrcCondPagtoIdioma", contracts::prcCondPagtoIdioma());
            m.set("piCodSistema", res.codSistema);
            m.set("piTraducaoCondPagto", d.column("TRADUCAO_COND_PAGTO").asText());
            m.set("piCodIdioma", d.column("COD_IDIOMA").asText());
            m.set("piCodCondPagto", d.column("COD_COND_PAGTO").asText());
        });
        entries.push_back(std::move(c));
        lastKey = key;
        lastInfo = info;
    }
    formas.close();
    if (entries.empty()) return ret;  // nothing to send: failure text, pointer unchanged

    Auth();
    const soap::Service service = contracts::GetPrcCondPagtoWSImpl(false, res.address, HttpRIO, SoapSettings());
    ret.Documento = lastInfo;
    if (SendAndLog(service, entries, res.idApi, identify, lastKey, lastInfo, &ret.Mensagem_Retorno)) {
        MovePointerToRunStart(res.idApi, runStart);
        ret.Tipo_Retorno = 0;
    }
    return ret;
}

std::string TSMVeltrano::updateCondPag(const std::string& AInitial, double) {
    return std::string(CondPagXML(AInitial).Tipo_Retorno == 0 ? kTextoSucesso : kTextoFalha);
}

}  // namespace vel::core
