-- ERP objects used by the integration server: every table and column that the flows
-- read or write, the id sequences and, as a note, the pointer function.
-- Oracle-style DDL, one statement per semicolon, grouped by schema. The ERP keeps no
-- foreign keys that we rely on, so none are declared here. Primary keys (NOT NULL, as
-- Oracle makes them) are declared on id columns that every writer fills from a sequence
-- or that no flow writes. The embedded engine enforces the declared types as Oracle does:
-- a value longer than its VARCHAR2(n) (in bytes), a text in a NUMBER column, an impossible
-- DATE, a NULL or repeated key are refused with Oracle's error. On the real ERP the columns
-- already exist; the lengths here are those the flows rely on.

---------------------------------------------------------------------------------------
-- ARVEN_VEN: sales, products, partners, export documents and the outbound queue
---------------------------------------------------------------------------------------

-- Products, their export lines, conservation types and per-language descriptions
CREATE TABLE ARVEN_VEN.PRODUTO (
    SEQUENCIAL_PRODUTO        NUMBER NOT NULL,
    CODIGO_PRODUTO            NUMBER,
    DESCRICAO                 VARCHAR2(400),
    CODIGO_UNIDADE_MEDIDA     VARCHAR2(20),
    PESO_BRUTO                NUMBER,
    PESO_LIQUIDO              NUMBER,
    ID_CLASSIFICACAO_FISCAL   NUMBER,
    ID_TIPO_CONSERVACAO       NUMBER,
    SEQUENCIAL_LINHA          NUMBER,
    DATA_CRIACAO              DATE,
    DATA_ALTERACAO            DATE,
    PRIMARY KEY (SEQUENCIAL_PRODUTO)
);

CREATE TABLE ARVEN_VEN.LINHA (
    SEQUENCIAL_LINHA          NUMBER NOT NULL,
    PRODUTO_EXPORTACAO        NUMBER,
    PRIMARY KEY (SEQUENCIAL_LINHA)
);

CREATE TABLE ARVEN_VEN.TIPO_CONSERVACAO (
    ID_TIPO_CONSERVACAO       NUMBER NOT NULL,
    DESCRICAO                 VARCHAR2(200),
    PRIMARY KEY (ID_TIPO_CONSERVACAO)
);

CREATE TABLE ARVEN_VEN.PRODUTO_PCP (
    SEQUENCIAL_PRODUTO        NUMBER,
    ID_IDIOMA                 NUMBER,
    DESCRICAO                 VARCHAR2(400),
    DESCRICAO_MINISTERIO      VARCHAR2(4000)
);

-- Export payment forms and the instalments of their payment condition
CREATE TABLE ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO (
    ID_FORMA_PAGAMENTO_EXPORTACAO  NUMBER NOT NULL,
    CODIGO_FORMA_PAGAMENTO         VARCHAR2(50),
    DESCRICAO                      VARCHAR2(400),
    PERCENTUAL_ADIANTAMENTO        NUMBER,
    SEQUENCIAL_CONDICAO_PAGAMENTO  NUMBER,
    DATA_CRIACAO                   DATE,
    DATA_ALTERACAO                 DATE,
    PRIMARY KEY (ID_FORMA_PAGAMENTO_EXPORTACAO)
);

CREATE TABLE ARVEN_VEN.PARCELA_CONDICAO (
    SEQUENCIAL_CONDICAO_PAGAMENTO  NUMBER,
    QUANTIDADE_DIAS                NUMBER
);

-- Entities (customers, agents, forwarders, the companies themselves) and their roles
CREATE TABLE ARVEN_VEN.ENTIDADE (
    ID_ENTIDADE               NUMBER NOT NULL,
    CODIGO_ENTIDADE           NUMBER,
    CODIGO_EMPRESA            NUMBER,
    TIPO_ENTIDADE             VARCHAR2(10),
    NOME                      VARCHAR2(400),
    FANTASIA                  VARCHAR2(400),
    CPF_CNPJ                  VARCHAR2(50),
    RG_INSCRICAO              VARCHAR2(50),
    ENDERECO                  VARCHAR2(400),
    NUMERO                    VARCHAR2(50),
    BAIRRO                    VARCHAR2(200),
    CIDADE                    VARCHAR2(200),
    UF                        VARCHAR2(10),
    CEP                       VARCHAR2(20),
    CAIXA_POSTAL              VARCHAR2(50),
    FONE                      VARCHAR2(100),
    E_MAIL                    VARCHAR2(200),
    ID_PAIS                   NUMBER,
    DATA_ALTERACAO            DATE,
    PRIMARY KEY (ID_ENTIDADE)
);

CREATE TABLE ARVEN_VEN.RELACIONAMENTO_ENTIDADE (
    ID_ENTIDADE               NUMBER,
    ID_TIPO_ENTIDADE          NUMBER,
    FUNCAO_PARCEIRO_KOVA      VARCHAR2(50),
    DATA_INTEGRACAO_KOVA      DATE
);

