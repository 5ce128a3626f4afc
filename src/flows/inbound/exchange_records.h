// Records of the exchange write-backs. The exchange import flows (payment orders, exchange
// advances, ACC accounting, ACC liquidation) fill one record per row they write and hand it to
// the matching Atualiza... write-back, which binds its fields to the parameters of that
// write-back's PL/SQL block.
//
// TIPO_TRANSACAO (one character) tells the block what to do: "1" inserts, "2" updates the row
// found by its key, anything else does nothing. Numbers are the ERP's NUMBER keys and amounts;
// dates are Oracle DATEs.
#pragma once

#include <string>

#include "db/value.h"

namespace vel::flows {

// Exchange contract (ARVEN_FIN.CONTRATO_CAMBIO).
struct TAntecipacao {
    double ID_CONTRATO_CAMBIO = 0;
    double CODIGO_BANCO = 0;
    double MOEDA = 0;  // the ERP currency index
    std::string OPERACAO;  // one letter
    db::DateTime DATA_CONTRATO;
    double VALOR_TOTAL = 0;
    double VALOR_CAMBIO = 0;
    double CODIGO_EMPRESA = 0;  // also a key of the update: an update never moves a contract to another company
    std::string NUMERO_CONTRATO;
    db::DateTime DATA_ENTREGA_DOCUMENTOS;
    db::DateTime DATA_VALIDADE;
    double SEQUENCIAL_CONTA_CORRENTE = 0;
    double CODIGO_CONTA_CONTABIL = 0;
    double CODIGO_HISTORICO = 0;
    db::DateTime DATA_CREDITO;
    double ID_PRODUTO_FINANCEIRO = 0;  // 0 = none (stored as null)
    std::string TIPO_TRANSACAO;
};

// Movement of an exchange contract against an export invoice
// (ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO).
struct TMovimento {
    double ID_CONTRATO_CAMBIO = 0;
    double ID_MOVIMENTO_CONTRATO_CAMBIO = 0;
    double ID_INVOICE = 0;
    double CODIGO_EMPRESA = 0;
    db::DateTime DATA_CRIACAO;    // not written: the block stores the database's time
    std::string USUARIO_CRIACAO;  // not written: the block stores the database user
    db::DateTime DATA_MOVIMENTO;
    double VALOR = 0;
    double ADIANTAMENTO = 0;
    db::DateTime DATA_LIQUIDACAO;  // before 31 December 2000 (the default included) = not settled
    double TAXA_CONVERSAO = 0;
    std::string TIPO_TRANSACAO;
};

// Link of a payment-order item to an exchange contract (ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO).
struct TOrdemContrato {
    double ID_ORDEM_PAGAMENTO_CONTRATO = 0;
    double ID_ORDEM_PAGAMENTO_ITEM = 0;
    double ID_CONTRATO_CAMBIO = 0;
    double VALOR_VINCULADO = 0;
    std::string TIPO_TRANSACAO;
};

// Payment order received from a foreign customer (ARVEN_FIN.ORDEM_PAGAMENTO).
struct TOrdemPagto {
    double ID_ORDEM_PAGAMENTO = 0;
    double CODIGO_EMPRESA = 0;
    db::DateTime DATA;  // written as a day: its time is dropped
    std::string NUMERO_ORDEM_PAGAMENTO;
    double CODIGO_BANCO = 0;
    double CODIGO_INDICE = 0;  // currency index
    double VALOR = 0;
    std::string TIPO_TRANSACAO;
};

// Share of a payment order per sales order (ARVEN_FIN.ORDEM_PAGAMENTO_ITEM).
struct TOrdemPagtoItem {
    double ID_ORDEM_PAGAMENTO_ITEM = 0;
    double ID_ORDEM_PAGAMENTO = 0;
    double ID_ORDEM_VENDA = 0;
    double ID_INVOICE = 0;  // not written: the block always stores null
    double VALOR_VINCULADO = 0;
    std::string TIPO;  // one letter: "A" advance, "S" otherwise
    std::string TIPO_TRANSACAO;
};

}  // namespace vel::flows
