// Sales-order export: the export sales orders that the ERP queued in INTEGRACAO_KOVA, with
// their items, agent commission and partners, to Veltrano's export-order service, one batch
// per company. Every queue row of a batch is marked "I" or "E" after the batch is judged.
#include "flows/outbound/ordem_venda_xml.h"

#include "contracts/factories.h"
#include "contracts/prc_es_ordem_ws.h"
#include "flows/method_table.h"
#include "flows/outbound/outbound_run.h"

namespace vel::flows {

namespace {

// ---- orders: one row per queue row of an order ---------------------------------------------

// Pending orders of a company, and order inserts in error.
const core::SqlText kOrdens{R"sql(SELECT SUBSTR(O.ID_ORDEM_VENDA, 1, 20) NUM_ORDEM,
SUBSTR(E.CODIGO_AREA_NEG_KOVA, 1, 20) COD_AREA_ORDEM,
TO_CHAR(O.DATA_CRIACAO, 'DD-MM-YYYY') DT_EMISSAO_ORDEM,
'2' COD_SISTEMA,
SUBSTR(DECODE(IC.CODIGO_MOEDA, 'BRL', 'REAL', IC.CODIGO_MOEDA) , 1, 25) COD_MOEDA_ORDEM,
SUBSTR(T.CODIGO_INCOTERMS, 1, 3) COD_INCOTERM_ORDEM,
SUBSTR(EX.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PAGTO_ORDEM,
SUBSTR(O.TIPO_EXPORTACAO_KOVA, 1, 20) COD_TP_EXPORTACAO,
(SELECT P.CODIGO_UNIDADE_MEDIDA
FROM ARVEN_VEN.ORDEM_VENDA_ITEM I,
ARVEN_VEN.PRODUTO P
WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
AND P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO
AND ROWNUM = 1) COD_UNIDADE_MEDIDA_PESO_ORD,
'01' TP_VIA_TRANSP_ORDEM,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO,
(SELECT P.SIGLA FROM ARVEN_FIS.PAIS P WHERE P.ID_PAIS = O.PAIS_DESTINO) COD_PAIS_DESTIDO_ORDEM,
O.ID_ORDEM_VENDA ID_ORDEM,
O.MARCA,
O.SHIPPER_BL,
O.TIPO_CONSIGNATARIO,
O.BANCO_EXTERIOR,
O.BANCO_CO_RESPONSAVEL,
O.DADOS_BANCO BANCO_COMISSAO,
O.CODIGO_BANCO,
O.BANCO_BRASIL,
PR.PORTO_ORIGEM,
NVL(O.PORTO_DESTINO,PR.PORTO_DESTINO) PORTO_DESTINO,
KOVA.ID_INTEGRACAO_KOVA
FROM ARVEN_VEN.INTEGRACAO_KOVA KOVA,
ARVEN_VEN.ORDEM_VENDA O,
ARVEN_FIS.EMPRESA E,
ARVEN_FIN.INDICE IC,
ARVEN_VEN.INCOTERMS T,
ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EX,
ARVEN_VEN.PROFORMA PR
WHERE KOVA.CHAVE = O.ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = E.CODIGO_EMPRESA
AND IC.CODIGO_INDICE(+) = O.CODIGO_MOEDA
AND T.ID_INCOTERMS(+) = O.ID_INCOTERMS
AND EX.ID_FORMA_PAGAMENTO_EXPORTACAO(+) = O.ID_FORMA_PAGAMENTO_EXPORTACAO
AND O.ID_PROFORMA = PR.ID_PROFORMA(+)
AND KOVA.TABELA = 'ORDEM_VENDA'
AND ((KOVA.STATUS_INTEGRACAO = 'P') OR ((KOVA.TIPO_TRANSACAO = 'I') AND (KOVA.STATUS_INTEGRACAO = 'E')))
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
ORDER BY KOVA.DATA_TRANSACAO)sql"};

// Resend: the order keyed by a log row, when its queue row is in error.
const core::SqlText kOrdensReenvio{R"sql(SELECT SUBSTR(O.ID_ORDEM_VENDA, 1, 20) NUM_ORDEM,
SUBSTR(E.CODIGO_AREA_NEG_KOVA, 1, 20) COD_AREA_ORDEM,
TO_CHAR(O.DATA_CRIACAO, 'DD-MM-YYYY') DT_EMISSAO_ORDEM,
'2' COD_SISTEMA,
SUBSTR(DECODE(IC.CODIGO_MOEDA, 'BRL', 'REAL', IC.CODIGO_MOEDA) , 1, 25) COD_MOEDA_ORDEM,
SUBSTR(T.CODIGO_INCOTERMS, 1, 3) COD_INCOTERM_ORDEM,
SUBSTR(EX.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PAGTO_ORDEM,
SUBSTR(O.TIPO_EXPORTACAO_KOVA, 1, 20) COD_TP_EXPORTACAO,
(SELECT P.CODIGO_UNIDADE_MEDIDA
FROM ARVEN_VEN.ORDEM_VENDA_ITEM I,
ARVEN_VEN.PRODUTO P
WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
AND P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO
AND ROWNUM = 1) COD_UNIDADE_MEDIDA_PESO_ORD,
'01' TP_VIA_TRANSP_ORDEM,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO,
(SELECT P.SIGLA FROM ARVEN_FIS.PAIS P WHERE P.ID_PAIS = O.PAIS_DESTINO) COD_PAIS_DESTIDO_ORDEM,
O.ID_ORDEM_VENDA ID_ORDEM,
O.MARCA,
O.SHIPPER_BL,
O.TIPO_CONSIGNATARIO,
O.BANCO_EXTERIOR,
O.BANCO_CO_RESPONSAVEL,
O.DADOS_BANCO BANCO_COMISSAO,
O.CODIGO_BANCO,
O.BANCO_BRASIL,
PR.PORTO_ORIGEM,
NVL(O.PORTO_DESTINO,PR.PORTO_DESTINO) PORTO_DESTINO,
KOVA.ID_INTEGRACAO_KOVA
FROM ARVEN_VEN.INTEGRACAO_KOVA KOVA,
ARVEN_VEN.ORDEM_VENDA O,
ARVEN_FIS.EMPRESA E,
ARVEN_FIN.INDICE IC,
ARVEN_VEN.INCOTERMS T,
ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EX,
ARVEN_VEN.PROFORMA PR
WHERE KOVA.CHAVE = O.ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = E.CODIGO_EMPRESA
AND IC.CODIGO_INDICE(+) = O.CODIGO_MOEDA
AND T.ID_INCOTERMS(+) = O.ID_INCOTERMS
AND EX.ID_FORMA_PAGAMENTO_EXPORTACAO(+) = O.ID_FORMA_PAGAMENTO_EXPORTACAO
AND O.ID_PROFORMA = PR.ID_PROFORMA(+)
AND KOVA.TABELA = 'ORDEM_VENDA'
AND KOVA.CHAVE = :ID_TRANSACAO
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND KOVA.STATUS_INTEGRACAO = 'E'
ORDER BY KOVA.DATA_TRANSACAO)sql"};

// Invoice mode: the pending orders of an invoice.
const core::SqlText kOrdensInvoice{R"sql(SELECT SUBSTR(O.ID_ORDEM_VENDA, 1, 20) NUM_ORDEM,
SUBSTR(E.CODIGO_AREA_NEG_KOVA, 1, 20) COD_AREA_ORDEM,
TO_CHAR(O.DATA_CRIACAO, 'DD-MM-YYYY') DT_EMISSAO_ORDEM,
'2' COD_SISTEMA,
SUBSTR(DECODE(IC.CODIGO_MOEDA, 'BRL', 'REAL', IC.CODIGO_MOEDA) , 1, 25) COD_MOEDA_ORDEM,
SUBSTR(T.CODIGO_INCOTERMS, 1, 3) COD_INCOTERM_ORDEM,
SUBSTR(EX.CODIGO_FORMA_PAGAMENTO, 1, 20) COD_COND_PAGTO_ORDEM,
SUBSTR(O.TIPO_EXPORTACAO_KOVA, 1, 20) COD_TP_EXPORTACAO,
(SELECT P.CODIGO_UNIDADE_MEDIDA
FROM ARVEN_VEN.ORDEM_VENDA_ITEM I,
ARVEN_VEN.PRODUTO P
WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
AND P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO
AND ROWNUM = 1) COD_UNIDADE_MEDIDA_PESO_ORD,
'01' TP_VIA_TRANSP_ORDEM,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO,
(SELECT P.SIGLA FROM ARVEN_FIS.PAIS P WHERE P.ID_PAIS = O.PAIS_DESTINO) COD_PAIS_DESTIDO_ORDEM,
O.ID_ORDEM_VENDA ID_ORDEM,
O.MARCA,
O.SHIPPER_BL,
O.TIPO_CONSIGNATARIO,
O.BANCO_EXTERIOR,
O.BANCO_CO_RESPONSAVEL,
O.DADOS_BANCO BANCO_COMISSAO,
O.CODIGO_BANCO,
O.BANCO_BRASIL,
PR.PORTO_ORIGEM,
PR.PORTO_DESTINO,
KOVA.ID_INTEGRACAO_KOVA
FROM ARVEN_VEN.INTEGRACAO_KOVA KOVA,
ARVEN_VEN.ORDEM_VENDA O,
ARVEN_FIS.EMPRESA E,
ARVEN_FIN.INDICE IC,
ARVEN_VEN.INCOTERMS T,
ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EX,
ARVEN_VEN.INVOICE I,
ARVEN_VEN.PROFORMA PR
WHERE KOVA.CHAVE = O.ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = E.CODIGO_EMPRESA
AND IC.CODIGO_INDICE(+) = O.CODIGO_MOEDA
AND T.ID_INCOTERMS(+) = O.ID_INCOTERMS
AND EX.ID_FORMA_PAGAMENTO_EXPORTACAO(+) = O.ID_FORMA_PAGAMENTO_EXPORTACAO
AND I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
AND O.ID_PROFORMA = PR.ID_PROFORMA(+)
AND KOVA.TABELA = 'ORDEM_VENDA'
AND I.ID_INVOICE = :ID_INVOICE
AND KOVA.STATUS_INTEGRACAO = 'P'
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
ORDER BY KOVA.DATA_TRANSACAO)sql"};

// ---- items of one queue row of an order ----------------------------------------------------
// Every detail query is tied to the header's own queue row (ID_INTEGRACAO_KOVA), so an order
// queued twice carries each of its items, commissions and partners once per header.

const core::SqlText kItens{R"sql(SELECT SUBSTR(O.ID_ORDEM_VENDA, 1, 20) NUM_ORDEM,
I.SEQUENCIAL_PRODUTO SEQ_ITEM_ORDEM,
SUBSTR(P.CODIGO_PRODUTO, 1, 100) ID_PRODUTO_ITEM_ORDEM,
SUBSTR(E.CODIGO_AREA_NEG_KOVA, 1, 20) COD_AREA_NEG,
REPLACE(DECODE(I.TIPO_UNIDADE, 'P', I.QUANTIDADE, (I.QUANTIDADE*P.PESO_LIQUIDO)), ',', '.') QTDE_ITEM_ORDEM,
SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4) COD_UNIDADE_MEDIDA_ITEM_ORD,
'1' PESO_LIQ_UNIT_ITEM_ORDEM,
'1' PESO_BRUTO_UNIT_ITEM_ORDEM,
SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4) COD_UM_PESO_ITEM_ORDEM,
SUBSTR(REPLACE(F.CODIGO_NCM, '.', ''), 1, 30) COD_NCM_ITEM_ORDEM,
SUBSTR(REPLACE(I.VALOR_UNITARIO, ',', '.'), 1, 47) VALOR_UNIT_FOB_ITEM_ORDEM,
'N' IC_SUB_ITEM_ITEM_ORDEM,
SUBSTR(E.REFERENCIA_KOVA, 1, 100) ID_ORGANIZACAO,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO,
UPPER(P.DESCRICAO) DESC_ITEM_ORDEM,
I.PREVISAO_EMBARQUE,
I.ID_ORDEM_VENDA_ITEM
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.ORDEM_VENDA_ITEM I,
ARVEN_VEN.PRODUTO P,
ARVEN_FIS.CLASSIFICACAO_FISCAL F,
ARVEN_FIS.EMPRESA E,
ARVEN_VEN.INTEGRACAO_KOVA KOVA
WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
AND P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO
AND F.ID_CLASSIFICACAO_FISCAL = P.ID_CLASSIFICACAO_FISCAL
AND E.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND KOVA.CHAVE = O.ID_ORDEM_VENDA
AND KOVA.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND ((KOVA.STATUS_INTEGRACAO = 'P') OR ((KOVA.TIPO_TRANSACAO = 'I') AND (KOVA.STATUS_INTEGRACAO = 'E')))
ORDER BY I.ID_ORDEM_VENDA_ITEM)sql"};

// Resend: the unit weights come from the product.
const core::SqlText kItensReenvio{R"sql(SELECT SUBSTR(O.ID_ORDEM_VENDA, 1, 20) NUM_ORDEM,
I.SEQUENCIAL_PRODUTO SEQ_ITEM_ORDEM,
SUBSTR(P.CODIGO_PRODUTO, 1, 100) ID_PRODUTO_ITEM_ORDEM,
SUBSTR(E.CODIGO_AREA_NEG_KOVA, 1, 20) COD_AREA_NEG,
REPLACE(DECODE(I.TIPO_UNIDADE, 'P', I.QUANTIDADE, (I.QUANTIDADE*P.PESO_LIQUIDO)), ',', '.') QTDE_ITEM_ORDEM,
SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4) COD_UNIDADE_MEDIDA_ITEM_ORD,
SUBSTR(REPLACE(P.PESO_LIQUIDO, ',', '.'), 1, 47) PESO_LIQ_UNIT_ITEM_ORDEM,
SUBSTR(REPLACE(P.PESO_BRUTO, ',', '.'), 1, 47) PESO_BRUTO_UNIT_ITEM_ORDEM,
SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4) COD_UM_PESO_ITEM_ORDEM,
SUBSTR(REPLACE(F.CODIGO_NCM, '.', ''), 1, 30) COD_NCM_ITEM_ORDEM,
SUBSTR(REPLACE(I.VALOR_UNITARIO, ',', '.'), 1, 47) VALOR_UNIT_FOB_ITEM_ORDEM,
'N' IC_SUB_ITEM_ITEM_ORDEM,
SUBSTR(E.REFERENCIA_KOVA, 1, 100) ID_ORGANIZACAO,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO,
UPPER(P.DESCRICAO) DESC_ITEM_ORDEM,
I.PREVISAO_EMBARQUE,
I.ID_ORDEM_VENDA_ITEM
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.ORDEM_VENDA_ITEM I,
ARVEN_VEN.PRODUTO P,
ARVEN_FIS.CLASSIFICACAO_FISCAL F,
ARVEN_FIS.EMPRESA E,
ARVEN_VEN.INTEGRACAO_KOVA KOVA
WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
AND P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO
AND F.ID_CLASSIFICACAO_FISCAL = P.ID_CLASSIFICACAO_FISCAL
AND E.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND KOVA.CHAVE = O.ID_ORDEM_VENDA
AND KOVA.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND KOVA.STATUS_INTEGRACAO = 'E'
ORDER BY I.ID_ORDEM_VENDA_ITEM)sql"};

