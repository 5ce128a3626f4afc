// Veltrano's exchange-accounting read service: accounting launches of the exchange module: contract PrcCeContabilizacaoWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcCeContabilizacaoWSImpl();

const soap::MessageType& filterCeCtbHeader();
const soap::MessageType& ceCtbHeader();
const soap::MessageType& ceCtbItem();

}  // namespace vel::contracts