-- Sales orders and their items, with the tables the order query joins
CREATE TABLE ARVEN_VEN.ORDEM_VENDA (
    ID_ORDEM_VENDA                 NUMBER NOT NULL,
    CODIGO_EMPRESA                 NUMBER,
    DATA_CRIACAO                   DATE,
    CODIGO_MOEDA                   NUMBER,
    ID_INCOTERMS                   NUMBER,
    ID_FORMA_PAGAMENTO_EXPORTACAO  NUMBER,
    ID_PROFORMA                    NUMBER,
    ID_IDIOMA                      NUMBER,
    TIPO_EXPORTACAO_KOVA           VARCHAR2(50),
    PAIS_DESTINO                   NUMBER,
    PORTO_DESTINO                  VARCHAR2(100),
    MARCA                          VARCHAR2(400),
    SHIPPER_BL                     VARCHAR2(400),
    TIPO_CONSIGNATARIO             VARCHAR2(400),
    BANCO_BRASIL                   VARCHAR2(400),
    BANCO_EXTERIOR                 VARCHAR2(400),
    BANCO_CO_RESPONSAVEL           VARCHAR2(400),
    DADOS_BANCO                    VARCHAR2(400),
    CODIGO_BANCO                   NUMBER,
    CODIGO_CLIENTE                 NUMBER,
    CODIGO_AGENTE                  NUMBER,
    CODIGO_DESPACHANTE             NUMBER,
    CODIGO_CONSIGNATARIO           NUMBER,
    CODIGO_NOTIFICADO              NUMBER,
    PERCENTUAL_COMISSAO            NUMBER,
    TIPO_COMISSAO                  VARCHAR2(10),
    PRIMARY KEY (ID_ORDEM_VENDA)
);

CREATE TABLE ARVEN_VEN.ORDEM_VENDA_ITEM (
    ID_ORDEM_VENDA_ITEM       NUMBER NOT NULL,
    ID_ORDEM_VENDA            NUMBER,
    SEQUENCIAL_PRODUTO        NUMBER,
    TIPO_UNIDADE              VARCHAR2(10),
    QUANTIDADE                NUMBER,
    VALOR_UNITARIO            NUMBER,
    VALOR_UNITARIO_FOB        NUMBER,
    VALOR_FRETE               NUMBER,
    PREVISAO_EMBARQUE         DATE,
    PRIMARY KEY (ID_ORDEM_VENDA_ITEM)
);

CREATE TABLE ARVEN_VEN.INCOTERMS (
    ID_INCOTERMS              NUMBER NOT NULL,
    CODIGO_INCOTERMS          VARCHAR2(20),
    PRIMARY KEY (ID_INCOTERMS)
);

CREATE TABLE ARVEN_VEN.PROFORMA (
    ID_PROFORMA               NUMBER NOT NULL,
    PORTO_ORIGEM              VARCHAR2(100),
    PORTO_DESTINO             VARCHAR2(100),
    PRIMARY KEY (ID_PROFORMA)
);

-- Outbound queue: one row per inserted, updated or deleted ERP document to send
CREATE TABLE ARVEN_VEN.INTEGRACAO_KOVA (
    ID_INTEGRACAO_KOVA        NUMBER NOT NULL,
    CODIGO_EMPRESA            NUMBER,
    TABELA                    VARCHAR2(100),
    CHAVE                     NUMBER,
    TIPO_TRANSACAO            VARCHAR2(10),
    STATUS_INTEGRACAO         VARCHAR2(10),
    DATA_TRANSACAO            DATE,
    DATA_PROCESSAMENTO_FILA   DATE,
    PRIMARY KEY (ID_INTEGRACAO_KOVA)
);

-- Export invoices (also created by the SENF import) and their expense forecast
CREATE TABLE ARVEN_VEN.INVOICE (
    ID_INVOICE                   NUMBER NOT NULL,
    NUMERO_INVOICE               VARCHAR2(100),
    ID_ORDEM_VENDA               NUMBER,
    MODO_TRANSPORTE              VARCHAR2(10),
    PORTO_ORIGEM                 NUMBER,
    PORTO_DESTINO                NUMBER,
    CODIGO_EMPRESA_FATURAMENTO   NUMBER,
    NOME_NAVIO                   VARCHAR2(200),
    NUMERO_RESERVA               VARCHAR2(200),
    CODIGO_DESPACHANTE           NUMBER,
    DATA_EXPECTATIVA_SAIDA       DATE,
    DATA_EXPECTATIVA_CHEGADA     DATE,
    DEAD_LINE_DRAFT              DATE,
    DEAD_LINE_CARGA              DATE,
    DATA_ENTREGA_DOCUMENTO       DATE,
    TIPO_DECLARACAO_EXP          NUMBER,
    NUMERO_DECLARACAO_EXP        VARCHAR2(100),
    DATA_DECLARACAO_EXP          DATE,
    DATA_AVERBACAO_SD            DATE,
    NUMERO_BL                    VARCHAR2(100),
    DATA_BL                      DATE,
    PRIMARY KEY (ID_INVOICE)
);

CREATE TABLE ARVEN_VEN.INVOICE_DESPESA_PREVISAO (
    ID_INVOICE_DESPESA_PREVISAO  NUMBER NOT NULL,
    ID_INVOICE                   NUMBER,
    CODIGO_EMPRESA               NUMBER,
    CODIGO_CONTA_CONTABIL        NUMBER,
    DATA_CRIACAO                 DATE,
    DATA_PREVISAO                DATE,
    USUARIO_CRIACAO              VARCHAR2(100),
    VALOR                        NUMBER,
    ID_LANCAMENTO_KOVA           NUMBER,
    PRIMARY KEY (ID_INVOICE_DESPESA_PREVISAO)
);

