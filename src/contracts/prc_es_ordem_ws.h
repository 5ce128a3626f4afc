// Veltrano's export-order service: contract PrcEsOrdemWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsOrdemWSImpl();

const soap::MessageType& prcOrdemHeader();
const soap::MessageType& prcOrdemItem();
const soap::MessageType& prcOrdemItemComissao();
const soap::MessageType& prcOrdemParceiro();
const soap::MessageType& prcOrdemItemSchedule();
const soap::MessageType& prcOrdemItemDescricao();
const soap::MessageType& filterEsOrdemHeader();

}  // namespace vel::contracts
