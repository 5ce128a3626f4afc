// Contract PrcEsInvoiceWSImpl, Veltrano's export-invoice service: its operations and the element
// tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsInvoiceWSImpl();

// One commercial invoice of an export shipment.
const soap::MessageType& prcInvoiceHeader();
// One item of an invoice.
const soap::MessageType& prcInvoiceItem();

// This service answers statusProcessamento without idProcessamento: mensagemErro, status.
const soap::MessageType& statusProcessamentoInvoice();

}  // namespace vel::contracts
