// Contract PrcEsProcessoWSImpl, Veltrano's export-process service: its operations and the element
// tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsProcessoWSImpl();

// One export process with its items and the arrays of the process.
const soap::MessageType& prcProcessoHeader();
// One item of an export process.
const soap::MessageType& prcProcessoItem();

// This service answers statusProcessamento without idProcessamento: mensagemErro, status.
const soap::MessageType& statusProcessamentoProcesso();

}  // namespace vel::contracts