-- Containers of an invoice and the products loaded in them
CREATE TABLE ARVEN_VEN.CONTAINER (
    ID_CONTAINER              NUMBER NOT NULL,
    ID_INVOICE                NUMBER,
    SEQUENCIAL_PEDIDO         NUMBER,
    NUMERO_CONTAINER          VARCHAR2(100),
    DATA_TAXA_CAMBIO          DATE,
    VALOR_TAXA_CAMBIO         NUMBER,
    VALOR_FRETE               NUMBER,
    VALOR_SEGURO              NUMBER,
    FRETE_COMPANHIA           NUMBER,
    NUMERO_EMBALAGEM_KOVA     NUMBER,
    TIPO_EMBALAGEM_KOVA       VARCHAR2(100),
    DATA_ABATE                DATE,
    DATA_ABATE_FINAL          DATE,
    DATA_PRODUCAO             DATE,
    DATA_PRODUCAO_FINAL       DATE,
    DATA_VALIDADE             DATE,
    DATA_VALIDADE_FINAL       DATE,
    PRIMARY KEY (ID_CONTAINER)
);

CREATE TABLE ARVEN_VEN.CONTAINER_PRODUTO (
    ID_CONTAINER_PRODUTO      NUMBER NOT NULL,
    ID_CONTAINER              NUMBER,
    SEQUENCIAL_PEDIDO         NUMBER,
    SEQUENCIAL_ITEM_PEDIDO    NUMBER,
    SEQUENCIAL_PRODUTO        NUMBER,
    CODIGO_EMPRESA            NUMBER,
    LOCAL_EXPEDICAO           VARCHAR2(10),
    QUANTIDADE                NUMBER,
    QUANTIDADE_EXPEDIDO       NUMBER,
    PESO_EXPEDIDO             NUMBER,
    PESO_BRUTO_EXPEDIDO       NUMBER,
    VALOR                     NUMBER,
    VALOR_FRETE               NUMBER,
    VALOR_UNITARIO_FOB        NUMBER,
    ITEM_INVOICE_KOVA         NUMBER,
    ITEM_PROCESSO_KOVA        NUMBER,
    ORDEM_ITEM_KOVA           NUMBER,
    DESCRICAO_CLIENTE         VARCHAR2(4000),
    PRIMARY KEY (ID_CONTAINER_PRODUTO)
);

-- Shipment orders, their items and lots, the loading list and the carrier
CREATE TABLE ARVEN_VEN.PEDIDO (
    SEQUENCIAL_PEDIDO         NUMBER NOT NULL,
    SEQUENCIAL_ROMANEIO       NUMBER,
    ID_CONTAINER              NUMBER,
    PRIMARY KEY (SEQUENCIAL_PEDIDO)
);

CREATE TABLE ARVEN_VEN.ITEM_PEDIDO (
    SEQUENCIAL_ITEM_PEDIDO    NUMBER NOT NULL,
    SEQUENCIAL_PEDIDO         NUMBER,
    SEQUENCIAL_PRODUTO        NUMBER,
    QUANTIDADE_PESO           NUMBER,
    QUANTIDADE_PESO_BRUTO     NUMBER,
    PRIMARY KEY (SEQUENCIAL_ITEM_PEDIDO)
);

CREATE TABLE ARVEN_VEN.ITEM_PEDIDO_LOTE (
    ID_ITEM_PEDIDO_LOTE       NUMBER NOT NULL,
    SEQUENCIAL_ITEM_PEDIDO    NUMBER,
    DATA_MOVIMENTACAO         DATE,
    PRIMARY KEY (ID_ITEM_PEDIDO_LOTE)
);

CREATE TABLE ARVEN_VEN.ROMANEIO (
    SEQUENCIAL_ROMANEIO       NUMBER NOT NULL,
    DATA_SAIDA                DATE,
    HORARIO_LACRE             DATE,
    NUMERO_LACRE              VARCHAR2(100),
    NUMERO_LACRE_AGENCIA      VARCHAR2(100),
    LACRE_NAVIO               VARCHAR2(100),
    LACRE_INSPECAO            VARCHAR2(100),
    PRIMARY KEY (SEQUENCIAL_ROMANEIO)
);

CREATE TABLE ARVEN_VEN.TRANSPORTADORA (
    SEQUENCIAL_TRANSPORTADORA NUMBER NOT NULL,
    RAZAO_SOCIAL              VARCHAR2(400),
    PRIMARY KEY (SEQUENCIAL_TRANSPORTADORA)
);

-- Export parameters per company (packaging send mode, release history codes)
CREATE TABLE ARVEN_VEN.PARAMETRO_EXPORTACAO (
    CODIGO_EMPRESA               NUMBER,
    KOVA_ENVIO_EXPEDICAO         VARCHAR2(10),
    KOVA_ENVIO_EXPEDICAO_PACOTE  VARCHAR2(10),
    HISTORICO_LIBERACAO_PRONTO   NUMBER,
    HISTORICO_LIBERACAO_ACC      NUMBER,
    HISTORICO_LIBERACAO_ACE      NUMBER
);

---------------------------------------------------------------------------------------
-- ARVEN_FIS: companies, branches, fiscal classes, countries, accounting accounts
---------------------------------------------------------------------------------------

CREATE TABLE ARVEN_FIS.EMPRESA (
    CODIGO_EMPRESA            NUMBER,
    CGC                       VARCHAR2(50),
    REFERENCIA_KOVA           VARCHAR2(100),
    ID_ORGANIZACAO_KOVA       VARCHAR2(100),
    CODIGO_AREA_NEG_KOVA      VARCHAR2(100)
);

