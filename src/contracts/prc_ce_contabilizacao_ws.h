// Contract PrcCeContabilizacaoWSImpl, Veltrano's exchange-accounting read service: its operations
// and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcCeContabilizacaoWSImpl();

// Selection of accounting launches.
const soap::MessageType& filterCeCtbHeader();
// One accounting launch of the exchange module.
const soap::MessageType& ceCtbHeader();
// One debit or credit item of a launch.
const soap::MessageType& ceCtbItem();

}  // namespace vel::contracts
