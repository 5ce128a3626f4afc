// Exchange write-backs: each binds one record to the parameters of one PL/SQL block, through
// the record's field table, and runs it on CNX_Veltrano. The block decides from
// :TIPO_TRANSACAO what to do: "1" inserts, "2" updates the row found by key, anything else does
// nothing. Nothing here deletes.
//
// Each block is prepared once per connection and runs inside the calling flow's transaction:
// errors of the database reach the caller unchanged, and nothing is caught, committed or
// rolled back here.
#include "flows/inbound/exchange_writebacks.h"

#include "flows/inbound/inbound_document.h"
#include "flows/inbound/record_fields.h"

namespace vel::flows {

namespace {

const core::SqlText kAtualizaAntecipacao{R"sql(BEGIN
  IF :TIPO_TRANSACAO = '1' THEN
INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO
(ID_CONTRATO_CAMBIO, CODIGO_BANCO, MOEDA, OPERACAO, DATA_CONTRATO, DATA_ENTREGA_DOCUMENTOS, DATA_VALIDADE,
 VALOR_TOTAL, VALOR_CAMBIO, CODIGO_EMPRESA, NUMERO_CONTRATO, SEQUENCIAL_CONTA_CORRENTE, CODIGO_CONTA_CONTABIL,
 CODIGO_HISTORICO, DATA_CREDITO, ID_PRODUTO_FINANCEIRO)
VALUES
(:ID_CONTRATO_CAMBIO, :CODIGO_BANCO, :MOEDA, :OPERACAO, :DATA_CONTRATO, :DATA_ENTREGA_DOCUMENTOS, :DATA_VALIDADE,
 :VALOR_TOTAL, :VALOR_CAMBIO, :CODIGO_EMPRESA, :NUMERO_CONTRATO, :SEQUENCIAL_CONTA_CORRENTE, :CODIGO_CONTA_CONTABIL,
 :CODIGO_HISTORICO, :DATA_CREDITO, DECODE(:ID_PRODUTO_FINANCEIRO, 0, NULL, :ID_PRODUTO_FINANCEIRO));
  ELSIF :TIPO_TRANSACAO = '2' THEN
UPDATE ARVEN_FIN.CONTRATO_CAMBIO
SET
CODIGO_BANCO              = :CODIGO_BANCO,
MOEDA                     = :MOEDA,
OPERACAO                  = :OPERACAO,
DATA_CONTRATO             = :DATA_CONTRATO,
DATA_ENTREGA_DOCUMENTOS   = :DATA_ENTREGA_DOCUMENTOS,
DATA_VALIDADE             = :DATA_VALIDADE,
VALOR_TOTAL               = :VALOR_TOTAL,
VALOR_CAMBIO              = :VALOR_CAMBIO,
NUMERO_CONTRATO           = :NUMERO_CONTRATO,
SEQUENCIAL_CONTA_CORRENTE = :SEQUENCIAL_CONTA_CORRENTE,
CODIGO_CONTA_CONTABIL     = :CODIGO_CONTA_CONTABIL,
CODIGO_HISTORICO          = :CODIGO_HISTORICO,
DATA_CREDITO              = :DATA_CREDITO,
ID_PRODUTO_FINANCEIRO     = DECODE(:ID_PRODUTO_FINANCEIRO, 0, NULL, :ID_PRODUTO_FINANCEIRO)
WHERE CODIGO_EMPRESA            = :CODIGO_EMPRESA
AND ID_CONTRATO_CAMBIO        = :ID_CONTRATO_CAMBIO;
  END IF;
END;)sql"};

const RecordFields<TAntecipacao> kAtualizaAntecipacaoFields = {
    {"ID_CONTRATO_CAMBIO", &TAntecipacao::ID_CONTRATO_CAMBIO},
    {"CODIGO_BANCO", &TAntecipacao::CODIGO_BANCO},
    {"MOEDA", &TAntecipacao::MOEDA},
    {"OPERACAO", &TAntecipacao::OPERACAO},
    {"DATA_CONTRATO", &TAntecipacao::DATA_CONTRATO},
    {"VALOR_TOTAL", &TAntecipacao::VALOR_TOTAL},
    {"VALOR_CAMBIO", &TAntecipacao::VALOR_CAMBIO},
    {"CODIGO_EMPRESA", &TAntecipacao::CODIGO_EMPRESA},
    {"NUMERO_CONTRATO", &TAntecipacao::NUMERO_CONTRATO},
    {"DATA_ENTREGA_DOCUMENTOS", &TAntecipacao::DATA_ENTREGA_DOCUMENTOS},
    {"DATA_VALIDADE", &TAntecipacao::DATA_VALIDADE},
    {"SEQUENCIAL_CONTA_CORRENTE", &TAntecipacao::SEQUENCIAL_CONTA_CORRENTE},
    {"CODIGO_CONTA_CONTABIL", &TAntecipacao::CODIGO_CONTA_CONTABIL},
    {"CODIGO_HISTORICO", &TAntecipacao::CODIGO_HISTORICO},
    {"DATA_CREDITO", &TAntecipacao::DATA_CREDITO},
    {"ID_PRODUTO_FINANCEIRO", &TAntecipacao::ID_PRODUTO_FINANCEIRO},
    {"TIPO_TRANSACAO", &TAntecipacao::TIPO_TRANSACAO},
};

const core::SqlText kAtualizaMovimento{R"sql(BEGIN
  IF :TIPO_TRANSACAO = '1' THEN
INSERT INTO ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO
(ID_MOVIMENTO_CONTRATO_CAMBIO, ID_CONTRATO_CAMBIO, ID_INVOICE, CODIGO_EMPRESA, DATA_CRIACAO, USUARIO_CRIACAO,
 DATA_MOVIMENTO, VALOR, ADIANTAMENTO, DATA_LIQUIDACAO, TAXA_CONVERSAO)
VALUES
(:ID_MOVIMENTO_CONTRATO_CAMBIO, :ID_CONTRATO_CAMBIO, :ID_INVOICE, :CODIGO_EMPRESA, SYSDATE, USER,
 :DATA_MOVIMENTO, :VALOR, :ADIANTAMENTO, DECODE(:DATA_LIQUIDACAO, '', NULL, :DATA_LIQUIDACAO), :TAXA_CONVERSAO);
  ELSIF :TIPO_TRANSACAO = '2' THEN
UPDATE ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO
SET
ID_INVOICE      = :ID_INVOICE,
CODIGO_EMPRESA  = :CODIGO_EMPRESA,
DATA_MOVIMENTO  = :DATA_MOVIMENTO,
VALOR           = :VALOR,
ADIANTAMENTO    = :ADIANTAMENTO,
DATA_LIQUIDACAO = :DATA_LIQUIDACAO,
TAXA_CONVERSAO  = :TAXA_CONVERSAO
WHERE ID_MOVIMENTO_CONTRATO_CAMBIO  = :ID_MOVIMENTO_CONTRATO_CAMBIO
AND ID_CONTRATO_CAMBIO        = :ID_CONTRATO_CAMBIO;
  END IF;
  :LINHAS_ALTERADAS := NVL(SQL%ROWCOUNT, 0);
END;)sql"};

// DATA_LIQUIDACAO is bound apart: see AtualizaMovimento.
const RecordFields<TMovimento> kAtualizaMovimentoFields = {
    {"ID_CONTRATO_CAMBIO", &TMovimento::ID_CONTRATO_CAMBIO},
    {"ID_MOVIMENTO_CONTRATO_CAMBIO", &TMovimento::ID_MOVIMENTO_CONTRATO_CAMBIO},
    {"ID_INVOICE", &TMovimento::ID_INVOICE},
    {"CODIGO_EMPRESA", &TMovimento::CODIGO_EMPRESA},
    {"DATA_MOVIMENTO", &TMovimento::DATA_MOVIMENTO},
    {"VALOR", &TMovimento::VALOR},
    {"ADIANTAMENTO", &TMovimento::ADIANTAMENTO},
    {"TAXA_CONVERSAO", &TMovimento::TAXA_CONVERSAO},
    {"TIPO_TRANSACAO", &TMovimento::TIPO_TRANSACAO},
};

// The first settlement date the ERP keeps; earlier dates (and an unset one) mean "not
// settled". A date value, never read from text, so it does not depend on the locale.
constexpr db::DateTime kPrimeiraLiquidacao{2000, 12, 31, 0, 0, 0};

const core::SqlText kAtualizaOrdemContrato{R"sql(BEGIN
  IF :TIPO_TRANSACAO = '1' THEN
INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO
(ID_ORDEM_PAGAMENTO_CONTRATO, ID_ORDEM_PAGAMENTO_ITEM, ID_CONTRATO_CAMBIO, VALOR_VINCULADO)
VALUES
(:ID_ORDEM_PAGAMENTO_CONTRATO, :ID_ORDEM_PAGAMENTO_ITEM, :ID_CONTRATO_CAMBIO, :VALOR_VINCULADO);
  ELSIF :TIPO_TRANSACAO = '2' THEN
UPDATE ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO
SET
ID_ORDEM_PAGAMENTO_ITEM = :ID_ORDEM_PAGAMENTO_ITEM,
ID_CONTRATO_CAMBIO      = :ID_CONTRATO_CAMBIO,
VALOR_VINCULADO         = :VALOR_VINCULADO
WHERE ID_ORDEM_PAGAMENTO_CONTRATO = :ID_ORDEM_PAGAMENTO_CONTRATO;
  END IF;
END;)sql"};

const RecordFields<TOrdemContrato> kAtualizaOrdemContratoFields = {
    {"ID_ORDEM_PAGAMENTO_CONTRATO", &TOrdemContrato::ID_ORDEM_PAGAMENTO_CONTRATO},
    {"ID_ORDEM_PAGAMENTO_ITEM", &TOrdemContrato::ID_ORDEM_PAGAMENTO_ITEM},
    {"ID_CONTRATO_CAMBIO", &TOrdemContrato::ID_CONTRATO_CAMBIO},
    {"VALOR_VINCULADO", &TOrdemContrato::VALOR_VINCULADO},
    {"TIPO_TRANSACAO", &TOrdemContrato::TIPO_TRANSACAO},
};

const core::SqlText kAtualizaOrdemPagamento{R"sql(BEGIN
  IF :TIPO_TRANSACAO = '1' THEN
INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO
(ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, DATA, NUMERO_ORDEM_PAGAMENTO, CODIGO_BANCO, CODIGO_INDICE, VALOR)
VALUES
(:ID_ORDEM_PAGAMENTO, :CODIGO_EMPRESA, :DATA, :NUMERO_ORDEM_PAGAMENTO, :CODIGO_BANCO, :CODIGO_INDICE, :VALOR);
  ELSIF :TIPO_TRANSACAO = '2' THEN
UPDATE ARVEN_FIN.ORDEM_PAGAMENTO
SET
DATA                   = :DATA,
NUMERO_ORDEM_PAGAMENTO = SUBSTR(:NUMERO_ORDEM_PAGAMENTO, 1, 15),
CODIGO_BANCO           = :CODIGO_BANCO,
CODIGO_INDICE          = :CODIGO_INDICE,
VALOR                  = :VALOR,
CODIGO_EMPRESA         = :CODIGO_EMPRESA
WHERE ID_ORDEM_PAGAMENTO     = :ID_ORDEM_PAGAMENTO;
  END IF;
END;)sql"};

// DATA is bound apart, as a day: see AtualizaOrdemPagamento.
const RecordFields<TOrdemPagto> kAtualizaOrdemPagamentoFields = {
    {"ID_ORDEM_PAGAMENTO", &TOrdemPagto::ID_ORDEM_PAGAMENTO},
    {"CODIGO_EMPRESA", &TOrdemPagto::CODIGO_EMPRESA},
    {"NUMERO_ORDEM_PAGAMENTO", &TOrdemPagto::NUMERO_ORDEM_PAGAMENTO},
    {"CODIGO_BANCO", &TOrdemPagto::CODIGO_BANCO},
    {"CODIGO_INDICE", &TOrdemPagto::CODIGO_INDICE},
    {"VALOR", &TOrdemPagto::VALOR},
    {"TIPO_TRANSACAO", &TOrdemPagto::TIPO_TRANSACAO},
};

const core::SqlText kAtualizaOrdemPagamentoItem{R"sql(BEGIN
  IF :TIPO_TRANSACAO = '1' THEN
INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_ITEM
(ID_ORDEM_PAGAMENTO_ITEM, ID_ORDEM_PAGAMENTO, ID_ORDEM_VENDA, ID_INVOICE, VALOR_VINCULADO, TIPO)
VALUES
(:ID_ORDEM_PAGAMENTO_ITEM, :ID_ORDEM_PAGAMENTO, :ID_ORDEM_VENDA, :ID_INVOICE, :VALOR_VINCULADO, :TIPO);
  ELSIF :TIPO_TRANSACAO = '2' THEN
UPDATE ARVEN_FIN.ORDEM_PAGAMENTO_ITEM
SET
ID_ORDEM_PAGAMENTO = :ID_ORDEM_PAGAMENTO,
ID_ORDEM_VENDA     = :ID_ORDEM_VENDA,
ID_INVOICE         = :ID_INVOICE,
VALOR_VINCULADO    = :VALOR_VINCULADO,
TIPO               = :TIPO
WHERE ID_ORDEM_PAGAMENTO_ITEM = :ID_ORDEM_PAGAMENTO_ITEM;
  END IF;
END;)sql"};

// ID_INVOICE is bound apart, always null: see AtualizaOrdemPagamentoItem.
const RecordFields<TOrdemPagtoItem> kAtualizaOrdemPagamentoItemFields = {
    {"ID_ORDEM_PAGAMENTO_ITEM", &TOrdemPagtoItem::ID_ORDEM_PAGAMENTO_ITEM},
    {"ID_ORDEM_PAGAMENTO", &TOrdemPagtoItem::ID_ORDEM_PAGAMENTO},
    {"ID_ORDEM_VENDA", &TOrdemPagtoItem::ID_ORDEM_VENDA},
    {"VALOR_VINCULADO", &TOrdemPagtoItem::VALOR_VINCULADO},
    {"TIPO", &TOrdemPagtoItem::TIPO},
    {"TIPO_TRANSACAO", &TOrdemPagtoItem::TIPO_TRANSACAO},
};


// The movement and its contract: the contract is read too, so that the settlement update is
// keyed by the contract the movement really belongs to. Only a movement not settled yet (no
// DATA_LIQUIDACAO) is one to settle; when several match, the oldest (lowest key) is the one
// settled, whatever order the database would deliver.
const core::SqlText kFindMoviment{R"sql(SELECT M.ID_MOVIMENTO_CONTRATO_CAMBIO, M.ID_CONTRATO_CAMBIO FROM ARVEN_VEN.ORDEM_VENDA O, ARVEN_VEN.INVOICE I, ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO M, ARVEN_FIN.CONTRATO_CAMBIO C
WHERE O.ID_ORDEM_VENDA = I.ID_ORDEM_VENDA AND M.ID_INVOICE = I.ID_INVOICE AND C.ID_CONTRATO_CAMBIO = M.ID_CONTRATO_CAMBIO AND O.ID_ORDEM_VENDA = :ID_ORDEM AND I.NUMERO_INVOICE  = :NUMERO_INVOICE AND C.NUMERO_CONTRATO = :CONTRATO
AND M.DATA_LIQUIDACAO IS NULL
ORDER BY M.ID_MOVIMENTO_CONTRATO_CAMBIO)sql"};

}  // namespace

void AtualizaAntecipacao(TSMVeltrano& m, const TAntecipacao& RAntecipacao) {
    RunWriteBack(m, kAtualizaAntecipacao, kAtualizaAntecipacaoFields, RAntecipacao);
}

long long AtualizaMovimento(TSMVeltrano& m, const TMovimento& RMovimento) {
    db::Statement& st = m.Prepared(kAtualizaMovimento);
    BindRecord(st, kAtualizaMovimentoFields, RMovimento);
    st.bind("DATA_LIQUIDACAO", RMovimento.DATA_LIQUIDACAO >= kPrimeiraLiquidacao ? db::Value::date(RMovimento.DATA_LIQUIDACAO)
                                                                                 : db::Value::null());
    // The block itself says how many rows it changed: a driver's row count of a PL/SQL block
    // is not the count of the statement inside it.
    st.bindOutput("LINHAS_ALTERADAS");
    st.execute();
    const db::Value alterados = st.output("LINHAS_ALTERADAS");
    if (alterados.isNull())
        throw db::DatabaseError("O bloco do movimento de contrato de câmbio não devolveu as linhas alteradas");
    return static_cast<long long>(alterados.asNumber());
}

void AtualizaOrdemContrato(TSMVeltrano& m, const TOrdemContrato& ROrdemContrato) {
    RunWriteBack(m, kAtualizaOrdemContrato, kAtualizaOrdemContratoFields, ROrdemContrato);
}

void AtualizaOrdemPagamento(TSMVeltrano& m, const TOrdemPagto& ROrdemPagto) {
    db::Statement& st = m.Prepared(kAtualizaOrdemPagamento);
    BindRecord(st, kAtualizaOrdemPagamentoFields, ROrdemPagto);
    st.bind("DATA", db::Value::date(ROrdemPagto.DATA.dateOnly()));
    st.execute();
}

void AtualizaOrdemPagamentoItem(TSMVeltrano& m, const TOrdemPagtoItem& ROrdemPagtoItem) {
    db::Statement& st = m.Prepared(kAtualizaOrdemPagamentoItem);
    BindRecord(st, kAtualizaOrdemPagamentoItemFields, ROrdemPagtoItem);
    st.bind("ID_INVOICE", db::Value::null());
    st.execute();
}

MovimentoEncontrado FindMoviment(TSMVeltrano& m, const std::string& AContrato, const std::string& AOrdem,
                                 const std::string& AInvoice) {
    const double ordem = InboundNumber(AOrdem, "flex6");
    db::Statement& q = m.Prepared(kFindMoviment);
    q.bind("CONTRATO", db::Value::text(AContrato));
    q.bind("ID_ORDEM", db::Value::number(ordem));
    q.bind("NUMERO_INVOICE", db::Value::text(AInvoice));
    q.execute();
    MovimentoEncontrado found;
    if (q.next()) found = {q.column(0).asNumber(), q.column(1).asNumber()};
    q.close();
    return found;
}

}  // namespace vel::flows