CREATE TABLE ARVEN_FIS.FILIAL (
    CODIGO_EMPRESA            NUMBER,
    CODIGO_EMPRESA_FILIAL     NUMBER
);

CREATE TABLE ARVEN_FIS.CLASSIFICACAO_FISCAL (
    ID_CLASSIFICACAO_FISCAL   NUMBER NOT NULL,
    CODIGO_NCM                VARCHAR2(50),
    PRIMARY KEY (ID_CLASSIFICACAO_FISCAL)
);

CREATE TABLE ARVEN_FIS.PAIS (
    ID_PAIS                   NUMBER NOT NULL,
    SIGLA                     VARCHAR2(20),
    PRIMARY KEY (ID_PAIS)
);

CREATE TABLE ARVEN_FIS.CONTA_CONTABIL (
    CODIGO_CONTA_CONTABIL     NUMBER,
    CODIGO_EMPRESA            NUMBER,
    CONTA                     NUMBER,
    POSSUI_CENTRO_CUSTO       NUMBER
);

CREATE TABLE ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA (
    CODIGO_CONTA_CONTABIL     NUMBER,
    CODIGO_OBJETO_CUSTO       NUMBER
);

---------------------------------------------------------------------------------------
-- ARVEN_MAT: API registry, integration log, entry notes and outgoing notes
---------------------------------------------------------------------------------------

CREATE TABLE ARVEN_MAT.INTEGRACAO_API (
    ID_INTEGRACAO_API         NUMBER NOT NULL,
    NOME                      VARCHAR2(200),
    URL                       VARCHAR2(1000),
    USUARIO                   VARCHAR2(200),
    SENHA                     VARCHAR2(200),
    PRIMARY KEY (ID_INTEGRACAO_API)
);

CREATE TABLE ARVEN_MAT.INTEGRACAO_RECURSO (
    ID_INTEGRACAO_RECURSO     NUMBER NOT NULL,
    ID_INTEGRACAO_API         NUMBER,
    NOME_RECURSO              VARCHAR2(200),
    STORED_PROCEDURE          VARCHAR2(1000),
    FREQUENCIA                VARCHAR2(50),
    COD_SISTEMA               NUMBER,
    GRAVAR_LOG_SUBITEM        NUMBER,
    PONTEIRO_INTEGRACAO       DATE,
    PRIMARY KEY (ID_INTEGRACAO_RECURSO)
);

-- The XML columns hold request and response texts of up to 9,999,000 characters. In the
-- embedded ERP they come last, so a large one can be written into its row in place (see
-- the SQLite backend) instead of being copied whole into the row first.
CREATE TABLE ARVEN_MAT.INTEGRACAO_LOG (
    ID_INTEGRACAO_LOG         NUMBER NOT NULL,
    ID_INTEGRACAO_RECURSO     NUMBER,
    RESOLVE_INTEGRACAO        NUMBER,
    TIMESTAMP_LOG             DATE,
    IDENTIFICADOR             VARCHAR2(400),
    CHAVE                     NUMBER,
    SITUACAO                  VARCHAR2(200),
    MENSAGEM_RETORNO          VARCHAR2(4000),
    INFORMACOES               VARCHAR2(4000),
    JSON_ENVIO                CLOB,
    JSON_RETORNO              CLOB,
    PRIMARY KEY (ID_INTEGRACAO_LOG)
);

-- The integration server's own table: one run lease per flow family, so that one run of a
-- flow goes at a time across the sessions and servers of this ERP (TOKEN null = free).
CREATE TABLE ARVEN_MAT.VELTRANO_RUN_LEASE (
    FLOW                      VARCHAR2(60) NOT NULL,
    HOLDER                    VARCHAR2(200),
    TOKEN                     VARCHAR2(64),
    TAKEN_AT                  DATE,
    EXPIRES_AT                DATE,
    PRIMARY KEY (FLOW)
);

CREATE TABLE ARVEN_MAT.INTEGRACAO_LOG_ITEM (
    ID_INTEGRACAO_LOG_ITEM    NUMBER NOT NULL,
    ID_INTEGRACAO_LOG         NUMBER,
    SITUACAO                  VARCHAR2(200),
    MENSAGEM_RETORNO          VARCHAR2(4000),
    CHAVE                     NUMBER,
    RESOLVE_INTEGRACAO        NUMBER,
    ARQUIVO_ENVIO             CLOB,
    ARQUIVO_RETORNO           CLOB,
    PRIMARY KEY (ID_INTEGRACAO_LOG_ITEM)
);

-- Entry notes written by the bill-payment and accounts-rendering imports
CREATE TABLE ARVEN_MAT.NOTA_ENTRADA (
    SEQUENCIAL_NOTA_ENTRADA       NUMBER NOT NULL,
    CODIGO_FORNECEDOR             NUMBER,
    CODIGO_EMPRESA                NUMBER,
    NOTA_ENTRADA                  NUMBER,
    SERIE                         VARCHAR2(20),
    ESPECIE                       VARCHAR2(20),
    DATA_EMISSAO                  DATE,
    DATA_ENTRADA                  DATE,
    DATA_LIVRO                    DATE,
    VALOR_TOTAL                   NUMBER,
    TOTAL_PRODUTOS                NUMBER,
    SEQUENCIAL_CATEGORIA_ENTRADA  NUMBER,
    ORIGEM                        VARCHAR2(10),
    CHAVE_ACESSO_NFE              VARCHAR2(100),
    CODIGO_INDICE                 NUMBER,
    PRIMARY KEY (SEQUENCIAL_NOTA_ENTRADA)
);

