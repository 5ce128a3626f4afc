// Contract PrcParceiroWSImpl, Veltrano's partner service: its operations and the element tables of
// its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcParceiroWSImpl();

// One business partner with its organisations and partner functions.
const soap::MessageType& prcParceiro();
// An organisation the partner belongs to.
const soap::MessageType& prcParceiroOrganizacao();
// A partner function of the partner.
const soap::MessageType& prcFuncaoParceiro();

}  // namespace vel::contracts
