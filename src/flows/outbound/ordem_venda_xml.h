// Sales-order export, for the callers beside the REST method: the shipment chain sends the
// pending orders of an invoice with the invoice's shipped quantities.
#pragma once

#include <string>

#include "core/tsm_veltrano.h"

namespace vel::flows {

// Sends the orders queued in ARVEN_VEN.INTEGRACAO_KOVA, one batch per company:
// - `idTransacao` not empty: resend, the order keyed by that integration-log row, when its
//   queue row is in error;
// - else `idInvoice` > 0: the pending orders of that invoice, with its shipped quantities;
// - else every pending order (and every order insert in error).
// Tipo_Retorno is 0 unless a batch failed, a detail row was left out or the arguments were bad.
core::TRetornoFila OrdemVendaXML(core::TSMVeltrano& m, const std::string& idTransacao, double idInvoice);

}  // namespace vel::flows
