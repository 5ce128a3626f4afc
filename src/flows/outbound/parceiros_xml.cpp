// Partner export: ERP entities with a foreign-trade partner function to Veltrano's partner
// register, attached to the head-office organisation, in one send per run.
#include "contracts/factories.h"
#include "contracts/prc_parceiro_ws.h"
#include "flows/method_table.h"
#include "flows/outbound/batch_flow.h"

namespace vel::flows {

namespace {

// Selects one partner row per ERP entity that has a non-null partner function and a city. An
// entity qualifies when it changed after the PARCEIROS pointer, or after the start of today when
// the pointer is null. It also qualifies when its relationship's integration date is at or after
// that pointer; with a null pointer, any non-null integration date compares with itself and
// passes. DISTINCT returns no relationship column, so an entity with three functions yields one
// row, not three. CNPJ and state registration are filled only for type 'J', CPF only for type 'F'.
const core::SqlText kParceiros{R"sql(SELECT DISTINCT
SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20)                              COD_PARCEIRO,
''                                                              COD_URF,
(SELECT P.SIGLA FROM ARVEN_FIS.PAIS P WHERE P.ID_PAIS = ENT.ID_PAIS) COD_PAIS,
SUBSTR(NVL(ENT.FANTASIA, ENT.NOME), 1, 120)                     NOME_FANTASIA,
''                                                              COD_HOLDING,
SUBSTR(ENT.NOME, 1, 120)                                        RAZAO_SOCIAL,
SUBSTR(DECODE(ENT.TIPO_ENTIDADE, 'J', ENT.CPF_CNPJ, ''), 1, 18) CNPJ,
SUBSTR(DECODE(ENT.TIPO_ENTIDADE, 'J', ENT.RG_INSCRICAO), 1, 30) INSCRICAO_ESTADUAL,
UPPER(SUBSTR(ENT.CIDADE, 1, 35))                                CIDADE,
''                                                              COMPLEMENTO,
ENT.UF                                                          ESTADO,
ENT.CEP                                                         CEP,
''                                                              OBS,
UPPER(SUBSTR(ENT.E_MAIL, 1, 50))                                EMAIL,
UPPER(SUBSTR(ENT.ENDERECO, 1, 200))                             LOGRADOURO,
SUBSTR(ENT.NUMERO, 1, 6)                                        NUMERO,
''                                                              TELEFAX,
''                                                              COD_VINCULACAO,
UPPER(SUBSTR(ENT.BAIRRO, 1, 25))                                BAIRRO_PARC,
SUBSTR(ENT.CAIXA_POSTAL, 1, 20)                                 CAIXA_POSTAL_PARC,
SUBSTR(ENT.FONE, 1, 40)                                         TEL_PARC,
''                                                              COD_PARCEIRO_EMPRESA,
''                                                              AFILIADO,
SUBSTR(DECODE(ENT.TIPO_ENTIDADE, 'F', ENT.CPF_CNPJ, ''), 1, 14) CPF,
''                                                              FLEX_FIELD1,
(SELECT CI.CODIGO_MUNICIPIO_IBGE
FROM ARVEN_FIN.CEP C,
ARVEN_FIN.CIDADE CI,
ARVEN_VEN.ENTIDADE E
WHERE C.CEP = E.CEP
AND CI.CODIGO = C.CODIGO_CIDADE
AND E.ID_ENTIDADE = ENT.ID_ENTIDADE)             CODIGO_MUNICIPIO_IBGE,
ENT.ID_ENTIDADE                                     ID_ENTIDADE
FROM ARVEN_VEN.ENTIDADE ENT,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL
WHERE ENT.ID_ENTIDADE    = RL.ID_ENTIDADE
AND   ((ENT.DATA_ALTERACAO > NVL(ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'PARCEIROS'), TRUNC(SYSDATE)) AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL)
OR (RL.DATA_INTEGRACAO_KOVA >= NVL(ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'PARCEIROS'), RL.DATA_INTEGRACAO_KOVA)))
AND   ENT.CIDADE IS NOT NULL
AND   RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL)sql"};