CREATE TABLE ARVEN_MAT.NOTA_ENTRADA_CUSTO (
    ID_NOTA_ENTRADA_CUSTO     NUMBER NOT NULL,
    SEQUENCIAL_NOTA_ENTRADA   NUMBER,
    VALOR                     NUMBER,
    CODIGO_EMPENHO            NUMBER,
    ORIGEM                    VARCHAR2(10),
    CODIGO_CONTA_CONTABIL     NUMBER,
    CODIGO_OBJETO_CUSTO       NUMBER,
    PRIMARY KEY (ID_NOTA_ENTRADA_CUSTO)
);

CREATE TABLE ARVEN_MAT.NOTA_ENTRADA_INVOICE (
    ID_NOTA_ENTRADA_INVOICE   NUMBER NOT NULL,
    SEQUENCIAL_NOTA_ENTRADA   NUMBER,
    ID_INVOICE                NUMBER,
    VALOR                     NUMBER,
    PRIMARY KEY (ID_NOTA_ENTRADA_INVOICE)
);

CREATE TABLE ARVEN_MAT.VENCIMENTOS_NOTA (
    SEQUENCIAL_NOTA_ENTRADA   NUMBER,
    SEQUENCIAL_TITULO_PAGAR   NUMBER,
    CODIGO_FORNECEDOR         NUMBER,
    DATA_VENCIMENTO           DATE,
    VALOR                     NUMBER,
    VALOR_PAGO                NUMBER
);

CREATE TABLE ARVEN_MAT.TIPO_PAGAMENTO_CATEGORIA (
    CODIGO_TIPO_PAGAMENTO         NUMBER,
    SEQUENCIAL_CATEGORIA_ENTRADA  NUMBER
);

-- Outgoing notes: the ERP's link from a fiscal note to its shipment order
CREATE TABLE ARVEN_MAT.NOTA_SAIDA (
    ID_NOTA_FISCAL            NUMBER,
    CODIGO_EMPRESA            NUMBER,
    NOTA_SAIDA                VARCHAR2(50),
    SERIE                     VARCHAR2(20),
    SEQUENCIAL_PEDIDO         NUMBER,
    SEQUENCIAL_TRANSPORTADORA NUMBER,
    CODIGO_INDICE             NUMBER
);

---------------------------------------------------------------------------------------
-- ARVEN_FIN: payables, supplier advances, banks and accounts, exchange, payment orders
---------------------------------------------------------------------------------------

CREATE TABLE ARVEN_FIN.TITULO_PAGAR (
    SEQUENCIAL_TITULO_PAGAR     NUMBER NOT NULL,
    CODIGO_EMPRESA              NUMBER,
    CODIGO_EMPRESA_LOCAL        NUMBER,
    CODIGO_FORNECEDOR           NUMBER,
    DATA_EMISSAO                DATE,
    DATA_VENCIMENTO_ORIGINAL    DATE,
    DATA_VENCIMENTO             DATE,
    VALOR                       NUMBER,
    NUMERO_TITULO               VARCHAR2(100),
    NUMERO_TITULO_BANCO         VARCHAR2(100),
    SEQUENCIAL_ESPECIE_TITULO   NUMBER,
    ORIGEM                      VARCHAR2(10),
    CODIGO_INDICE               NUMBER,
    ID_ADIANTAMENTO_FORNECEDOR  NUMBER,
    CODIGO_TIPO_BAIXA           NUMBER,
    PRIMARY KEY (SEQUENCIAL_TITULO_PAGAR)
);

-- No key here: an update of a payable's cost shares rewrites the id of all of them
CREATE TABLE ARVEN_FIN.CUSTO_TITULO_PAGAR (
    ID_CUSTO_TITULO_PAGAR     NUMBER,
    SEQUENCIAL_TITULO_PAGAR   NUMBER,
    CODIGO_OBJETO_CUSTO       NUMBER,
    CODIGO_EMPENHO            NUMBER,
    VALOR                     NUMBER,
    ORIGEM                    VARCHAR2(10)
);

CREATE TABLE ARVEN_FIN.ADIANTAMENTO_FORNECEDOR (
    ID_ADIANTAMENTO_FORNECEDOR  NUMBER NOT NULL,
    CODIGO_EMPRESA              NUMBER,
    CODIGO_FORNECEDOR           NUMBER,
    DATA_CRIACAO                DATE,
    USUARIO_CRIACAO             VARCHAR2(100),
    VALOR_ADIANTAMENTO          NUMBER,
    SEQUENCIAL_TITULO_PAGAR     NUMBER,
    ORIGEM                      VARCHAR2(10),
    PRIMARY KEY (ID_ADIANTAMENTO_FORNECEDOR)
);

-- Currency indexes, banks, agencies and current accounts
CREATE TABLE ARVEN_FIN.INDICE (
    CODIGO_INDICE             NUMBER,
    CODIGO_MOEDA              VARCHAR2(20)
);

CREATE TABLE ARVEN_FIN.BANCO (
    CODIGO_BANCO              NUMBER
);

