// Partner export: ERP entities with a foreign-trade partner function to Veltrano's partner
// register, attached to the head-office organisation, in one send per run.
#include "contracts/factories.h"
#include "contracts/prc_parceiro_ws.h"
#include "core/rest_methods.h"
#include "core/tsm_veltrano.h"

namespace vel::core {

std::string TSMVeltrano::sqlEmpresaMatriz() {
    return "SELECT\n"
           "EMP.CODIGO_EMPRESA,\n"
           "EMP.REFERENCIA_KOVA,\n"
           "EMP.ID_ORGANIZACAO_KOVA\n"
           "FROM ARVEN_FIS.EMPRESA EMP\n"
           "WHERE EMP.REFERENCIA_KOVA IS NOT NULL\n"
           "AND EMP.CODIGO_EMPRESA = :EMPRESA_MATRIZ\n"
           "ORDER BY EMP.CODIGO_EMPRESA ASC";
}

std::string TSMVeltrano::sqlParceiros() {
    return "SELECT DISTINCT\n"
           "SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20)                              COD_PARCEIRO,\n"
           "''                                                              COD_URF,\n"
           "(SELECT P.SIGLA FROM ARVEN_FIS.PAIS P WHERE P.ID_PAIS = ENT.ID_PAIS) COD_PAIS,\n"
           "SUBSTR(NVL(ENT.FANTASIA, ENT.NOME), 1, 120)                     NOME_FANTASIA,\n"
           "''                                                              COD_HOLDING,\n"
           "SUBSTR(ENT.NOME, 1, 120)                                        RAZAO_SOCIAL,\n"
           "SUBSTR(DECODE(ENT.TIPO_ENTIDADE, 'J', ENT.CPF_CNPJ, ''), 1, 18) CNPJ,\n"
           "SUBSTR(DECODE(ENT.TIPO_ENTIDADE, 'J', ENT.RG_INSCRICAO), 1, 30) INSCRICAO_ESTADUAL,\n"
           "UPPER(SUBSTR(ENT.CIDADE, 1, 35))                                CIDADE,\n"
           "''                                                              COMPLEMENTO,\n"
           "ENT.UF                                                          ESTADO,\n"
           "ENT.CEP                                                         CEP,\n"
           "''                                                              OBS,\n"
           "UPPER(SUBSTR(ENT.E_MAIL, 1, 50))                                EMAIL,\n"
           "UPPER(SUBSTR(ENT.ENDERECO, 1, 200))                             LOGRADOURO,\n"
           "SUBSTR(ENT.NUMERO, 1, 6)                                        NUMERO,\n"
           "''                                                              TELEFAX,\n"
           "''                                                              COD_VINCULACAO,\n"
           "UPPER(SUBSTR(ENT.BAIRRO, 1, 25))                                BAIRRO_PARC,\n"
           "SUBSTR(ENT.CAIXA_POSTAL, 1, 20)                                 CAIXA_POSTAL_PARC,\n"
           "SUBSTR(ENT.FONE, 1, 40)                                         TEL_PARC,\n"
           "''                                                              COD_PARCEIRO_EMPRESA,\n"
           "''                                                              AFILIADO,\n"
           "SUBSTR(DECODE(ENT.TIPO_ENTIDADE, 'F', ENT.CPF_CNPJ, ''), 1, 14) CPF,\n"
           "''                                                              FLEX_FIELD1,\n"
           "(SELECT CI.CODIGO_MUNICIPIO_IBGE\n"
           "FROM ARVEN_FIN.CEP C,\n"
           "ARVEN_FIN.CIDADE CI,\n"
           "ARVEN_VEN.ENTIDADE E\n"
           "WHERE C.CEP = E.CEP\n"
           "AND CI.CODIGO = C.CODIGO_CIDADE\n"
           "AND E.ID_ENTIDADE = ENT.ID_ENTIDADE)             CODIGO_MUNICIPIO_IBGE,\n"
           "ENT.ID_ENTIDADE                                     ID_ENTIDADE\n"
           "FROM ARVEN_VEN.ENTIDADE ENT,\n"
           "ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL\n"
           "WHERE ENT.ID_ENTIDADE    = RL.ID_ENTIDADE\n"
           "AND   ((ENT.DATA_ALTERACAO > NVL(ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'PARCEIROS'), "
           "TRUNC(SYSDATE)) AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL)\n"
           "OR (RL.DATA_INTEGRACAO_KOVA >= NVL(ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'PARCEIROS'), "
           "RL.DATA_INTEGRACAO_KOVA)))\n"
           "AND   ENT.CIDADE IS NOT NULL\n"
           "AND   RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL";
}

std::string TSMVeltrano::sqlFuncao() {
    // The entity's own functions, then the functions an "EXEM" or "EXRP" function brings along.
    std::string sql =
        "SELECT\n"
        "SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20) COD_PARCEIRO,\n"
        "SUBSTR(UPPER(RL.FUNCAO_PARCEIRO_KOVA), 1, 20) FUNCAO,\n"
        "'S' ATIVO\n"
        "FROM ARVEN_VEN.ENTIDADE ENT,\n"
        "ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL\n"
        "WHERE ENT.ID_ENTIDADE = RL.ID_ENTIDADE\n"
        "AND ENT.ID_ENTIDADE = :ID_ENTIDADE\n"
        "AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL";
    const std::pair<const char*, const char*> implied[] = {
        {"EXCO", "EXEM"}, {"EXN1", "EXEM"}, {"EXPG", "EXEM"}, {"EXRM", "EXEM"}, {"EXAT", "EXRP"}};
    for (const auto& [funcao, origem] : implied) {
        sql += std::string("\nUNION ALL\n") +
               "SELECT\n"
               "SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20) COD_PARCEIRO,\n"
               "'" + funcao + "',\n"
               "'S' ATIVO\n"
               "FROM ARVEN_VEN.ENTIDADE ENT,\n"
               "ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL\n"
               "WHERE ENT.ID_ENTIDADE = RL.ID_ENTIDADE\n"
               "AND ENT.ID_ENTIDADE = :ID_ENTIDADE\n"
               "AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL\n"
               "AND SUBSTR(UPPER(RL.FUNCAO_PARCEIRO_KOVA), 1, 20) = '" + origem + "'";
    }
    return sql;
}

TRetornoFila TSMVeltrano::ParceirosXML(double /*AIdRecurso*/) {
    TRetornoFila ret;
    ret.Tipo_Retorno = 1;
    const std::vector<std::string> mandatory = {"COD_PARCEIRO", "COD_PAIS", "RAZAO_SOCIAL", "CIDADE", "LOGRADOURO",
                                                "COD_FUNCAO_PARCEIRO"};
    const RegistryResource res = ResolveOutbound("PARCEIROS");
    if (!res.ok) return ret;
    const db::DateTime runStart = ServerNow();

    Q_EmpresaMatriz.close();
    Q_EmpresaMatriz.bind("EMPRESA_MATRIZ", db::Value::number(1));
    std::string empresa, referencia;
    if (Q_EmpresaMatriz.open()) {
        empresa = Q_EmpresaMatriz.field("CODIGO_EMPRESA").asText();
        referencia = Q_EmpresaMatriz.field("REFERENCIA_KOVA").asText();
    }
    Q_EmpresaMatriz.close();
    const std::string identify = "WSDL - Parceiros (Empresa: " + empresa + ")";

    Q_Parceiros.close();
    auto& parceiros = Q_Parceiros.statement();
    parceiros.execute();
    std::vector<soap::Message> entries;
    double lastKey = 0;
    std::string lastInfo;
    while (parceiros.next()) {
        const std::string codParceiro = parceiros.column("COD_PARCEIRO").asText();
        const double key = LogKeyOf(parceiros.column("COD_PARCEIRO"));
        const std::string info = "Cód. Parceiro: " + codParceiro;
        std::string campoOb;
        if (MandatoryFieldsCheck(mandatory, parceiros, res.idRecurso, "", key, 0, campoOb, info)) {
            Log(SequenceLog(), res.idApi, LocalTimeStamp(), identify, key, kFalhaExecucao, campoOb, "", "", 0, 0, "", info);
            continue;
        }
        auto col = [&](const char* name) { return parceiros.column(name).asText(); };
        soap::Message p(contracts::prcParceiro());
        p.setEmpty("PNotificar");
        soap::Message& org = p.add("PPrcParceiroOrganizacao", contracts::prcParceiroOrganizacao());
        org.set("PCodOrganizacao", referencia);
        org.set("PCodParceiro", codParceiro);
        for (const char* e : {"PPreferencial", "icUtilizaRetorno", "PIntencaoFinanciamento"}) p.setEmpty(e);
        p.set("PRazaoSocial", col("RAZAO_SOCIAL"));
        p.setEmpty("PEmiteNotafiscal");
        p.set("PCidade", col("CIDADE"));
        p.setEmpty("PCanalBancario");
        p.set("PNomeFantasia", col("NOME_FANTASIA"));
        p.set("PBairroParc", col("BAIRRO_PARC"));
        p.set("PCnpj", col("CNPJ"));
        p.set("PInscricaoEstadual", col("INSCRICAO_ESTADUAL"));
        p.setEmpty("PCodVinculacaoSisbacen");
        p.set("PCodVinculacao", col("COD_VINCULACAO"));
        for (const char* e : {"PIdRegiao", "PNumRegOrgaoImportador"}) p.setEmpty(e);
        p.set("PCaixaPostalParc", col("CAIXA_POSTAL_PARC"));
        p.setEmpty("PTelefax");
        p.set("PEstado", col("ESTADO"));
        p.set("PNumero", col("NUMERO"));
        p.set("PCpf", col("CPF"));
        p.setEmpty("PCaminhoLogo");
        p.set("PEmail", col("EMAIL"));
        for (const char* e : {"PNumReferenciaCorporativo", "PClassificacaoImportador"}) p.setEmpty(e);
        p.set("PCep", col("CEP"));
        for (const char* e : {"PNaturezaJuridica", "PClassificacaoImportador"}) p.setEmpty(e);
        p.set("PObs", col("OBS"));
        for (const char* e : {"PClassificacaoImportador", "PDunsNumber", "PCodParceiroEmpresa", "PCodParceiroEmpresa1"})
            p.setEmpty(e);
        p.set("PCodPais", col("COD_PAIS"));
        p.setEmpty("PPlantCode");
        p.set("PFlexField1", col("FLEX_FIELD1"));
        p.setEmpty("PPorteEmpresa");
        p.set("PLogradouro", col("LOGRADOURO"));
        for (const char* e : {"PClassificacao", "PCodHolding", "PAfiliado", "PNotificarImportador", "PCodUrf"})
            p.setEmpty(e);
        p.set("PCodParceiro", codParceiro);
        p.set("PComplemento", col("COMPLEMENTO"));
        p.set("PTelParc", col("TEL_PARC"));

        Q_Funcao.close();
        Q_Funcao.bind("ID_ENTIDADE", parceiros.column("ID_ENTIDADE"));
        auto& funcoes = Q_Funcao.statement();
        funcoes.execute();
        while (funcoes.next()) {
            std::string ignored;
            if (MandatoryFieldsCheck(mandatory, funcoes, res.idRecurso, "", key, 0, ignored, info)) continue;
            soap::Message& f = p.add("PPrcFuncaoParceiro", contracts::prcFuncaoParceiro());
            f.setEmpty("PFlexField3");
            f.set("PCodParceiro", funcoes.column("COD_PARCEIRO").asText());
            f.set("PCodFuncaoParceiro", funcoes.column("FUNCAO").asText());
            f.set("PAtivo", funcoes.column("ATIVO").asText());
            f.setEmpty("PFlexField2");
            f.setEmpty("PFlexField1");
            p.setEmpty("PCodCidadeIbge");
            p.setEmpty("PNif");
        }
        funcoes.close();
        entries.push_back(std::move(p));
        lastKey = key;
        lastInfo = info;
    }
    parceiros.close();
    if (entries.empty()) return ret;  // nothing to send: failure text, pointer unchanged

    Auth();
    const soap::Service service = contracts::GetPrcParceiroWSImpl(false, res.address, HttpRIO, SoapSettings());
    if (SendAndLog(service, entries, res.idApi, identify, lastKey, lastInfo)) {
        MovePointerToRunStart(res.idApi, runStart);
        ret.Tipo_Retorno = 0;
    }
    return ret;
}

std::string TSMVeltrano::updateParceiros(double AIdRecurso) {
    return std::string(ParceirosXML(AIdRecurso).Tipo_Retorno == 0 ? kTextoSucesso : kTextoFalha);
}

}  // namespace vel::core
