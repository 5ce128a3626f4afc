// Product export: the ERP's export products, with their descriptions per language, to
// Veltrano's product register, once per organisation (company) known to Veltrano.
#include "contracts/factories.h"
#include "contracts/prc_produto_ws.h"
#include "flows/method_table.h"
#include "flows/outbound/batch_flow.h"

namespace vel::flows {

namespace {

// Takes only products whose line is flagged for export and that have a fiscal classification and a
// conservation type; the joins are inner, so a product lacking any of these is left out. With
// :CARGA_INICIAL = 'S', DATA_ALTERACAO is compared with itself, so every product with a change
// date is sent. Any other value keeps products changed at or after the PRODUTO pointer. NCM loses
// its dots: '0201.30.00' becomes '02013000'.
const core::SqlText kProdutos{R"sql(SELECT
SUBSTR(P.CODIGO_PRODUTO, 1, 100)                PART_NUMBER,
SUBSTR(:REF_KOVA, 1, 100)                       COD_ORGANIZACAO,
SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4)           UNIDADE_ESTOQUE,
SUBSTR(REPLACE(CF.CODIGO_NCM, '.', ''), 1, 8)   NCM,
SUBSTR(P.PESO_BRUTO, 1, 47)                     PESO_BRUTO,
SUBSTR(P.PESO_LIQUIDO, 1, 47)                   PESO_LIQUIDO,
SUBSTR(UPPER(P.DESCRICAO), 1, 250)              DESCRICAO_RESUMIDA,
SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4)           COD_UNIDADE_QTDE,
'P'                             TIPO_PRODUTO,
'N'                             PROCEDENCIA,
TO_CHAR(NVL(P.DATA_CRIACAO, TRUNC(SYSDATE)), 'YYYYMMDD') DATA_INICIO,
'N'                             FLAG_EMBALAGEM,
P.SEQUENCIAL_PRODUTO,
T.DESCRICAO TIPO_CONSERVACAO
FROM
ARVEN_VEN.PRODUTO P,
ARVEN_VEN.LINHA L,
ARVEN_VEN.TIPO_CONSERVACAO T,
ARVEN_FIS.CLASSIFICACAO_FISCAL CF
WHERE P.ID_CLASSIFICACAO_FISCAL = CF.ID_CLASSIFICACAO_FISCAL
AND   L.SEQUENCIAL_LINHA        = P.SEQUENCIAL_LINHA
AND   T.ID_TIPO_CONSERVACAO     = P.ID_TIPO_CONSERVACAO
AND   P.DATA_ALTERACAO          >= DECODE(:CARGA_INICIAL, 'S', P.DATA_ALTERACAO, ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'PRODUTO'))
AND   L.PRODUTO_EXPORTACAO      = 1)sql"};

// Only descriptions whose language has an integration code come back, so a product with none is
// sent without description elements. A null text becomes 'S/D'.
const core::SqlText kDescricoes{R"sql(SELECT
SUBSTR(P.CODIGO_PRODUTO, 1, 100)                     DESC_PART_NUMBER,
SUBSTR(:REF_KOVA, 1, 100)                            DESC_REF_KOVA,
NVL(I.CODIGO_INTEGRACAO_KOVA, '0')   DESC_COD_INT_KOVA,
SUBSTR(NVL(UPPER(PCP.DESCRICAO), 'S/D'), 1, 250)     DESC_RESUMIDA,
SUBSTR(NVL(UPPER(PCP.DESCRICAO_MINISTERIO), 'S/D'), 1, 4000)    DESC_DETALHADA,
SUBSTR(NVL(UPPER(PCP.DESCRICAO), 'S/D'), 1, 250)     DESC_VENDA
FROM ARVEN_VEN.PRODUTO P,
ARVEN_VEN.PRODUTO_PCP PCP,
ARVEN_PCP.IDIOMA I
WHERE P.SEQUENCIAL_PRODUTO = PCP.SEQUENCIAL_PRODUTO (+)
AND   PCP.ID_IDIOMA        = I.ID_IDIOMA (+)
AND   I.CODIGO_INTEGRACAO_KOVA IS NOT NULL
AND   P.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO)sql"};

// prcDescricaoProduto <- description row.
constexpr Field kDescricaoFields[] = {
    col("PCodOrganizacao", "DESC_REF_KOVA"),       col("PDescricaoDetalhada", "DESC_DETALHADA"),
    col("PCodIdioma", "DESC_COD_INT_KOVA"),        col("PDescricaoResumida", "DESC_RESUMIDA"),
    col("PDescricaoVenda", "DESC_VENDA"),          col("PPartNumber", "DESC_PART_NUMBER"),
};

