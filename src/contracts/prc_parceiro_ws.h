// Veltrano's partner service: business partners with their organisations and functions: contract PrcParceiroWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcParceiroWSImpl();

const soap::MessageType& prcParceiro();
const soap::MessageType& prcParceiroOrganizacao();
const soap::MessageType& prcFuncaoParceiro();

}  // namespace vel::contracts
