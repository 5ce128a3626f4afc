// Product export: the ERP's export products, with their descriptions per language, to
// Veltrano's product register, once per organisation (company) known to Veltrano.
#include "contracts/factories.h"
#include "contracts/prc_produto_ws.h"
#include "core/rest_methods.h"
#include "core/tsm_veltrano.h"

namespace vel::core {

std::string TSMVeltrano::sqlProduto() {
    return "SELECT\n"
           "SUBSTR(P.CODIGO_PRODUTO, 1, 100)                PART_NUMBER,\n"
           "SUBSTR(:REF_KOVA, 1, 100)                       COD_ORGANIZACAO,\n"
           "SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4)           UNIDADE_ESTOQUE,\n"
           "SUBSTR(REPLACE(CF.CODIGO_NCM, '.', ''), 1, 8)   NCM,\n"
           "SUBSTR(P.PESO_BRUTO, 1, 47)                     PESO_BRUTO,\n"
           "SUBSTR(P.PESO_LIQUIDO, 1, 47)                   PESO_LIQUIDO,\n"
           "SUBSTR(UPPER(P.DESCRICAO), 1, 250)              DESCRICAO_RESUMIDA,\n"
           "SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4)           COD_UNIDADE_QTDE,\n"
           "'P'                             TIPO_PRODUTO,\n"
           "'N'                             PROCEDENCIA,\n"
           "TO_CHAR(NVL(P.DATA_CRIACAO, TRUNC(SYSDATE)), 'YYYYMMDD') DATA_INICIO,\n"
           "'N'                             FLAG_EMBALAGEM,\n"
           "P.SEQUENCIAL_PRODUTO,\n"
           "T.DESCRICAO TIPO_CONSERVACAO\n"
           "FROM\n"
           "ARVEN_VEN.PRODUTO P,\n"
           "ARVEN_VEN.LINHA L,\n"
           "ARVEN_VEN.TIPO_CONSERVACAO T,\n"
           "ARVEN_FIS.CLASSIFICACAO_FISCAL CF\n"
           "WHERE P.ID_CLASSIFICACAO_FISCAL = CF.ID_CLASSIFICACAO_FISCAL\n"
           "AND   L.SEQUENCIAL_LINHA        = P.SEQUENCIAL_LINHA\n"
           "AND   T.ID_TIPO_CONSERVACAO     = P.ID_TIPO_CONSERVACAO\n"
           "AND   P.DATA_ALTERACAO          >= DECODE(:CARGA_INICIAL, 'S', P.DATA_ALTERACAO, "
           "ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'PRODUTO'))\n"
           "AND   L.PRODUTO_EXPORTACAO      = 1";
}

std::string TSMVeltrano::sqlProdutoDescricao() {
    return "SELECT\n"
           "SUBSTR(P.CODIGO_PRODUTO, 1, 100)                     DESC_PART_NUMBER,\n"
           "SUBSTR(:REF_KOVA, 1, 100)                            DESC_REF_KOVA,\n"
           "NVL(I.CODIGO_INTEGRACAO_KOVA, '0')   DESC_COD_INT_KOVA,\n"
           "SUBSTR(NVL(UPPER(PCP.DESCRICAO), 'S/D'), 1, 250)     DESC_RESUMIDA,\n"
           "SUBSTR(NVL(UPPER(PCP.DESCRICAO_MINISTERIO), 'S/D'), 1, 4000)    DESC_DETALHADA,\n"
           "SUBSTR(NVL(UPPER(PCP.DESCRICAO), 'S/D'), 1, 250)     DESC_VENDA\n"
           "FROM ARVEN_VEN.PRODUTO P,\n"
           "ARVEN_VEN.PRODUTO_PCP PCP,\n"
           "ARVEN_PCP.IDIOMA I\n"
           "WHERE P.SEQUENCIAL_PRODUTO = PCP.SEQUENCIAL_PRODUTO (+)\n"
           "AND   PCP.ID_IDIOMA        = I.ID_IDIOMA (+)\n"
           "AND   I.CODIGO_INTEGRACAO_KOVA IS NOT NULL\n"
           "AND   P.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO";
}

TRetornoFila TSMVeltrano::ProdutoXML(const std::string& AInitial) {
    TRetornoFila ret;
    ret.Tipo_Retorno = 1;
    const RegistryResource res = ResolveOutbound("PRODUTO");
    if (!res.ok) return ret;
    const std::vector<std::string> mandatory = {"PART_NUMBER", "COD_ORGANIZACAO", "UNIDADE_ESTOQUE", "NCM",
                                                "PESO_BRUTO", "PESO_LIQUIDO", "DESCRICAO_RESUMIDA", "COD_UNIDADE_QTDE",
                                                "TIPO_PRODUTO", "PROCEDENCIA", "DATA_INICIO", "FLAG_EMBALAGEM",
                                                "EMB_TP_EMB", "EMB_NCM", "EMB_DESC_TP_EMB"};
    // The pointer a successful run stores is the server time taken before any row is read
    // (one second earlier), so a product changed while this run is sending goes out next time.
    const db::DateTime runStart = ServerNow();
    bool anyAccepted = false, anyFailed = false;

    // The companies are read first, so no cursor stays open on the ERP while sending.
    std::vector<std::pair<std::string, std::string>> companies;  // code, Veltrano reference
    Q_Empresa.close();
    auto& empresas = Q_Empresa.statement();
    empresas.execute();
    while (empresas.next())
        companies.emplace_back(empresas.column("CODIGO_EMPRESA").asText(), empresas.column("REFERENCIA_KOVA").asText());
    empresas.close();

    for (const auto& [empresa, referencia] : companies) {
        const std::string identify = "WSDL - Produtos (Empresa: " + empresa + ")";
        Q_Produto.close();
        Q_Produto.bind("REF_KOVA", db::Value::text(referencia));
        Q_Produto.bind("CARGA_INICIAL", db::Value::text(AInitial));
        auto& produtos = Q_Produto.statement();
        produtos.execute();

        std::vector<soap::Message> entries;
        double lastKey = 0;
        std::string lastInfo;
        while (produtos.next()) {
            const std::string partNumber = produtos.column("PART_NUMBER").asText();
            const double key = LogKeyOf(produtos.column("PART_NUMBER"));
            const std::string info = "Cód. Produto[PART_NUMBER]: " + partNumber;
            std::string campoOb;
            if (MandatoryFieldsCheck(mandatory, produtos, res.idRecurso, "", key, 0, campoOb, info)) {
                Log(SequenceLog(), res.idRecurso, LocalTimeStamp(), identify, key, kFalhaExecucao, campoOb, "", "", 0, 0,
                    "", info);
                continue;
            }
            const std::string org = produtos.column("COD_ORGANIZACAO").asText();
            soap::Message p(contracts::prcProduto());
            p.set("PPartNumber", partNumber);
            p.set("PCodOrganizacao", org);
            Q_ProdutoDescricao.close();
            Q_ProdutoDescricao.bind("SEQUENCIAL_PRODUTO", produtos.column("SEQUENCIAL_PRODUTO"));
            auto& descricoes = Q_ProdutoDescricao.statement();
            descricoes.execute();
            while (descricoes.next()) {
                soap::Message& d = p.add("PPrcDescricaoProduto", contracts::prcDescricaoProduto());
                d.set("PCodOrganizacao", org);
                d.set("PDescricaoDetalhada", descricoes.column("DESC_DETALHADA").asText());
                d.set("PCodIdioma", descricoes.column("DESC_COD_INT_KOVA").asText());
                d.set("PDescricaoResumida", descricoes.column("DESC_RESUMIDA").asText());
                d.set("PDescricaoVenda", descricoes.column("DESC_VENDA").asText());
                d.set("PPartNumber", partNumber);
            }
            descricoes.close();
            p.set("PProcedencia", produtos.column("PROCEDENCIA").asText());
            p.set("PUnidadeEstoque", produtos.column("UNIDADE_ESTOQUE").asText());
            p.set("PPesoBruto", produtos.column("PESO_BRUTO").asText());
            p.set("PCodUnidadeVenda", produtos.column("COD_UNIDADE_QTDE").asText());
            p.set("PDescricaoResumida", produtos.column("DESCRICAO_RESUMIDA").asText());
            p.set("PCodUnidadeQtde", produtos.column("COD_UNIDADE_QTDE").asText());
            p.set("PNcm", produtos.column("NCM").asText());
            p.set("PTipoProduto", produtos.column("TIPO_PRODUTO").asText());
            p.set("PDataInicio", produtos.column("DATA_INICIO").asText());
            p.set("PDescricaoDetalhada", produtos.column("DESCRICAO_RESUMIDA").asText());
            p.set("PPesoLiquido", produtos.column("PESO_LIQUIDO").asText());
            p.set("PCodOrganizacao", org);
            p.set("PUnidadePeso", produtos.column("UNIDADE_ESTOQUE").asText());
            p.set("pSLocField1", produtos.column("TIPO_CONSERVACAO").asText());
            entries.push_back(std::move(p));
            lastKey = key;
            lastInfo = info;
        }
        produtos.close();
        if (entries.empty()) continue;  // nothing to send for this company

        Auth();
        const soap::Service service = contracts::GetPrcProdutoWSImpl(false, res.address, HttpRIO, SoapSettings());
        if (SendAndLog(service, entries, res.idApi, identify, lastKey, lastInfo)) anyAccepted = true;
        else anyFailed = true;
    }

    // The pointer moves once per run, and only when every company's send was accepted.
    if (anyAccepted && !anyFailed) {
        MovePointerToRunStart(res.idApi, runStart);
        ret.Tipo_Retorno = 0;
    }
    return ret;
}

std::string TSMVeltrano::updateProduto(const std::string& AInitial, double) {
    return std::string(ProdutoXML(AInitial).Tipo_Retorno == 0 ? kTextoSucesso : kTextoFalha);
}

}  // namespace vel::core
