// Contract PrcEsOrdemWSImpl, Veltrano's export-order service: its operations and the element tables
// of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsOrdemWSImpl();

// One export order with its items, expenses, check points and partners.
const soap::MessageType& prcOrdemHeader();
// One item of an export order.
const soap::MessageType& prcOrdemItem();
// Agent commission of an order item.
const soap::MessageType& prcOrdemItemComissao();
// A partner of the order in one partner function.
const soap::MessageType& prcOrdemParceiro();
// Delivery schedule line of an order item (never filled).
const soap::MessageType& prcOrdemItemSchedule();
// Order item description per language (never filled).
const soap::MessageType& prcOrdemItemDescricao();
// Filter of getEsOrdemHeader (never sent).
const soap::MessageType& filterEsOrdemHeader();

}  // namespace vel::contracts
