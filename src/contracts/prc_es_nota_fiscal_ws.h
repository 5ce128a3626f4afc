// Veltrano's fiscal-note service: contract PrcEsNotaFiscalWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsNotaFiscalWSImpl();

const soap::MessageType& prcNotaFiscalHeader();
const soap::MessageType& prcNotaFiscalItem();
const soap::MessageType& prcNotaFiscalCheckPoint();

}  // namespace vel::contracts