CREATE TABLE ARVEN_FIN.AGENCIA (
    SEQUENCIAL_AGENCIA        NUMBER NOT NULL,
    CODIGO_BANCO              NUMBER,
    PRIMARY KEY (SEQUENCIAL_AGENCIA)
);

CREATE TABLE ARVEN_FIN.CONTA_CORRENTE (
    SEQUENCIAL_CONTA_CORRENTE NUMBER NOT NULL,
    SEQUENCIAL_AGENCIA        NUMBER,
    CODIGO_EMPRESA            NUMBER,
    NUMERO_CONTA              NUMBER,
    PRIMARY KEY (SEQUENCIAL_CONTA_CORRENTE)
);

CREATE TABLE ARVEN_FIN.PRODUTO_FINANCEIRO (
    ID_PRODUTO_FINANCEIRO     NUMBER NOT NULL,
    SEQUENCIAL_CONTA_CORRENTE NUMBER,
    ATIVO                     NUMBER,
    INICIO_VIGENCIA           DATE,
    PRIMARY KEY (ID_PRODUTO_FINANCEIRO)
);

-- Postal codes and cities (IBGE code of a partner's city)
CREATE TABLE ARVEN_FIN.CEP (
    CEP                       VARCHAR2(20),
    CODIGO_CIDADE             NUMBER
);

CREATE TABLE ARVEN_FIN.CIDADE (
    CODIGO                    NUMBER,
    CODIGO_MUNICIPIO_IBGE     VARCHAR2(20)
);

-- Exchange contracts and their movements against export invoices
CREATE TABLE ARVEN_FIN.CONTRATO_CAMBIO (
    ID_CONTRATO_CAMBIO          NUMBER NOT NULL,
    CODIGO_EMPRESA              NUMBER,
    CODIGO_BANCO                NUMBER,
    MOEDA                       NUMBER,
    OPERACAO                    VARCHAR2(10),
    NUMERO_CONTRATO             VARCHAR2(100),
    DATA_CONTRATO               DATE,
    DATA_ENTREGA_DOCUMENTOS     DATE,
    DATA_VALIDADE               DATE,
    DATA_CREDITO                DATE,
    VALOR_TOTAL                 NUMBER,
    VALOR_CAMBIO                NUMBER,
    SEQUENCIAL_CONTA_CORRENTE   NUMBER,
    CODIGO_CONTA_CONTABIL       NUMBER,
    CODIGO_HISTORICO            NUMBER,
    ID_PRODUTO_FINANCEIRO       NUMBER,
    PRIMARY KEY (ID_CONTRATO_CAMBIO)
);

CREATE TABLE ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO (
    ID_MOVIMENTO_CONTRATO_CAMBIO  NUMBER NOT NULL,
    ID_CONTRATO_CAMBIO            NUMBER,
    ID_INVOICE                    NUMBER,
    CODIGO_EMPRESA                NUMBER,
    DATA_CRIACAO                  DATE,
    USUARIO_CRIACAO               VARCHAR2(100),
    DATA_MOVIMENTO                DATE,
    VALOR                         NUMBER,
    ADIANTAMENTO                  NUMBER,
    DATA_LIQUIDACAO               DATE,
    TAXA_CONVERSAO                NUMBER,
    PRIMARY KEY (ID_MOVIMENTO_CONTRATO_CAMBIO)
);

-- Payment orders from foreign customers, their items per sales order, and the
-- links of those items to exchange contracts
CREATE TABLE ARVEN_FIN.ORDEM_PAGAMENTO (
    ID_ORDEM_PAGAMENTO        NUMBER NOT NULL,
    CODIGO_EMPRESA            NUMBER,
    DATA                      DATE,
    NUMERO_ORDEM_PAGAMENTO    VARCHAR2(100),
    CODIGO_BANCO              NUMBER,
    CODIGO_INDICE             NUMBER,
    VALOR                     NUMBER,
    PRIMARY KEY (ID_ORDEM_PAGAMENTO)
);

CREATE TABLE ARVEN_FIN.ORDEM_PAGAMENTO_ITEM (
    ID_ORDEM_PAGAMENTO_ITEM   NUMBER NOT NULL,
    ID_ORDEM_PAGAMENTO        NUMBER,
    ID_ORDEM_VENDA            NUMBER,
    ID_INVOICE                NUMBER,
    VALOR_VINCULADO           NUMBER,
    TIPO                      VARCHAR2(10),
    PRIMARY KEY (ID_ORDEM_PAGAMENTO_ITEM)
);

CREATE TABLE ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO (
    ID_ORDEM_PAGAMENTO_CONTRATO  NUMBER NOT NULL,
    ID_ORDEM_PAGAMENTO_ITEM      NUMBER,
    ID_CONTRATO_CAMBIO           NUMBER,
    VALOR_VINCULADO              NUMBER,
    PRIMARY KEY (ID_ORDEM_PAGAMENTO_CONTRATO)
);

---------------------------------------------------------------------------------------
-- ARVEN_NFE: fiscal notes issued by the ERP and their items
---------------------------------------------------------------------------------------

CREATE TABLE ARVEN_NFE.NOTA_FISCAL (
    ID_NOTA_FISCAL            NUMBER NOT NULL,
    CODIGO_EMPRESA            NUMBER,
    NUMERO_DOCUMENTO          VARCHAR2(50),
    SERIE                     VARCHAR2(20),
    DATA_EMISSAO              DATE,
    ID_ENTIDADE_DEST          NUMBER,
    CHAVE_ACESSO              VARCHAR2(100),
    PESO_LIQUIDO              NUMBER,
    PESO_BRUTO                NUMBER,
    VALOR_TOTAL               NUMBER,
    PRIMARY KEY (ID_NOTA_FISCAL)
);

CREATE TABLE ARVEN_NFE.ITEM_NOTA (
    ID_NOTA_FISCAL            NUMBER,
    CODIGO_PRODUTO            NUMBER,
    DESCRICAO                 VARCHAR2(400),
    CFOP                      VARCHAR2(20),
    QUANTIDADE                NUMBER,
    QUANTIDADE_VOLUMES        NUMBER,
    TOTAL_ITEM                NUMBER
);

---------------------------------------------------------------------------------------
-- ARVEN_PCP: languages and production lots (one lot is one package)
---------------------------------------------------------------------------------------

CREATE TABLE ARVEN_PCP.IDIOMA (
    ID_IDIOMA                 NUMBER NOT NULL,
    CODIGO_INTEGRACAO_KOVA    VARCHAR2(50),
    PRIMARY KEY (ID_IDIOMA)
);

CREATE TABLE ARVEN_PCP.LOTE_ENTRADA (
    ID_ITEM_PEDIDO_LOTE       NUMBER,
    NUMERO_CAIXA              VARCHAR2(100),
    PESO                      NUMBER,
    TARA_TOTAL                NUMBER
);

---------------------------------------------------------------------------------------
-- ARVEN_GER: budget commitments and their accounting accounts
---------------------------------------------------------------------------------------

CREATE TABLE ARVEN_GER.EMPENHO (
    CODIGO_EMPENHO            NUMBER,
    CODIGO_CONTA_CONTABIL     NUMBER
);

---------------------------------------------------------------------------------------
-- Sequences
---------------------------------------------------------------------------------------

-- ARVEN_MAT: log rows and items, entry notes with their invoice links and cost shares
CREATE SEQUENCE ARVEN_MAT.SQ_INTEGRACAO_LOG;
CREATE SEQUENCE ARVEN_MAT.SQ_INTEGRACAO_LOG_ITEM;
CREATE SEQUENCE ARVEN_MAT.SQ_NOTA_ENTRADA;
CREATE SEQUENCE ARVEN_MAT.SQ_NOTA_ENTRADA_INVOICE;
CREATE SEQUENCE ARVEN_MAT.SQ_NOTA_ENTRADA_CUSTO;

-- ARVEN_FIN: payables, advances, exchange contracts and payment orders
CREATE SEQUENCE ARVEN_FIN.SQ_TITULO_PAGAR;
CREATE SEQUENCE ARVEN_FIN.SQ_CUSTO_TITULO_PAGAR;
CREATE SEQUENCE ARVEN_FIN.SQ_ADIANTAMENTO_FORNECEDOR;
CREATE SEQUENCE ARVEN_FIN.SQ_CONTRATO_CAMBIO;
CREATE SEQUENCE ARVEN_FIN.SQ_MOVIMENTO_CONTRATO_CAMBIO;
CREATE SEQUENCE ARVEN_FIN.SQ_ORDEM_PAGAMENTO;
CREATE SEQUENCE ARVEN_FIN.SQ_ORDEM_PAGAMENTO_ITEM;
CREATE SEQUENCE ARVEN_FIN.SQ_ORDEM_PAGAMENTO_CONTRATO;

-- ARVEN_VEN: invoices, containers and their products, expense forecasts
CREATE SEQUENCE ARVEN_VEN.SQ_INVOICE;
CREATE SEQUENCE ARVEN_VEN.SQ_CONTAINER;
CREATE SEQUENCE ARVEN_VEN.SQ_CONTAINER_PRODUTO;
CREATE SEQUENCE ARVEN_VEN.SQ_INVOICE_DESPESA_PREVISAO;

---------------------------------------------------------------------------------------
-- Stored function
---------------------------------------------------------------------------------------

-- ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO(api name, resource name) is not created here.
-- On Oracle it is the ERP's own function. The embedded engine provides it: it returns
-- PONTEIRO_INTEGRACAO of that resource of that API in ARVEN_MAT.INTEGRACAO_RECURSO,
-- null when the pointer is unset or the resource is not registered.

---------------------------------------------------------------------------------------
-- Indexes on the columns the flows join and look up by (the ERP has its own; these give
-- the embedded engine comparable access paths).
---------------------------------------------------------------------------------------
CREATE INDEX ARVEN_VEN.IX_PRODUTO_CODIGO ON ARVEN_VEN.PRODUTO (CODIGO_PRODUTO);
CREATE INDEX ARVEN_VEN.IX_PRODUTO_PCP_PRODUTO ON ARVEN_VEN.PRODUTO_PCP (SEQUENCIAL_PRODUTO);
CREATE INDEX ARVEN_VEN.IX_ENTIDADE_CODIGO ON ARVEN_VEN.ENTIDADE (CODIGO_ENTIDADE);
CREATE INDEX ARVEN_VEN.IX_RELACIONAMENTO_ENTIDADE ON ARVEN_VEN.RELACIONAMENTO_ENTIDADE (ID_ENTIDADE);
CREATE INDEX ARVEN_VEN.IX_PARCELA_CONDICAO ON ARVEN_VEN.PARCELA_CONDICAO (SEQUENCIAL_CONDICAO_PAGAMENTO);
CREATE INDEX ARVEN_VEN.IX_INTEGRACAO_KOVA_CHAVE ON ARVEN_VEN.INTEGRACAO_KOVA (CHAVE, TABELA);
CREATE INDEX ARVEN_VEN.IX_INVOICE_ORDEM ON ARVEN_VEN.INVOICE (ID_ORDEM_VENDA);
CREATE INDEX ARVEN_VEN.IX_ORDEM_VENDA_ITEM_ORDEM ON ARVEN_VEN.ORDEM_VENDA_ITEM (ID_ORDEM_VENDA, ID_ORDEM_VENDA_ITEM);
CREATE INDEX ARVEN_VEN.IX_CONTAINER_INVOICE ON ARVEN_VEN.CONTAINER (ID_INVOICE);
CREATE INDEX ARVEN_VEN.IX_CONTAINER_PRODUTO_CONTAINER ON ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER);
CREATE INDEX ARVEN_VEN.IX_ITEM_PEDIDO_PEDIDO ON ARVEN_VEN.ITEM_PEDIDO (SEQUENCIAL_PEDIDO);
CREATE INDEX ARVEN_VEN.IX_ITEM_PEDIDO_LOTE_ITEM ON ARVEN_VEN.ITEM_PEDIDO_LOTE (SEQUENCIAL_ITEM_PEDIDO);
CREATE INDEX ARVEN_VEN.IX_DESPESA_PREVISAO_INVOICE ON ARVEN_VEN.INVOICE_DESPESA_PREVISAO (ID_INVOICE);
CREATE INDEX ARVEN_PCP.IX_LOTE_ENTRADA_ITEM ON ARVEN_PCP.LOTE_ENTRADA (ID_ITEM_PEDIDO_LOTE);
CREATE INDEX ARVEN_NFE.IX_ITEM_NOTA_NOTA ON ARVEN_NFE.ITEM_NOTA (ID_NOTA_FISCAL);
CREATE INDEX ARVEN_MAT.IX_NOTA_SAIDA_NOTA ON ARVEN_MAT.NOTA_SAIDA (ID_NOTA_FISCAL);
CREATE INDEX ARVEN_VEN.IX_CONTAINER_PEDIDO ON ARVEN_VEN.CONTAINER (SEQUENCIAL_PEDIDO);
CREATE INDEX ARVEN_MAT.IX_INTEGRACAO_RECURSO_API ON ARVEN_MAT.INTEGRACAO_RECURSO (ID_INTEGRACAO_API, NOME_RECURSO);
CREATE INDEX ARVEN_MAT.IX_INTEGRACAO_LOG_CHAVE ON ARVEN_MAT.INTEGRACAO_LOG (CHAVE);
-- The integration log page: rows needing attention and date ranges, newest first.
CREATE INDEX ARVEN_MAT.IX_INTEGRACAO_LOG_RESOLVE ON ARVEN_MAT.INTEGRACAO_LOG (RESOLVE_INTEGRACAO, ID_INTEGRACAO_LOG);
CREATE INDEX ARVEN_MAT.IX_INTEGRACAO_LOG_TIMESTAMP ON ARVEN_MAT.INTEGRACAO_LOG (TIMESTAMP_LOG);
-- The flows dashboard: per resource, its last success and the rows needing attention.
CREATE INDEX ARVEN_MAT.IX_INTEGRACAO_LOG_RECURSO ON ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, SITUACAO, TIMESTAMP_LOG);
CREATE INDEX ARVEN_MAT.IX_INTEGRACAO_LOG_ITEM_LOG ON ARVEN_MAT.INTEGRACAO_LOG_ITEM (ID_INTEGRACAO_LOG);
CREATE INDEX ARVEN_MAT.IX_VENCIMENTOS_NOTA ON ARVEN_MAT.VENCIMENTOS_NOTA (SEQUENCIAL_NOTA_ENTRADA);
CREATE INDEX ARVEN_MAT.IX_NOTA_ENTRADA_CUSTO_NOTA ON ARVEN_MAT.NOTA_ENTRADA_CUSTO (SEQUENCIAL_NOTA_ENTRADA);
CREATE INDEX ARVEN_FIN.IX_CUSTO_TITULO_PAGAR ON ARVEN_FIN.CUSTO_TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR);
CREATE INDEX ARVEN_FIN.IX_ORDEM_PAGAMENTO_NUMERO ON ARVEN_FIN.ORDEM_PAGAMENTO (NUMERO_ORDEM_PAGAMENTO);
CREATE INDEX ARVEN_FIN.IX_ORDEM_PAGAMENTO_ITEM_ORDEM ON ARVEN_FIN.ORDEM_PAGAMENTO_ITEM (ID_ORDEM_PAGAMENTO);
CREATE INDEX ARVEN_FIN.IX_ORDEM_PAGAMENTO_CONTRATO ON ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO (ID_CONTRATO_CAMBIO);
CREATE INDEX ARVEN_FIN.IX_CONTRATO_CAMBIO_NUMERO ON ARVEN_FIN.CONTRATO_CAMBIO (NUMERO_CONTRATO);
CREATE INDEX ARVEN_FIN.IX_MOVIMENTO_CONTRATO_INVOICE ON ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO (ID_INVOICE);