// The entity's own functions, then the functions an "EXEM" or "EXRP" function brings along.
const core::SqlText kFuncoes{R"sql(SELECT
SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20) COD_PARCEIRO,
SUBSTR(UPPER(RL.FUNCAO_PARCEIRO_KOVA), 1, 20) FUNCAO,
'S' ATIVO
FROM ARVEN_VEN.ENTIDADE ENT,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL
WHERE ENT.ID_ENTIDADE = RL.ID_ENTIDADE
AND ENT.ID_ENTIDADE = :ID_ENTIDADE
AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL
UNION ALL
SELECT
SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20) COD_PARCEIRO,
'EXCO',
'S' ATIVO
FROM ARVEN_VEN.ENTIDADE ENT,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL
WHERE ENT.ID_ENTIDADE = RL.ID_ENTIDADE
AND ENT.ID_ENTIDADE = :ID_ENTIDADE
AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL
AND SUBSTR(UPPER(RL.FUNCAO_PARCEIRO_KOVA), 1, 20) = 'EXEM'
UNION ALL
SELECT
SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20) COD_PARCEIRO,
'EXN1',
'S' ATIVO
FROM ARVEN_VEN.ENTIDADE ENT,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL
WHERE ENT.ID_ENTIDADE = RL.ID_ENTIDADE
AND ENT.ID_ENTIDADE = :ID_ENTIDADE
AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL
AND SUBSTR(UPPER(RL.FUNCAO_PARCEIRO_KOVA), 1, 20) = 'EXEM'
UNION ALL
SELECT
SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20) COD_PARCEIRO,
'EXPG',
'S' ATIVO
FROM ARVEN_VEN.ENTIDADE ENT,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL
WHERE ENT.ID_ENTIDADE = RL.ID_ENTIDADE
AND ENT.ID_ENTIDADE = :ID_ENTIDADE
AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL
AND SUBSTR(UPPER(RL.FUNCAO_PARCEIRO_KOVA), 1, 20) = 'EXEM'
UNION ALL
SELECT
SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20) COD_PARCEIRO,
'EXRM',
'S' ATIVO
FROM ARVEN_VEN.ENTIDADE ENT,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL
WHERE ENT.ID_ENTIDADE = RL.ID_ENTIDADE
AND ENT.ID_ENTIDADE = :ID_ENTIDADE
AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL
AND SUBSTR(UPPER(RL.FUNCAO_PARCEIRO_KOVA), 1, 20) = 'EXEM'
UNION ALL
SELECT
SUBSTR(ENT.CODIGO_ENTIDADE, 1, 20) COD_PARCEIRO,
'EXAT',
'S' ATIVO
FROM ARVEN_VEN.ENTIDADE ENT,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE RL
WHERE ENT.ID_ENTIDADE = RL.ID_ENTIDADE
AND ENT.ID_ENTIDADE = :ID_ENTIDADE
AND RL.FUNCAO_PARCEIRO_KOVA IS NOT NULL
AND SUBSTR(UPPER(RL.FUNCAO_PARCEIRO_KOVA), 1, 20) = 'EXRP')sql"};

// The same list checks the batch's partner rows (through kFlow) and each function row in
// BuildParceiro, so a name added here applies to both checks.
const std::vector<std::string> kMandatory = {"COD_PARCEIRO", "COD_PAIS", "RAZAO_SOCIAL", "CIDADE", "LOGRADOURO",
                                             "COD_FUNCAO_PARCEIRO"};

// prcParceiro <- partner row; the nil entries are sent as nil elements.
constexpr Field kParceiroFields[] = {
    nil("PNotificar"),
    nil("PPreferencial"), nil("icUtilizaRetorno"), nil("PIntencaoFinanciamento"),
    col("PRazaoSocial", "RAZAO_SOCIAL"),
    nil("PEmiteNotafiscal"),
    col("PCidade", "CIDADE"),
    nil("PCanalBancario"),
    col("PNomeFantasia", "NOME_FANTASIA"),
    col("PBairroParc", "BAIRRO_PARC"),
    col("PCnpj", "CNPJ"),
    col("PInscricaoEstadual", "INSCRICAO_ESTADUAL"),
    nil("PCodVinculacaoSisbacen"),
    col("PCodVinculacao", "COD_VINCULACAO"),
    nil("PIdRegiao"), nil("PNumRegOrgaoImportador"),
    col("PCaixaPostalParc", "CAIXA_POSTAL_PARC"),
    nil("PTelefax"),
    col("PEstado", "ESTADO"),
    col("PNumero", "NUMERO"),
    col("PCpf", "CPF"),
    nil("PCaminhoLogo"),
    col("PEmail", "EMAIL"),
    nil("PNumReferenciaCorporativo"), nil("PClassificacaoImportador"),
    col("PCep", "CEP"),
    nil("PNaturezaJuridica"),
    col("PObs", "OBS"),
    nil("PDunsNumber"), nil("PCodParceiroEmpresa"), nil("PCodParceiroEmpresa1"),
    col("PCodPais", "COD_PAIS"),
    nil("PPlantCode"),
    col("PFlexField1", "FLEX_FIELD1"),
    nil("PPorteEmpresa"),
    col("PLogradouro", "LOGRADOURO"),
    nil("PClassificacao"), nil("PCodHolding"), nil("PAfiliado"), nil("PNotificarImportador"), nil("PCodUrf"),
    col("PCodParceiro", "COD_PARCEIRO"),
    col("PComplemento", "COMPLEMENTO"),
    col("PTelParc", "TEL_PARC"),
};

