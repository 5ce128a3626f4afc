// Exchange write-backs: each binds one record (see exchange_records.h) to the parameters of
// one PL/SQL block and runs it inside the caller's transaction; nothing is caught, committed
// or rolled back here. Beside them, the two reads of the exchange tables that the flows make
// before they write.
#pragma once

#include <string>

#include "core/tsm_veltrano.h"
#include "flows/inbound/exchange_records.h"

namespace vel::flows {

using core::TSMVeltrano;

// Exchange contract. "1" inserts (a financial product 0 is stored as null); "2" updates the
// contract of that key and company.
void AtualizaAntecipacao(TSMVeltrano& m, const TAntecipacao& RAntecipacao);
// Contract movement. "1" inserts with the database's time and user as creation data; "2"
// updates the movement of that key and contract. A settlement date before 31 December 2000
// is stored as null. Returns the rows the block changed (0 for an update that matched
// nothing), as the block itself reports them.
long long AtualizaMovimento(TSMVeltrano& m, const TMovimento& RMovimento);
// Link of a payment-order item to a contract. "1" inserts; "2" updates the link of that key.
void AtualizaOrdemContrato(TSMVeltrano& m, const TOrdemContrato& ROrdemContrato);
// Payment order, its date stored as a day. "1" inserts the number whole; "2" updates the
// order of that key and keeps the first 15 characters of the number.
void AtualizaOrdemPagamento(TSMVeltrano& m, const TOrdemPagto& ROrdemPagto);
// Payment-order item; its invoice is always stored as null.
void AtualizaOrdemPagamentoItem(TSMVeltrano& m, const TOrdemPagtoItem& ROrdemPagtoItem);

// The movement of contract number AContrato for invoice number AInvoice of sales order AOrdem
// that is not settled yet (the oldest when several match), with the contract it belongs to;
// zeros when there is none. A sales order that is not a number is an XML conversion error.
struct MovimentoEncontrado {
    double movimento = 0;
    double contrato = 0;
};
MovimentoEncontrado FindMoviment(TSMVeltrano& m, const std::string& AContrato, const std::string& AOrdem,
                                 const std::string& AInvoice);

}  // namespace vel::flows