// prcProduto <- product row (after its descriptions).
constexpr Field kProdutoFields[] = {
    col("PProcedencia", "PROCEDENCIA"),
    col("PUnidadeEstoque", "UNIDADE_ESTOQUE"),
    col("PPesoBruto", "PESO_BRUTO"),
    col("PCodUnidadeVenda", "COD_UNIDADE_QTDE"),
    col("PDescricaoResumida", "DESCRICAO_RESUMIDA"),
    col("PCodUnidadeQtde", "COD_UNIDADE_QTDE"),
    col("PNcm", "NCM"),
    col("PTipoProduto", "TIPO_PRODUTO"),
    col("PDataInicio", "DATA_INICIO"),
    col("PDescricaoDetalhada", "DESCRICAO_RESUMIDA"),
    col("PPesoLiquido", "PESO_LIQUIDO"),
    col("PCodOrganizacao", "COD_ORGANIZACAO"),
    col("PUnidadePeso", "UNIDADE_ESTOQUE"),
    col("pSLocField1", "TIPO_CONSERVACAO"),
};

// A product with its descriptions per language; the organisation is the batch's company.
soap::Message BuildProduto(BatchRow& r) {
    // Part number and organisation are set first, the descriptions are added next, and the
    // remaining product fields follow, in the order the contract comment gives.
    soap::Message p(contracts::prcProduto());
    p.set("PPartNumber", r.row.column("PART_NUMBER").asText());
    p.set("PCodOrganizacao", r.row.column("COD_ORGANIZACAO").asText());
    db::Statement& descricoes = r.m.Prepared(kDescricoes);
    // Bound as text to the same company reference that the batch binds as :REF_KOVA, so each
    // description carries the organisation of its product.
    descricoes.bind("REF_KOVA", db::Value::text(r.company.reference));
    descricoes.bind("SEQUENCIAL_PRODUTO", r.row.column("SEQUENCIAL_PRODUTO"));
    descricoes.execute();
    // Adds one PPrcDescricaoProduto child per language row, in the order the query returns them.
    while (descricoes.next())
        MapFields(p.add("PPrcDescricaoProduto", contracts::prcDescricaoProduto()), descricoes, kDescricaoFields);
    // Closed before the next product rebinds and re-executes the shared statement.
    descricoes.close();
    MapFields(p, r.row, kProdutoFields);
    return p;
}

// EachCompany runs kProdutos once per company. REF_KOVA takes that company's reference, and
// CARGA_INICIAL takes the method argument named "AInitial". Log info is "Cód.
// Produto[PART_NUMBER]: " followed by the product's part number.
const BatchFlow kFlow{
    .scope = BatchFlow::Scope::EachCompany,
    .identify = "WSDL - Produtos",
    .rows = kProdutos,
    .params = {{BatchFlow::Param::CompanyReference, "REF_KOVA", nullptr},
               {BatchFlow::Param::Argument, "CARGA_INICIAL", "AInitial"}},
    .mandatory = {"PART_NUMBER", "COD_ORGANIZACAO", "UNIDADE_ESTOQUE", "NCM", "PESO_BRUTO", "PESO_LIQUIDO",
                  "DESCRICAO_RESUMIDA", "COD_UNIDADE_QTDE", "TIPO_PRODUTO", "PROCEDENCIA", "DATA_INICIO",
                  "FLAG_EMBALAGEM", "EMB_TP_EMB", "EMB_NCM", "EMB_DESC_TP_EMB"},
    .keyColumn = "PART_NUMBER",
    .infoLabel = "Cód. Produto[PART_NUMBER]: ",
    .infoColumn = "PART_NUMBER",
    .service = contracts::GetPrcProdutoWSImpl,
    .build = BuildProduto,
    .leftOutUnderSendId = true,
};

}  // namespace

// Each company's products go in a batch of their own; the pointer moves once per run.
const MethodRow& ProdutoMethod() {
    // kInitial comes first in the parameter list; its value reaches the query as :CARGA_INICIAL
    // through the "AInitial" argument of kFlow.
    static const MethodRow row{.name = "updateProduto", .params = {kInitial, kIdRecurso}, .resource = "PRODUTO",
                               .batch = &kFlow};
    return row;
}

}  // namespace vel::flows