// Invoice mode: the invoice's shipped quantity of each item, for the items whose shipped
// quantity exceeds the ordered one. The shipped quantity is the sum of the product's shipment
// items loaded on the invoice, each counted once however many containers carry it: one value
// per item, where a plain sub-select of the container rows would return several (an error on
// Oracle) for a product loaded in two containers.
const core::SqlText kItensInvoice{R"sql(SELECT NUM_ORDEM,
SEQ_ITEM_ORDEM,
ID_PRODUTO_ITEM_ORDEM,
COD_AREA_NEG,
REPLACE(X.QTDE_ITEM_ORDEM, ',', '.') QTDE_ITEM_ORDEM,
COD_UNIDADE_MEDIDA_ITEM_ORD,
PESO_LIQ_UNIT_ITEM_ORDEM,
PESO_BRUTO_UNIT_ITEM_ORDEM,
COD_UM_PESO_ITEM_ORDEM,
COD_NCM_ITEM_ORDEM,
VALOR_UNIT_FOB_ITEM_ORDEM,
IC_SUB_ITEM_ITEM_ORDEM,
ID_ORGANIZACAO,
TIPO_TRANSACAO,
DESC_ITEM_ORDEM,
PREVISAO_EMBARQUE,
ID_ORDEM_VENDA_ITEM
FROM (SELECT SUBSTR(O.ID_ORDEM_VENDA, 1, 20) NUM_ORDEM,
ROWNUM SEQ_ITEM_ORDEM,
SUBSTR(P.CODIGO_PRODUTO, 1, 100) ID_PRODUTO_ITEM_ORDEM,
SUBSTR(E.CODIGO_AREA_NEG_KOVA, 1, 20) COD_AREA_NEG,
(SELECT SUM(IP.QUANTIDADE_PESO)
FROM ARVEN_VEN.ITEM_PEDIDO IP
WHERE IP.SEQUENCIAL_ITEM_PEDIDO IN
(SELECT CP.SEQUENCIAL_ITEM_PEDIDO
FROM ARVEN_VEN.INVOICE I,
ARVEN_VEN.CONTAINER C,
ARVEN_VEN.CONTAINER_PRODUTO CP
WHERE C.ID_INVOICE    = I.ID_INVOICE
AND CP.ID_CONTAINER  = C.ID_CONTAINER
AND I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
AND CP.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO
AND I.ID_INVOICE = :ID_INVOICE)) QTDE_ITEM_ORDEM,
SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4) COD_UNIDADE_MEDIDA_ITEM_ORD,
'1' PESO_LIQ_UNIT_ITEM_ORDEM,
'1' PESO_BRUTO_UNIT_ITEM_ORDEM,
SUBSTR(P.CODIGO_UNIDADE_MEDIDA, 1, 4) COD_UM_PESO_ITEM_ORDEM,
SUBSTR(REPLACE(F.CODIGO_NCM, '.', ''), 1, 30) COD_NCM_ITEM_ORDEM,
SUBSTR(REPLACE(I.VALOR_UNITARIO, ',', '.'), 1, 47) VALOR_UNIT_FOB_ITEM_ORDEM,
'N' IC_SUB_ITEM_ITEM_ORDEM,
SUBSTR(E.REFERENCIA_KOVA, 1, 100) ID_ORGANIZACAO,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO,
UPPER(P.DESCRICAO) DESC_ITEM_ORDEM,
I.PREVISAO_EMBARQUE,
I.ID_ORDEM_VENDA_ITEM,
DECODE(I.TIPO_UNIDADE, 'P', I.QUANTIDADE, (I.QUANTIDADE*P.PESO_LIQUIDO)) QTDE_ORDEM
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.ORDEM_VENDA_ITEM I,
ARVEN_VEN.PRODUTO P,
ARVEN_FIS.CLASSIFICACAO_FISCAL F,
ARVEN_FIS.EMPRESA E,
ARVEN_VEN.INTEGRACAO_KOVA KOVA
WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA
AND P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO
AND F.ID_CLASSIFICACAO_FISCAL = P.ID_CLASSIFICACAO_FISCAL
AND E.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND KOVA.CHAVE = O.ID_ORDEM_VENDA
AND KOVA.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND KOVA.STATUS_INTEGRACAO = 'P'
ORDER BY I.ID_ORDEM_VENDA_ITEM) X
WHERE (X.QTDE_ITEM_ORDEM -X.QTDE_ORDEM) > 0)sql"};

