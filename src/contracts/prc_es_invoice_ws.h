// Veltrano's export-invoice service: contract PrcEsInvoiceWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsInvoiceWSImpl();

const soap::MessageType& prcInvoiceHeader();
const soap::MessageType& prcInvoiceItem();

// This service answers statusProcessamento without idProcessamento: mensagemErro, status.
const soap::MessageType& statusProcessamentoInvoice();

}  // namespace vel::contracts
