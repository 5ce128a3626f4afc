// Veltrano's export-process service: contract PrcEsProcessoWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsProcessoWSImpl();

const soap::MessageType& prcProcessoHeader();
const soap::MessageType& prcProcessoItem();

// This service answers statusProcessamento without idProcessamento: mensagemErro, status.
const soap::MessageType& statusProcessamentoProcesso();

}  // namespace vel::contracts