// Agent commission of the order.
const core::SqlText kComissao{R"sql(SELECT O.CODIGO_AGENTE,
O.PERCENTUAL_COMISSAO,
NVL(R.FUNCAO_PARCEIRO_KOVA, 'EXAT')  COD_FUNCAO_PARCEIRO,
CASE WHEN (KOVA.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (KOVA.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO,
O.ID_ORDEM_VENDA NUM_ORDEM,
'PERCENTUAL' TIPO_COMISSAO_AGENTE,
DECODE(O.TIPO_COMISSAO, 'R', 0, 'G', 1, 'P', 4, 'D', 3, 2) TIPO_COMISSAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R,
ARVEN_VEN.ENTIDADE E,
ARVEN_VEN.INTEGRACAO_KOVA KOVA
WHERE E.CODIGO_ENTIDADE = O.CODIGO_AGENTE
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND KOVA.CHAVE = O.ID_ORDEM_VENDA
AND KOVA.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND R.ID_TIPO_ENTIDADE = 2
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA)sql"};

// Partners of the order, one branch per partner function.
const core::SqlText kParceiros{R"sql(/*Cliente*/
SELECT O.ID_ORDEM_VENDA NUM_ORDEM,
R.FUNCAO_PARCEIRO_KOVA COD_FUNCAO_PARCEIRO,
E.CODIGO_ENTIDADE ID_PARCEIRO_ORDEM,
EM.REFERENCIA_KOVA ID_ORGANIZACAO,
CASE WHEN (I.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (I.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.INTEGRACAO_KOVA I,
ARVEN_VEN.ENTIDADE E,
ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE I.CHAVE = O.ID_ORDEM_VENDA
AND I.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND E.CODIGO_ENTIDADE = O.CODIGO_CLIENTE
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND R.ID_TIPO_ENTIDADE = 1
AND I.TABELA = 'ORDEM_VENDA'
UNION ALL
/*Pagador*/
SELECT O.ID_ORDEM_VENDA NUM_ORDEM,
'EXPG' COD_FUNCAO_PARCEIRO,
E.CODIGO_ENTIDADE ID_PARCEIRO_ORDEM,
EM.REFERENCIA_KOVA ID_ORGANIZACAO,
CASE WHEN (I.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (I.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.INTEGRACAO_KOVA I,
ARVEN_VEN.ENTIDADE E,
ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE I.CHAVE = O.ID_ORDEM_VENDA
AND I.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND E.CODIGO_ENTIDADE = O.CODIGO_CLIENTE
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND R.ID_TIPO_ENTIDADE = 1
AND I.TABELA = 'ORDEM_VENDA'
UNION ALL
/*Receptor*/
SELECT O.ID_ORDEM_VENDA NUM_ORDEM,
'EXRM' COD_FUNCAO_PARCEIRO,
E.CODIGO_ENTIDADE ID_PARCEIRO_ORDEM,
EM.REFERENCIA_KOVA ID_ORGANIZACAO,
CASE WHEN (I.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (I.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.INTEGRACAO_KOVA I,
ARVEN_VEN.ENTIDADE E,
ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE I.CHAVE = O.ID_ORDEM_VENDA
AND I.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND E.CODIGO_ENTIDADE = O.CODIGO_CLIENTE
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND R.ID_TIPO_ENTIDADE = 1
AND I.TABELA = 'ORDEM_VENDA'
UNION ALL
/*Agente*/
SELECT O.ID_ORDEM_VENDA NUM_ORDEM,
NVL(R.FUNCAO_PARCEIRO_KOVA,'EXAT') COD_FUNCAO_PARCEIRO,
E.CODIGO_ENTIDADE ID_PARCEIRO_ORDEM,
EM.REFERENCIA_KOVA ID_ORGANIZACAO,
CASE WHEN (I.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (I.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.INTEGRACAO_KOVA I,
ARVEN_VEN.ENTIDADE E,
ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE I.CHAVE = O.ID_ORDEM_VENDA
AND I.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND E.CODIGO_ENTIDADE = O.CODIGO_AGENTE
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND R.ID_TIPO_ENTIDADE = 2
AND I.TABELA = 'ORDEM_VENDA'
UNION ALL
/*Despachante*/
SELECT O.ID_ORDEM_VENDA NUM_ORDEM,
'EXDP' COD_FUNCAO_PARCEIRO,
E.CODIGO_ENTIDADE ID_PARCEIRO_ORDEM,
EM.REFERENCIA_KOVA ID_ORGANIZACAO,
CASE WHEN (I.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (I.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.INTEGRACAO_KOVA I,
ARVEN_VEN.ENTIDADE E,
ARVEN_FIS.EMPRESA EM
WHERE I.CHAVE = O.ID_ORDEM_VENDA
AND I.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND E.CODIGO_ENTIDADE = O.CODIGO_DESPACHANTE
AND I.TABELA = 'ORDEM_VENDA'
UNION ALL
/*Consignatario*/
SELECT O.ID_ORDEM_VENDA NUM_ORDEM,
'EXCO' COD_FUNCAO_PARCEIRO,
E.CODIGO_ENTIDADE ID_PARCEIRO_ORDEM,
EM.REFERENCIA_KOVA ID_ORGANIZACAO,
CASE WHEN (I.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (I.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.INTEGRACAO_KOVA I,
ARVEN_VEN.ENTIDADE E,
ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE I.CHAVE = O.ID_ORDEM_VENDA
AND I.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND E.CODIGO_ENTIDADE = O.CODIGO_CONSIGNATARIO
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND R.ID_TIPO_ENTIDADE = 1
AND I.TABELA = 'ORDEM_VENDA'
UNION ALL
/*Notificado*/
SELECT O.ID_ORDEM_VENDA NUM_ORDEM,
'EXN1' COD_FUNCAO_PARCEIRO,
E.CODIGO_ENTIDADE ID_PARCEIRO_ORDEM,
EM.REFERENCIA_KOVA ID_ORGANIZACAO,
CASE WHEN (I.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (I.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.INTEGRACAO_KOVA I,
ARVEN_VEN.ENTIDADE E,
ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE I.CHAVE = O.ID_ORDEM_VENDA
AND I.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND E.CODIGO_ENTIDADE = O.CODIGO_NOTIFICADO
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND R.ID_TIPO_ENTIDADE = 1
AND I.TABELA = 'ORDEM_VENDA'
UNION ALL
/*Exportador*/
SELECT O.ID_ORDEM_VENDA NUM_ORDEM,
'EXEX' COD_FUNCAO_PARCEIRO,
E.CODIGO_ENTIDADE ID_PARCEIRO_ORDEM,
EM.REFERENCIA_KOVA ID_ORGANIZACAO,
CASE WHEN (I.TIPO_TRANSACAO = 'I') THEN '1'
WHEN (I.TIPO_TRANSACAO = 'U') THEN '2'
ELSE '3'
END TIPO_TRANSACAO
FROM ARVEN_VEN.ORDEM_VENDA O,
ARVEN_VEN.INTEGRACAO_KOVA I,
ARVEN_VEN.ENTIDADE E,
ARVEN_FIS.EMPRESA EM,
ARVEN_VEN.RELACIONAMENTO_ENTIDADE R
WHERE I.CHAVE = O.ID_ORDEM_VENDA
AND I.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
AND EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA
AND O.ID_ORDEM_VENDA = :ID_ORDEM_VENDA
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND EM.CGC = E.CPF_CNPJ
AND R.ID_ENTIDADE = E.ID_ENTIDADE
AND R.ID_TIPO_ENTIDADE = 1)sql"};

// Checked on item, commission and partner rows: each row against the names that are columns
// of its own query.
const std::vector<std::string> kMandatory = {
    "NUM_ORDEM",          "COD_AREA_ORDEM",          "DT_EMISSAO_ORDEM",         "COD_SISTEMA",
    "COD_MOEDA_ORDEM",    "COD_INCOTERM_ORDEM",      "COD_COND_PAGTO_ORDEM",     "COD_TP_EXPORTACAO",
    "COD_UNIDADE_MEDIDA_PESO_ORD", "TP_VIA_TRANSP_ORDEM", "TIPO_TRANSACAO",       "COD_FUNCAO_PARCEIRO",
    "ID_PARCEIRO_ORDEM",  "ID_ORGANIZACAO",          "SEQ_ITEM_ORDEM",           "ID_PRODUTO_ITEM_ORDEM",
    "COD_AREA_NEG",       "QTDE_ITEM_ORDEM",         "COD_UNIDADE_MEDIDA_ITEM_ORD", "PESO_LIQ_UNIT_ITEM_ORDEM",
    "PESO_BRUTO_UNIT_ITEM_ORDEM", "COD_UM_PESO_ITEM_ORDEM", "COD_NCM_ITEM_ORDEM", "VALOR_UNIT_FOB_ITEM_ORDEM",
    "IC_SUB_ITEM_ITEM_ORDEM", "COD_PAIS_DESTIDO_ORDEM"};

// prcOrdemHeader <- order row: always sent.
constexpr Field kHeaderFields[] = {
    col("piNumOrdem", "NUM_ORDEM"),
    col("piCodAreaOrdem", "COD_AREA_ORDEM"),
    col("piDtEmissaoOrdem", "DT_EMISSAO_ORDEM"),
    codSistema("piCodSistema"),
    col("piCodMoedaOrdem", "COD_MOEDA_ORDEM"),
    col("piCodIncotermOrdem", "COD_INCOTERM_ORDEM"),
    col("piCodCondPagtoOrdem", "COD_COND_PAGTO_ORDEM"),
    col("piCodTpExportacao", "COD_TP_EXPORTACAO"),
    col("piCodUnidadeMedidaPesoOrd", "COD_UNIDADE_MEDIDA_PESO_ORD"),
    col("piTpViaTranspOrdem", "TP_VIA_TRANSP_ORDEM"),
    col("piTipoTransacao", "TIPO_TRANSACAO"),
};

// prcOrdemHeader <- order row: sent only when the column is not empty.
constexpr Field kHeaderOptionalFields[] = {
    col("piAtribFlexVcString18", "MARCA"),
    col("piAtribFlexVcString19", "SHIPPER_BL"),
    col("piAtribFlexVcString20", "TIPO_CONSIGNATARIO"),
    col("piAtribFlexVcLstring2", "BANCO_BRASIL"),
    col("piAtribFlexVcLstring3", "BANCO_EXTERIOR"),
    col("piAtribFlexVcLstring4", "BANCO_CO_RESPONSAVEL"),
    col("piAtribFlexVcLstring5", "BANCO_COMISSAO"),
    col("piAtribFlexNumber10", "CODIGO_BANCO"),
    col("piCodPortoDestinoOrdem", "PORTO_DESTINO"),
    col("piCodPortoEmbarqueOrdem", "PORTO_ORIGEM"),
};

// prcOrdemItem <- item row; every element is sent, empty or not.
constexpr Field kItemFields[] = {
    col("piNumOrdem", "NUM_ORDEM"),
    col("piSeqItemOrdem", "SEQ_ITEM_ORDEM"),
    col("piIdProdutoItemOrdem", "ID_PRODUTO_ITEM_ORDEM"),
    col("piCodAreaNeg", "COD_AREA_NEG"),
    col("piQtdeItemOrdem", "QTDE_ITEM_ORDEM"),
    col("piCodUnidadeMedidaItemOrd", "COD_UNIDADE_MEDIDA_ITEM_ORD"),
    col("piPesoLiqUnitItemOrdem", "PESO_LIQ_UNIT_ITEM_ORDEM"),
    col("piPesoBrutoUnitItemOrdem", "PESO_BRUTO_UNIT_ITEM_ORDEM"),
    col("piCodUmPesoItemOrdem", "COD_UM_PESO_ITEM_ORDEM"),
    col("piCodNcmItemOrdem", "COD_NCM_ITEM_ORDEM"),
    col("piValorUnitFobItemOrdem", "VALOR_UNIT_FOB_ITEM_ORDEM"),
    col("piIcSubItemItemOrdem", "IC_SUB_ITEM_ITEM_ORDEM"),
    col("piIdOrganizacao", "ID_ORGANIZACAO"),
    col("piTipoTransacao", "TIPO_TRANSACAO"),
    col("piDescItemOrdem", "DESC_ITEM_ORDEM"),
    lit("piValorUnitVmleItemOrdem", "0"),
    lit("piValorUnitExwItemOrdem", "0"),
    col("piDtPrevEmb", "PREVISAO_EMBARQUE"),
    lit("piAtribFlexVcString1", "INTERFACE"),
    lit("piAtribFlexVcString20", "S"),
};

// prcOrdemItemComissao <- commission row (the item's sequence and the organisation are set
// per item).
constexpr Field kComissaoFields[] = {
    col("piNumOrdem", "NUM_ORDEM"),
    col("piCodFuncaoParceiro", "COD_FUNCAO_PARCEIRO"),
    col("piIdParceiro", "CODIGO_AGENTE"),
    col("piIdComissao", "TIPO_COMISSAO"),
    lit("piValorComissao", "0"),
    col("piPorcentagem", "PERCENTUAL_COMISSAO"),
    col("piTipoComissaoAgente", "TIPO_COMISSAO_AGENTE"),
    col("piTipoTransacao", "TIPO_TRANSACAO"),
};

// prcOrdemParceiro <- partner row.
constexpr Field kParceiroFields[] = {
    col("piNumOrdem", "NUM_ORDEM"),
    col("piCodFuncaoParceiro", "COD_FUNCAO_PARCEIRO"),
    col("piIdParceiroOrdem", "ID_PARCEIRO_ORDEM"),
    col("piIdOrganizacao", "ID_ORGANIZACAO"),
    col("piTipoTransacao", "TIPO_TRANSACAO"),
};

}  // namespace

// Sends the queued sales orders of every company the run returns, in one of three modes picked
// from the arguments: resend when idTransacao is not empty, invoice when it is empty and idInvoice
// is above zero, plain pending otherwise. Tipo_Retorno ends as 0 unless a setup step, a
// mandatory-column check or a batch send fails, and then it is 1. A failure in one company does
// not stop the later companies from being read and sent.
TRetornoFila OrdemVendaXML(TSMVeltrano& m, const std::string& idTransacao, double idInvoice) {
    TRetornoFila ret;
    ret.Tipo_Retorno = 0;  // only ever set to failure below
    // Every later step goes through this one object: resource(), Companies(), ResendKey, Map,
    // Incomplete, NoteFailure, SendBatch and the pointer move at the end. It is built for the
    // ORDEM_VENDA resource, the same name the method row declares.
    OutboundRun run(m, "ORDEM_VENDA");
    // When the run could not be set up, no query runs and nothing is sent; the caller sees failure
    // at once.
    if (!run.ok()) {
        ret.Tipo_Retorno = 1;
        return ret;
    }
    // Held by reference into run, so it is used only while run lives. Its address builds the
    // service and its codSistema feeds the required header mapping.
    const Resource& res = run.resource();
    // This plain label goes to ResendKey and SendBatch, while the per-company label built in the
    // loop goes to the mandatory checks and to the batch as its company label.
    const std::string identify = "WSDL - Ordem de Venda";

    // Resend wins over invoice mode. Example: ("X", 42) runs resend and ignores the invoice, ("",
    // 42) runs invoice mode, and both ("", 0) and ("", -1) run the plain pending mode.
    const bool resend = !idTransacao.empty();
    const bool invoice = !resend && idInvoice > 0;
    // Stays 0 outside resend; it is bound only when resend is true, so its value is never read
    // otherwise.
    double resendKey = 0;
    if (resend) {
        // Looks up the key that the named failure row points to. With no key the resend cannot
        // name an order, so the whole call fails before any company is read.
        const auto key = run.ResendKey(idTransacao, identify);
        if (!key) {
            ret.Tipo_Retorno = 1;
            return ret;
        }
        // The optional is dereferenced only after the check above has proved it holds a value.
        resendKey = *key;
    }
    // The three order queries differ only in their filters. Plain takes pending rows plus insert
    // rows in error. Resend takes only the order whose queue key equals the resend key and whose
    // status is E. Invoice takes the pending orders joined to the given invoice and sends the
    // proforma's destination port, not the order's own.
    const core::SqlText& ordensSql = resend ? kOrdensReenvio : invoice ? kOrdensInvoice : kOrdens;
    // The item query follows the same mode. The resend one sends the product's net and gross
    // weights in place of the literal "1". The invoice one sends only items whose shipped quantity
    // exceeds the ordered one, and it needs ID_INVOICE besides the three detail keys.
    const core::SqlText& itensSql = resend ? kItensReenvio : invoice ? kItensInvoice : kItens;
    // One service object is built before the loop and serves every company; each company starts
    // its own request from it.
    const soap::Service service = contracts::GetPrcEsOrdemWSImpl(false, res.address, m.HttpRIO, m.SoapSettings());

    // Each company gets its own request, its own docs list and its own SendBatch call, so the
    // companies are judged one batch at a time.
    for (const auto& company : run.Companies()) {
        // Carries the company code so that every row logged by the mandatory checks and the batch
        // says which company it came from.
        const std::string companyIdentify = "WSDL - Ordem de Venda (Empresa: " + company.code + ")";
        // The company code is turned into a number through LogKeyOf and bound as CODIGO_EMPRESA to
        // the order query and, through bindDetail, to every detail query of this company.
        const db::Value empresa = db::Value::number(LogKeyOf(db::Value::text(company.code)));

        db::Statement& ordens = m.Prepared(ordensSql);
        ordens.bind("CODIGO_EMPRESA", empresa);
        // The binds follow the placeholders each text has: only kOrdensReenvio has :ID_TRANSACAO,
        // only kOrdensInvoice has :ID_INVOICE, and kOrdens has neither.
        if (resend) ordens.bind("ID_TRANSACAO", db::Value::number(resendKey));
        if (invoice) ordens.bind("ID_INVOICE", db::Value::number(idInvoice));
        ordens.execute();
        // Columns read on every row, found once.
        const int cNumOrdem = ordens.columnIndex("NUM_ORDEM"), cIdOrdem = ordens.columnIndex("ID_ORDEM"),
                  cIdKova = ordens.columnIndex("ID_INTEGRACAO_KOVA");

        // Each order is written into the request as soon as it is built, and freed.
        soap::OutgoingRequest request = service.startRequest("processaInterfaceAsync");
        // One entry per order header written into the request, in the same order. The list is
        // handed to SendBatch so that each queue row can be judged with its order.
        std::vector<BatchDocument> docs;
        // Each row is one queue row of an order. An order queued twice yields two rows, two
        // headers and two docs, each with the details bound to its own ID_INTEGRACAO_KOVA.
        while (ordens.next()) {
            // NUM_ORDEM serves twice: as text in the log info, and as a number through LogKeyOf as
            // the log key of every row logged for this order.
            const db::Value num = ordens.column(cNumOrdem);
            const std::string numOrdem = num.asText();
            const double key = LogKeyOf(num);
            const std::string info = "Nº Ordem Venda: " + numOrdem;
            // ID_ORDEM and ID_INTEGRACAO_KOVA are the keys of every detail query. They also go
            // into the doc as numbers, with 0 standing for null.
            const db::Value idOrdem = ordens.column(cIdOrdem);
            const db::Value idKova = ordens.column(cIdKova);
            // A detail row without a mandatory column is left out of the order and logged on
            // its own row; the order still goes, the run answers failure and the order's queue
            // row stays in error, so that its failure row can send it again whole.
            bool orderIncomplete = false;
            // Returns true when the row lacks a mandatory column, and the caller then skips that
            // row. Before returning it marks the order incomplete, notes the failure on the run
            // and sets the call's result to failure. Example: an item row with an empty
            // QTDE_ITEM_ORDEM is logged and left out, while the order's other items still go.
            auto incomplete = [&](db::Statement& row) {
                if (!run.Incomplete(row, kMandatory, companyIdentify, key, info)) return false;
                orderIncomplete = true;
                run.NoteFailure();
                ret.Tipo_Retorno = 1;
                return true;
            };
            // Items, commission and partners all carry these three placeholders, so one binder
            // serves them all. The invoice item query's extra ID_INVOICE is bound on its own
            // below.
            auto bindDetail = [&](db::Statement& st) {
                st.bind("ID_ORDEM_VENDA", idOrdem);
                st.bind("CODIGO_EMPRESA", empresa);
                st.bind("ID_INTEGRACAO_KOVA", idKova);
            };

            // A fresh header per order row; items and partners are added to it as child elements
            // before it goes into the request.
            soap::Message header(contracts::prcOrdemHeader());
            // The required fields are written whatever their values. codSistema comes from the
            // resource, not from the row.
            run.Map(header, ordens, kHeaderFields, res.codSistema);
            // The true flag leaves out empty columns. No codSistema is passed, since none of these
            // fields uses it.
            run.Map(header, ordens, kHeaderOptionalFields, {}, true);

            // The order's commission rows, read once and copied into every item; none when the
            // first row's percentage is not above zero.
            std::vector<soap::Message> comissoes;
            // Makes the commission query run at most once per order, and only when at least one
            // item passes the mandatory check. An order with no sendable item never reads its
            // commissions.
            bool comissoesRead = false;
            auto readComissoes = [&] {
                // Set before querying, so the read never repeats for this order even when the
                // query returns no rows.
                comissoesRead = true;
                db::Statement& st = m.Prepared(kComissao);
                bindDetail(st);
                st.execute();
                // Only the first row's percentage decides for all rows. When it is null or not
                // above 0 the loop breaks and comissoes stays empty. Example: a first row with 0
                // and a second with 5 send no commission at all.
                bool first = true, withPercentage = false;
                while (st.next()) {
                    if (first) {
                        const db::Value pct = st.column("PERCENTUAL_COMISSAO");
                        withPercentage = !pct.isNull() && LogKeyOf(pct) > 0;
                        first = false;
                    }
                    if (!withPercentage) break;
                    // A commission row that fails the check is logged and counted as a failure,
                    // but the rows after it are still read.
                    if (incomplete(st)) continue;
                    soap::Message c(contracts::prcOrdemItemComissao());
                    run.Map(c, st, kComissaoFields);
                    // The organisation comes from the company, not from the row, so it is set
                    // after the row mapping.
                    c.set("piIdOrganizacao", company.organisation);
                    // Kept as templates. The item sequence fields are filled on each copy, not
                    // here.
                    comissoes.push_back(std::move(c));
                }
                // Closed while the item statement is still open, since this read runs inside the
                // item loop.
                st.close();
            };

            // The item query chosen by the mode above; in invoice mode it needs the extra invoice
            // bind.
            db::Statement& itens = m.Prepared(itensSql);
            bindDetail(itens);
            if (invoice) itens.bind("ID_INVOICE", db::Value::number(idInvoice));
            itens.execute();
            // Found once, then read on every item row for the commission copies.
            const int cSeq = itens.columnIndex("SEQ_ITEM_ORDEM");
            while (itens.next()) {
                // A skipped item leaves no prcOrdemItem element in the header at all.
                if (incomplete(itens)) continue;
                // add returns the child element inside the header, and the mapping below writes
                // into it in place.
                soap::Message& item = header.add("prcOrdemItem", contracts::prcOrdemItem());
                run.Map(item, itens, kItemFields);
                // The first item that passes the check triggers the commission read, so the
                // commissions are queried while the item statement is still open.
                if (!comissoesRead) readComissoes();
                // Read as text so the same value can go into both sequence fields of every copy.
                const std::string seq = itens.column(cSeq).asText();
                // Every item carries the same commission set. Example: with two commission rows,
                // item 3 gets two copies, each with piSeqItemOrdem and piSeqComissao set to 3.
                for (const soap::Message& c : comissoes) {
                    soap::Message& copy = item.add("prcOrdemItemComissao", c);
                    copy.set("piSeqItemOrdem", seq);
                    copy.set("piSeqComissao", seq);
                }
            }
            // Closed before the partner query runs.
            itens.close();

            // Partners do not depend on the items. They are read and sent even when every item was
            // skipped, and they follow the items among the header's children.
            db::Statement& parceiros = m.Prepared(kParceiros);
            bindDetail(parceiros);
            parceiros.execute();
            while (parceiros.next()) {
                // A partner row that fails the check is left out, and the other partners still go.
                if (incomplete(parceiros)) continue;
                run.Map(header.add("prcOrdemParceiro", contracts::prcOrdemParceiro()), parceiros, kParceiroFields);
            }
            parceiros.close();

            // Added only after all its children are attached, so the request holds the order
            // complete as built.
            request.add(header);
            // Pushed right after the header, which keeps docs in step with the request's order.
            // orderIncomplete travels with the doc into SendBatch.
            docs.push_back({key, info, true, "ORDEM_VENDA", idOrdem.isNull() ? 0 : idOrdem.asNumber(),
                            idKova.isNull() ? 0 : idKova.asNumber(), orderIncomplete});
        }
        ordens.close();
        // Every order row adds one header, so zero entries means the order query returned no rows
        // for this company.
        if (request.entries() == 0) continue;  // nothing pending for this company: nothing sent or logged

        // Called right before each send, and only for companies that have something to send.
        m.Auth();
        // A failed batch turns the result into failure, but the loop goes on to the next company.
        if (!run.SendBatch(service, std::move(request), docs, identify, nullptr, companyIdentify))
            ret.Tipo_Retorno = 1;
    }

    // The pointer moves only when some batch of this call was accepted. A call in which no batch
    // was accepted leaves the pointer where it was.
    if (run.anyAccepted()) run.MovePointerToRunStart();
    return ret;
}

// Entry point for the method table. It passes 0 as the invoice, so this path never runs invoice
// mode. An empty AIdTransacao gives the plain pending mode, and any other value gives a resend.
TRetornoFila OrdemVendaXML(TSMVeltrano& m, const CallArgs& args) {
    return OrdemVendaXML(m, args.text("AIdTransacao"), 0);
}

// Sales orders queued for Veltrano, one batch per company; a resend names one order's failure row.
const MethodRow& OrdemVendaMethod() {
    // Built once, on the first call, as a function-local static. The name OrdemVendaXML resolves
    // to whichever overload matches the type of the outbound field.
    static const MethodRow row{
        .name = "updateOrdem_Venda", .params = {kIdTransacao}, .outbound = OrdemVendaXML, .resource = "ORDEM_VENDA"};
    // Returns a reference to the static row, which stays valid for the rest of the program.
    return row;
}

}  // namespace vel::flows
