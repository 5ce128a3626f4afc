// Veltrano's payment-terms service: contract PrcCondPagtoWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcCondPagtoWSImpl();

const soap::MessageType& prcCondPagto();
const soap::MessageType& prcCondPagtoDia();
const soap::MessageType& prcCondPagtoSistema();
const soap::MessageType& prcCondPagtoIdioma();

}  // namespace vel::contracts