// prcFuncaoParceiro <- function row.
constexpr Field kFuncaoFields[] = {
    nil("PFlexField3"),
    col("PCodParceiro", "COD_PARCEIRO"),
    col("PCodFuncaoParceiro", "FUNCAO"),
    col("PAtivo", "ATIVO"),
    nil("PFlexField2"),
    nil("PFlexField1"),
};

// A partner of the head office's organisation, with its functions; a function row with a null
// mandatory column is left out, without a row of its own.
soap::Message BuildParceiro(BatchRow& r) {
    // The partner message is assembled in this order: organisation link, partner fields, then one
    // child per accepted function row.
    soap::Message p(contracts::prcParceiro());
    // The organisation child ties the partner to the batch company, which for this flow's
    // HeadOffice scope is the head office.
    soap::Message& org = p.add("PPrcParceiroOrganizacao", contracts::prcParceiroOrganizacao());
    org.set("PCodOrganizacao", r.company.reference);
    org.set("PCodParceiro", r.row.column("COD_PARCEIRO").asText());
    // Fills the partner's own elements from the row; the nil() entries of kParceiroFields go out
    // as nil elements rather than being omitted.
    MapFields(p, r.row, kParceiroFields);

    // One prepared statement serves every partner of the batch: it is rebound and re-executed for
    // each row and closed again below.
    db::Statement& funcoes = r.m.Prepared(kFuncoes);
    // The one bind value feeds every branch of the UNION ALL, since each branch filters on
    // :ID_ENTIDADE.
    funcoes.bind("ID_ENTIDADE", r.row.column("ID_ENTIDADE"));
    funcoes.execute();
    // An entity whose own functions are EXEM and EXRP yields seven rows: EXEM and EXRP themselves,
    // then EXCO, EXN1, EXPG and EXRM from EXEM, then EXAT from EXRP. Each function is compared in
    // upper case and cut to 20 characters.
    while (funcoes.next()) {
        // A non-empty result names missing mandatory columns. The function row is skipped with
        // nothing logged for it, while the partner itself is still sent.
        if (!r.m.MandatoryFieldsCheck(kMandatory, funcoes).empty()) continue;
        // Each accepted function row becomes its own PPrcFuncaoParceiro child, with partner code,
        // function and the constant 'S' as active.
        MapFields(p.add("PPrcFuncaoParceiro", contracts::prcFuncaoParceiro()), funcoes, kFuncaoFields);
        // Both empty elements are set on the partner, not on the function child. A partner with no
        // accepted function row gets neither of them.
        p.setEmpty("PCodCidadeIbge");
        p.setEmpty("PNif");
    }
    // Closed once every function row is read, before the next partner row executes it again.
    funcoes.close();
    return p;
}

// With the HeadOffice scope and no params, the query binds nothing; it reads the PARCEIROS pointer
// itself. Each log row's info is "Cód. Parceiro: " followed by the partner's COD_PARCEIRO.
const BatchFlow kFlow{
    .scope = BatchFlow::Scope::HeadOffice,
    .identify = "WSDL - Parceiros",
    .rows = kParceiros,
    .mandatory = kMandatory,
    .keyColumn = "COD_PARCEIRO",
    .infoLabel = "Cód. Parceiro: ",
    .infoColumn = "COD_PARCEIRO",
    .service = contracts::GetPrcParceiroWSImpl,
    .build = BuildParceiro,
};

}  // namespace

// The partners go in one batch, for the head office; the pointer moves when it is accepted.
const MethodRow& ParceirosMethod() {
    // The static row is built on the first call, and every later call returns that same object.
    // The resource name PARCEIROS is also the pointer key that kParceiros reads.
    static const MethodRow row{.name = "updateParceiros", .params = {kIdRecurso}, .resource = "PARCEIROS",
                               .batch = &kFlow};
    return row;
}

}  // namespace vel::flows
