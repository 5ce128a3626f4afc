// Fiscal-note export: the export fiscal notes that the ERP queued in INTEGRACAO_KOVA, with
// their items and the container, seal, carrier, order and invoice data of their shipment, to
// Veltrano's fiscal-note service, one batch per company. Every queue row of a batch is marked
// "I" or "E" after the batch is judged.
#include "contracts/factories.h"
#include "contracts/prc_es_nota_fiscal_ws.h"
#include "flows/method_table.h"
#include "flows/outbound/outbound_run.h"

namespace vel::flows {

namespace {

// Pending notes of a company, one row per pending queue row of a note. The issuer is the
// entity of the note's own company, so two companies known to Veltrano each send their own.
const core::SqlText kNotas{R"sql(SELECT SUBSTR(N.NUMERO_DOCUMENTO, 1, 20)                NUM_NF,
SUBSTR(N.SERIE, 1, 20)                           SERIE_NF,
(SELECT E.CODIGO_ENTIDADE
FROM ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.ENTIDADE E,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE EM.CGC = E.CPF_CNPJ
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND EM.CODIGO_EMPRESA = N.CODIGO_EMPRESA
AND R.ID_TIPO_ENTIDADE = 1)                   ID_PARCEIRO_EMISSOR,
N.DATA_EMISSAO                                   DT_EMISSAO_NF,
(SELECT I.CFOP
FROM ARVEN_NFE.ITEM_NOTA I
WHERE I.ID_NOTA_FISCAL = N.ID_NOTA_FISCAL
AND ROWNUM = 1)                              CFOP,
SUBSTR(REPLACE(N.PESO_LIQUIDO, ',', '.'), 1, 47) PESO_LIQUIDO_TOTAL,
SUBSTR(REPLACE(N.PESO_BRUTO, ',', '.'), 1, 47)   PESO_BRUTO_TOTAL,
(SELECT P.CODIGO_UNIDADE_MEDIDA
FROM ARVEN_NFE.ITEM_NOTA I,
ARVEN_VEN.PRODUTO P
WHERE I.ID_NOTA_FISCAL = N.ID_NOTA_FISCAL
AND P.CODIGO_PRODUTO = I.CODIGO_PRODUTO
AND ROWNUM = 1)                              COD_UNIDADE_MEDIDA,
REPLACE(C.VALOR_TAXA_CAMBIO, ',', '.')           TAXA_MOEDA_CONVERSAO,
EN.CODIGO_ENTIDADE                               ID_PARCEIRO_REMETENTE,
(SELECT DECODE(I.CODIGO_MOEDA, 'BRL', 'REAL', I.CODIGO_MOEDA)
FROM ARVEN_FIN.INDICE I,
ARVEN_VEN.ORDEM_VENDA OV
WHERE I.CODIGO_INDICE = OV.CODIGO_MOEDA
AND OV.ID_ORDEM_VENDA = IV.ID_ORDEM_VENDA)   COD_MOEDA_ESTRANGEIRA,
(SELECT DECODE(I.CODIGO_MOEDA, 'BRL', 'REAL', I.CODIGO_MOEDA)
FROM ARVEN_NFE.NOTA_FISCAL NF,
ARVEN_MAT.NOTA_SAIDA S,
ARVEN_FIN.INDICE I
WHERE NF.ID_NOTA_FISCAL = S.ID_NOTA_FISCAL
AND I.CODIGO_INDICE = S.CODIGO_INDICE
AND NF.ID_NOTA_FISCAL = N.ID_NOTA_FISCAL)     COD_MOEDA_LOCAL,
REPLACE(N.VALOR_TOTAL, ',', '.')                 VALOR_TOTAL_ML,
E.REFERENCIA_KOVA                                ID_ORGANIZACAO,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
END                                              TIPO_TRANSACAO,
'2'                                              COD_SISTEMA,
N.CHAVE_ACESSO                                   CHAVE_NFE,
IV.NUMERO_INVOICE,
N.ID_NOTA_FISCAL,
KOVA.ID_INTEGRACAO_KOVA,
DECODE(R.HORARIO_LACRE,NULL,NULL,TO_CHAR(R.DATA_SAIDA, 'DD/MM/YYYY')||' '||TO_CHAR(R.HORARIO_LACRE, 'HH24:MI:ss')) HORARIO_LACRE,
R.NUMERO_LACRE,
R.NUMERO_LACRE_AGENCIA,
R.LACRE_NAVIO,
R.LACRE_INSPECAO,
C.NUMERO_CONTAINER,
SUBSTR(REPLACE((N.PESO_BRUTO-N.PESO_LIQUIDO), ',', '.'), 1, 47)   TARA,
IV.ID_ORDEM_VENDA,
T.RAZAO_SOCIAL TRANSPORTADORA
FROM ARVEN_VEN.INTEGRACAO_KOVA KOVA,
ARVEN_NFE.NOTA_FISCAL N,
ARVEN_FIS.EMPRESA E,
ARVEN_VEN.ENTIDADE EN,
ARVEN_MAT.NOTA_SAIDA S,
ARVEN_VEN.TRANSPORTADORA T,
ARVEN_VEN.ROMANEIO R,
ARVEN_VEN.PEDIDO PD,
ARVEN_VEN.CONTAINER C,
ARVEN_VEN.INVOICE IV
WHERE N.ID_NOTA_FISCAL = KOVA.CHAVE
AND T.SEQUENCIAL_TRANSPORTADORA (+) = S.SEQUENCIAL_TRANSPORTADORA
AND S.ID_NOTA_FISCAL = N.ID_NOTA_FISCAL
AND C.ID_CONTAINER   = PD.ID_CONTAINER
AND IV.ID_INVOICE    = C.ID_INVOICE
AND N.CODIGO_EMPRESA = E.CODIGO_EMPRESA
AND EN.ID_ENTIDADE   = N.ID_ENTIDADE_DEST
AND R.SEQUENCIAL_ROMANEIO = PD.SEQUENCIAL_ROMANEIO
AND PD.SEQUENCIAL_PEDIDO = S.SEQUENCIAL_PEDIDO
AND KOVA.TABELA      = 'NOTA_FISCAL'
AND KOVA.STATUS_INTEGRACAO = 'P'
AND N.CODIGO_EMPRESA = :CODIGO_EMPRESA
ORDER BY KOVA.DATA_TRANSACAO)sql"};

// Resend: the note keyed by a log row, when its queue row is in error.
const core::SqlText kNotasReenvio{R"sql(SELECT SUBSTR(N.NUMERO_DOCUMENTO, 1, 20)                NUM_NF,
SUBSTR(N.SERIE, 1, 20)                           SERIE_NF,
(SELECT E.CODIGO_ENTIDADE
FROM ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.ENTIDADE E,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE EM.CGC = E.CPF_CNPJ
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND EM.CODIGO_EMPRESA = N.CODIGO_EMPRESA
AND R.ID_TIPO_ENTIDADE = 1)                   ID_PARCEIRO_EMISSOR,
N.DATA_EMISSAO                                   DT_EMISSAO_NF,
(SELECT I.CFOP
FROM ARVEN_NFE.ITEM_NOTA I
WHERE I.ID_NOTA_FISCAL = N.ID_NOTA_FISCAL
AND ROWNUM = 1)                              CFOP,
SUBSTR(REPLACE(N.PESO_LIQUIDO, ',', '.'), 1, 47) PESO_LIQUIDO_TOTAL,
SUBSTR(REPLACE(N.PESO_BRUTO, ',', '.'), 1, 47)   PESO_BRUTO_TOTAL,
(SELECT P.CODIGO_UNIDADE_MEDIDA
FROM ARVEN_NFE.ITEM_NOTA I,
ARVEN_VEN.PRODUTO P
WHERE I.ID_NOTA_FISCAL = N.ID_NOTA_FISCAL
AND P.CODIGO_PRODUTO = I.CODIGO_PRODUTO
AND ROWNUM = 1)                              COD_UNIDADE_MEDIDA,
REPLACE(C.VALOR_TAXA_CAMBIO, ',', '.')           TAXA_MOEDA_CONVERSAO,
EN.CODIGO_ENTIDADE                               ID_PARCEIRO_REMETENTE,
(SELECT DECODE(I.CODIGO_MOEDA, 'BRL', 'REAL', I.CODIGO_MOEDA)
FROM ARVEN_FIN.INDICE I,
ARVEN_VEN.ORDEM_VENDA OV
WHERE I.CODIGO_INDICE = OV.CODIGO_MOEDA
AND OV.ID_ORDEM_VENDA = IV.ID_ORDEM_VENDA)   COD_MOEDA_ESTRANGEIRA,
(SELECT DECODE(I.CODIGO_MOEDA, 'BRL', 'REAL', I.CODIGO_MOEDA)
FROM ARVEN_NFE.NOTA_FISCAL NF,
ARVEN_MAT.NOTA_SAIDA S,
ARVEN_FIN.INDICE I
WHERE NF.ID_NOTA_FISCAL = S.ID_NOTA_FISCAL
AND I.CODIGO_INDICE = S.CODIGO_INDICE
AND NF.ID_NOTA_FISCAL = N.ID_NOTA_FISCAL)     COD_MOEDA_LOCAL,
REPLACE(N.VALOR_TOTAL, ',', '.')                 VALOR_TOTAL_ML,
E.REFERENCIA_KOVA                                ID_ORGANIZACAO,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
END                                              TIPO_TRANSACAO,
'2'                                              COD_SISTEMA,
N.CHAVE_ACESSO                                   CHAVE_NFE,
IV.NUMERO_INVOICE,
N.ID_NOTA_FISCAL,
KOVA.ID_INTEGRACAO_KOVA,
DECODE(R.HORARIO_LACRE,NULL,NULL,TO_CHAR(R.DATA_SAIDA, 'DD/MM/YYYY')||' '||TO_CHAR(R.HORARIO_LACRE, 'HH24:MI:ss')) HORARIO_LACRE,
R.NUMERO_LACRE,
R.NUMERO_LACRE_AGENCIA,
R.LACRE_NAVIO,
R.LACRE_INSPECAO,
C.NUMERO_CONTAINER,
SUBSTR(REPLACE((N.PESO_BRUTO-N.PESO_LIQUIDO), ',', '.'), 1, 47)   TARA,
IV.ID_ORDEM_VENDA,
T.RAZAO_SOCIAL TRANSPORTADORA
FROM ARVEN_VEN.INTEGRACAO_KOVA KOVA,
ARVEN_NFE.NOTA_FISCAL N,
ARVEN_FIS.EMPRESA E,
ARVEN_VEN.ENTIDADE EN,
ARVEN_MAT.NOTA_SAIDA S,
ARVEN_VEN.TRANSPORTADORA T,
ARVEN_VEN.ROMANEIO R,
ARVEN_VEN.PEDIDO PD,
ARVEN_VEN.CONTAINER C,
ARVEN_VEN.INVOICE IV
WHERE N.ID_NOTA_FISCAL = KOVA.CHAVE
AND T.SEQUENCIAL_TRANSPORTADORA (+) = S.SEQUENCIAL_TRANSPORTADORA
AND S.ID_NOTA_FISCAL = N.ID_NOTA_FISCAL
AND C.ID_CONTAINER   = PD.ID_CONTAINER
AND IV.ID_INVOICE    = C.ID_INVOICE
AND N.CODIGO_EMPRESA = E.CODIGO_EMPRESA
AND EN.ID_ENTIDADE   = N.ID_ENTIDADE_DEST
AND R.SEQUENCIAL_ROMANEIO = PD.SEQUENCIAL_ROMANEIO
AND PD.SEQUENCIAL_PEDIDO = S.SEQUENCIAL_PEDIDO
AND KOVA.TABELA      = 'NOTA_FISCAL'
AND KOVA.STATUS_INTEGRACAO = 'E'
AND N.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND N.ID_NOTA_FISCAL = :ID_TRANSACAO
ORDER BY KOVA.DATA_TRANSACAO)sql"};

// Items of one queue row of a note (the header's own ID_INTEGRACAO_KOVA, so a note queued
// twice carries each item once per header), with the container the note's header names (its
// shipment's PEDIDO.ID_CONTAINER): a shipment loaded in two containers still gives each item
// of the note once.
const core::SqlText kItens{R"sql(SELECT N.ID_NOTA_FISCAL,
N.NUMERO_DOCUMENTO                NUM_NF,
N.SERIE                           SERIE_NF,
N.CODIGO_EMPRESA,
(SELECT E.CODIGO_ENTIDADE
FROM ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.ENTIDADE E,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE EM.CGC = E.CPF_CNPJ
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND EM.CODIGO_EMPRESA = N.CODIGO_EMPRESA
AND R.ID_TIPO_ENTIDADE = 1)                ID_PARCEIRO_EMISSOR,
N.DATA_EMISSAO                                DT_EMISSAO_NF,
ROWNUM                                        SEQ_ITEM_NF,
I.CODIGO_PRODUTO                              ID_ZEL_PRODUTO,
I.DESCRICAO                                   DESCRICAO_PRODUTO,
REPLACE(I.QUANTIDADE_VOLUMES, ',','.')        QUANTIDADE,
REPLACE(I.QUANTIDADE, ',','.')                PESO_LIQUIDO_TOTAL_ITEM,
(SELECT REPLACE(IP.QUANTIDADE_PESO_BRUTO, ',','.') QUANTIDADE_PESO_BRUTO
FROM ARVEN_VEN.ITEM_PEDIDO IP
WHERE IP.SEQUENCIAL_PEDIDO  = C.SEQUENCIAL_PEDIDO
AND IP.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO) PESO_BRUTO_TOTAL_ITEM,
REPLACE(I.TOTAL_ITEM, ',','.')                VALOR_TOTAL_ITEM_ML,
IC.NUMERO_INVOICE                             NUM_INVOICE,
(SELECT CP.ITEM_PROCESSO_KOVA
FROM ARVEN_VEN.CONTAINER_PRODUTO CP
WHERE CP.ID_CONTAINER       = C.ID_CONTAINER
AND CP.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO)  SEQ_ITEM_INVOICE,
E.REFERENCIA_KOVA                                      ID_ORGANIZACAO,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
END                                                    TIPO_TRANSACAO,
IC.ID_ORDEM_VENDA NUM_ORDEM_VENDA,
C.NUMERO_CONTAINER NUM_CONTAINER,
C.DATA_ABATE DATA_ABATE_INICIAL,
C.DATA_ABATE_FINAL,
C.DATA_PRODUCAO DATA_PRODUCAO_INICIAL,
C.DATA_PRODUCAO_FINAL,
C.DATA_VALIDADE DATA_VALIDADE_INICIAL,
C.DATA_VALIDADE_FINAL,
P.SEQUENCIAL_PRODUTO SEQ_ITEM_ORDEM
FROM ARVEN_NFE.ITEM_NOTA I,
ARVEN_VEN.PRODUTO P,
ARVEN_VEN.INTEGRACAO_KOVA KOVA,
ARVEN_VEN.INVOICE IC,
ARVEN_VEN.CONTAINER C,
ARVEN_NFE.NOTA_FISCAL N,
ARVEN_FIS.EMPRESA E,
ARVEN_MAT.NOTA_SAIDA S,
ARVEN_VEN.PEDIDO PD
WHERE I.ID_NOTA_FISCAL = KOVA.CHAVE
AND P.CODIGO_PRODUTO = I.CODIGO_PRODUTO
AND N.ID_NOTA_FISCAL = I.ID_NOTA_FISCAL
AND N.CODIGO_EMPRESA = E.CODIGO_EMPRESA
AND C.ID_INVOICE     = IC.ID_INVOICE
AND C.SEQUENCIAL_PEDIDO = S.SEQUENCIAL_PEDIDO
AND PD.SEQUENCIAL_PEDIDO = S.SEQUENCIAL_PEDIDO
AND C.ID_CONTAINER   = PD.ID_CONTAINER
AND S.ID_NOTA_FISCAL(+) = N.ID_NOTA_FISCAL
AND KOVA.TABELA = 'NOTA_FISCAL'
AND KOVA.STATUS_INTEGRACAO = 'P'
AND KOVA.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND I.ID_NOTA_FISCAL = :ID_NOTA_FISCAL
ORDER BY I.ID_NOTA_FISCAL)sql"};

// Resend: the note's items whatever the status of its queue row.
const core::SqlText kItensReenvio{R"sql(SELECT N.ID_NOTA_FISCAL,
N.NUMERO_DOCUMENTO                NUM_NF,
N.SERIE                           SERIE_NF,
N.CODIGO_EMPRESA,
(SELECT E.CODIGO_ENTIDADE
FROM ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.ENTIDADE E,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE EM.CGC = E.CPF_CNPJ
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND EM.CODIGO_EMPRESA = N.CODIGO_EMPRESA
AND R.ID_TIPO_ENTIDADE = 1)                ID_PARCEIRO_EMISSOR,
N.DATA_EMISSAO                                DT_EMISSAO_NF,
ROWNUM                                        SEQ_ITEM_NF,
I.CODIGO_PRODUTO                              ID_ZEL_PRODUTO,
I.DESCRICAO                                   DESCRICAO_PRODUTO,
REPLACE(I.QUANTIDADE_VOLUMES, ',','.')        QUANTIDADE,
REPLACE(I.QUANTIDADE, ',','.')                PESO_LIQUIDO_TOTAL_ITEM,
(SELECT REPLACE(IP.QUANTIDADE_PESO_BRUTO, ',','.') QUANTIDADE_PESO_BRUTO
FROM ARVEN_VEN.ITEM_PEDIDO IP
WHERE IP.SEQUENCIAL_PEDIDO  = C.SEQUENCIAL_PEDIDO
AND IP.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO) PESO_BRUTO_TOTAL_ITEM,
REPLACE(I.TOTAL_ITEM, ',','.')                VALOR_TOTAL_ITEM_ML,
IC.NUMERO_INVOICE                             NUM_INVOICE,
(SELECT CP.ITEM_PROCESSO_KOVA
FROM ARVEN_VEN.CONTAINER_PRODUTO CP
WHERE CP.ID_CONTAINER       = C.ID_CONTAINER
AND CP.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO)  SEQ_ITEM_INVOICE,
E.REFERENCIA_KOVA                                      ID_ORGANIZACAO,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
END                                                    TIPO_TRANSACAO,
IC.ID_ORDEM_VENDA NUM_ORDEM_VENDA,
C.NUMERO_CONTAINER NUM_CONTAINER,
C.DATA_ABATE DATA_ABATE_INICIAL,
C.DATA_ABATE_FINAL,
C.DATA_PRODUCAO DATA_PRODUCAO_INICIAL,
C.DATA_PRODUCAO_FINAL,
C.DATA_VALIDADE DATA_VALIDADE_INICIAL,
C.DATA_VALIDADE_FINAL,
P.SEQUENCIAL_PRODUTO SEQ_ITEM_ORDEM
FROM ARVEN_NFE.ITEM_NOTA I,
ARVEN_VEN.PRODUTO P,
ARVEN_VEN.INTEGRACAO_KOVA KOVA,
ARVEN_VEN.INVOICE IC,
ARVEN_VEN.CONTAINER C,
ARVEN_NFE.NOTA_FISCAL N,
ARVEN_FIS.EMPRESA E,
ARVEN_MAT.NOTA_SAIDA S,
ARVEN_VEN.PEDIDO PD
WHERE I.ID_NOTA_FISCAL = KOVA.CHAVE
AND P.CODIGO_PRODUTO = I.CODIGO_PRODUTO
AND N.ID_NOTA_FISCAL = I.ID_NOTA_FISCAL
AND N.CODIGO_EMPRESA = E.CODIGO_EMPRESA
AND C.ID_INVOICE     = IC.ID_INVOICE
AND C.SEQUENCIAL_PEDIDO = S.SEQUENCIAL_PEDIDO
AND PD.SEQUENCIAL_PEDIDO = S.SEQUENCIAL_PEDIDO
AND C.ID_CONTAINER   = PD.ID_CONTAINER
AND S.ID_NOTA_FISCAL(+) = N.ID_NOTA_FISCAL
AND KOVA.TABELA = 'NOTA_FISCAL'
AND KOVA.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND I.ID_NOTA_FISCAL = :ID_NOTA_FISCAL
ORDER BY I.ID_NOTA_FISCAL)sql"};

// prcNotaFiscalHeader <- note row.
constexpr Field kHeaderFields[] = {
    col("piNumNf", "NUM_NF"),
    col("piSerieNf", "SERIE_NF"),
    col("piIdParceiroEmissor", "ID_PARCEIRO_EMISSOR"),
    col("piDtEmissaoNf", "DT_EMISSAO_NF"),
    col("piCfop", "CFOP"),
    col("piPesoLiquidoTotal", "PESO_LIQUIDO_TOTAL"),
    col("piPesoBrutoTotal", "PESO_BRUTO_TOTAL"),
    col("piCodUnidadeMedidaPeso", "COD_UNIDADE_MEDIDA"),
    col("piTaxaMoedaConversao", "TAXA_MOEDA_CONVERSAO"),
    col("piIdParceiroRemetente", "ID_PARCEIRO_REMETENTE"),
    col("piCodMoedaEstrangeira", "COD_MOEDA_ESTRANGEIRA"),
    col("piCodMoedaLocal", "COD_MOEDA_LOCAL"),
    col("piValorTotalMl", "VALOR_TOTAL_ML"),
    col("piIdOrganizacao", "ID_ORGANIZACAO"),
    col("piAtribFlexVcString1", "NUMERO_CONTAINER"),
    col("piAtribFlexVcString2", "NUMERO_LACRE"),
    col("piAtribFlexVcString3", "NUMERO_LACRE_AGENCIA"),
    col("piAtribFlexVcString4", "LACRE_NAVIO"),
    col("piAtribFlexVcString5", "LACRE_INSPECAO"),
    col("piAtribFlexVcString6", "HORARIO_LACRE"),
    col("piAtribFlexVcString7", "TARA"),
    col("piAtribFlexVcString8", "TRANSPORTADORA"),
    col("piAtribFlexVcString9", "ID_ORDEM_VENDA"),
    col("piAtribFlexVcString10", "NUMERO_INVOICE"),
    col("piTipoTransacao", "TIPO_TRANSACAO"),
    codSistema("piCodSistema"),
    col("piChaveAcesso", "CHAVE_NFE"),
};

// prcNotaFiscalItem <- item row.
constexpr Field kItemFields[] = {
    col("piNumNf", "NUM_NF"),
    col("piSerieNf", "SERIE_NF"),
    col("piIdParceiroEmissor", "ID_PARCEIRO_EMISSOR"),
    col("piDtEmissaoNf", "DT_EMISSAO_NF"),
    col("piSeqItemNf", "SEQ_ITEM_NF"),
    col("piIdZelProduto", "ID_ZEL_PRODUTO"),
    col("piDescricaoProduto", "DESCRICAO_PRODUTO"),
    col("piQuantidade", "PESO_LIQUIDO_TOTAL_ITEM"),  // the net weight, not the volumes
    col("piPesoLiquidoTotalItem", "PESO_LIQUIDO_TOTAL_ITEM"),
    col("piPesoBrutoTotalItem", "PESO_BRUTO_TOTAL_ITEM"),
    col("piValorTotalItemMl", "VALOR_TOTAL_ITEM_ML"),
    col("piNumProcesso", "NUM_INVOICE"),
    col("piAtribFlexVcString2", "NUM_INVOICE"),
    col("piSeqItemProc", "SEQ_ITEM_INVOICE"),
    col("piAtribFlexNumber1", "SEQ_ITEM_ORDEM"),
    col("piAtribFlexNumber2", "QUANTIDADE"),  // the number of volumes
    col("piAtribFlexNumber3", "SEQ_ITEM_ORDEM"),
    col("piAtribFlexNumber4", "SEQ_ITEM_INVOICE"),
    col("piNumOrdem", "NUM_ORDEM_VENDA"),
    col("piAtribFlexVcString1", "NUM_ORDEM_VENDA"),
    col("piSeqItemOrdem", "SEQ_ITEM_ORDEM"),
    col("piIdOrganizacao", "ID_ORGANIZACAO"),
    col("piTipoTransacao", "TIPO_TRANSACAO"),
    col("piAtribFlexDate1", "DATA_ABATE_INICIAL"),
    col("piAtribFlexDate2", "DATA_PRODUCAO_INICIAL"),
    col("piAtribFlexDate3", "DATA_VALIDADE_INICIAL"),
    col("piAtribFlexDate4", "DATA_ABATE_FINAL"),
    col("piAtribFlexDate5", "DATA_PRODUCAO_FINAL"),
    col("piAtribFlexDate6", "DATA_VALIDADE_FINAL"),
};

}  // namespace

// Sends each company's fiscal notes to the note service as one batch and reports the call's
// outcome. A normal run takes every pending queue row; a resend takes one note whose queue row is
// in error. The result is failure when the run cannot start, when the resend key cannot be found,
// or when any company's batch fails. A company with nothing to send adds nothing to the result.
// For example, company A has three notes and company B none: one batch of three headers goes, and
// B is skipped without a send or a log row.
TRetornoFila FaturamentoXML(TSMVeltrano& m, const CallArgs& args) {
    TRetornoFila ret;
    // Because it starts at success, a call that finds no notes for any company still returns 0
    // with an empty message and document.
    ret.Tipo_Retorno = 0;  // only ever set to failure below
    // The run supplies the resource, the company list, the column mapping, the batch send and the
    // pointer move. Its name must match the method row's resource.
    OutboundRun run(m, "FATURAMENTO");
    // A run that cannot start ends the call before any query, with no message of its own set here.
    if (!run.ok()) {
        ret.Tipo_Retorno = 1;
        return ret;
    }
    const Resource& res = run.resource();

    // The argument's text decides the mode. Empty means a normal run over the 'P' queue rows. Any
    // other text is the transaction of a failure row to resend.
    const std::string& idTransacao = args.text("AIdTransacao");
    const bool resend = !idTransacao.empty();
    double resendKey = 0;
    if (resend) {
        // The transaction text is turned into the note key that the resend queries compare with
        // N.ID_NOTA_FISCAL. When no key comes back, the call fails before any company is read, so
        // nothing is sent.
        const auto key = run.ResendKey(idTransacao, "WSDL - Faturamento");
        if (!key) {
            ret.Tipo_Retorno = 1;
            return ret;
        }
        resendKey = *key;
    }

    // Each company gets its own query, its own batch and its own identify text. A failed batch for
    // one company does not stop the loop, so later companies are still sent. Their result can only
    // keep the failure already set.
    for (const auto& company : run.Companies()) {
        const std::string identify = "WSDL - Faturamento (Empresa: " + company.code + ")";
        // The resend query differs from the normal one only in reading queue rows in 'E' and
        // restricting to the one note. Everything else is the same, so both modes map the same
        // columns.
        db::Statement& notas = m.Prepared(resend ? kNotasReenvio : kNotas);
        // The company code comes as text, but CODIGO_EMPRESA is bound as the number LogKeyOf gives
        // for it.
        notas.bind("CODIGO_EMPRESA", db::Value::number(LogKeyOf(db::Value::text(company.code))));
        // In a resend the same key is bound for every company. Only the company that owns the note
        // returns rows, and the others fall through to the empty-batch skip.
        if (resend) notas.bind("ID_TRANSACAO", db::Value::number(resendKey));
        notas.execute();

        std::vector<soap::Message> entries;
        std::vector<BatchDocument> docs;
        // The query yields one row per queue row of a note. A note queued twice becomes two
        // headers, each carrying its own items, because the items are read by queue row.
        while (notas.next()) {
            const db::Value idNota = notas.column("ID_NOTA_FISCAL");
            const db::Value idKova = notas.column("ID_INTEGRACAO_KOVA");
            // The note id is both the document key and the log key. A null id becomes 0 rather
            // than stopping the batch.
            const double key = idNota.isNull() ? 0 : idNota.asNumber();
            soap::Message header(contracts::prcNotaFiscalHeader());
            // The company's system code comes from the resource, so every header of the batch
            // carries the same value.
            run.Map(header, notas, kHeaderFields, res.codSistema);

            // The items statement is prepared and run while the notes statement is still open on
            // its current row. The normal item query requires the queue row to be 'P', and the
            // resend one accepts any status.
            db::Statement& itens = m.Prepared(resend ? kItensReenvio : kItens);
            // Items are bound by both the note and this header's queue row. This way, two queue
            // rows of one note each read the items joined to their own row.
            itens.bind("ID_NOTA_FISCAL", idNota);
            itens.bind("ID_INTEGRACAO_KOVA", idKova);
            itens.execute();
            // Each item row becomes a new prcNotaFiscalItem child of this header. A note whose
            // item query returns nothing still goes as a bare header.
            while (itens.next())
                run.Map(header.add("prcNotaFiscalItem", contracts::prcNotaFiscalItem()), itens, kItemFields);
            itens.close();

            // The two vectors grow together, so docs[i] always describes entries[i]. Anything that
            // skipped only one of the pushes would misalign the judged outcome of every later
            // entry.
            entries.push_back(std::move(header));
            // The invoice text is the document's info. The note id appears twice, and the last
            // value is the queue row id, 0 when null. This is what lets the batch outcome reach
            // that note's queue row.
            docs.push_back({key, "Nº Invoice: " + notas.column("NUMERO_INVOICE").asText(), true, "NOTA_FISCAL", key,
                            idKova.isNull() ? 0 : idKova.asNumber()});
        }
        notas.close();
        // Returning here before the authentication means a company with no rows costs no service
        // connection.
        if (entries.empty()) continue;  // nothing pending for this company: nothing sent or logged

        // Authentication is refreshed and the service built again for each company that has notes,
        // right before its batch goes.
        m.Auth();
        const soap::Service service =
            contracts::GetPrcEsNotaFiscalWSImpl(false, res.address, m.HTTPRIOAux, m.SoapSettings());
        // This is overwritten by each company that sends. It ends as the invoice text of the last
        // note of the last company with notes, even when an earlier company's batch was the one
        // that failed.
        ret.Documento = docs.back().info;
        std::string failure;
        // The whole company batch goes in one asynchronous call, with the documents describing its
        // entries. On failure only the flag and message are set. A later failing company replaces
        // the message, so the caller sees the last failure.
        if (!run.SendBatch(service, "processaInterfaceAsync", entries, docs, identify, &failure)) {
            ret.Tipo_Retorno = 1;
            ret.Mensagem_Retorno = failure;
        }
    }

    // This runs once, after every company. The pointer moves when the run reports any accepted
    // send, even if another company's batch failed. For example, if A fails and B is accepted, the
    // call returns 1 with A's message and the pointer still moves.
    if (run.anyAccepted()) run.MovePointerToRunStart();
    return ret;
}

// Fiscal notes queued for Veltrano; a resend names one note's failure row.
const MethodRow& FaturamentoMethod() {
    // A function-local static is built once, on the first call, and shared by every later caller.
    // Its outbound entry is the function above, and its resource name is the one that function
    // opens its run with.
    static const MethodRow row{
        .name = "updateFaturamento", .params = {kIdTransacao}, .outbound = FaturamentoXML, .resource = "FATURAMENTO"};
    // The reference points at the static row, so it stays valid for the whole program.
    return row;
}

}  // namespace vel::flows
