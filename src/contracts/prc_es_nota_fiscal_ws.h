// Contract PrcEsNotaFiscalWSImpl, Veltrano's fiscal-note service: its operations and the element
// tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsNotaFiscalWSImpl();

// One fiscal note with its items.
const soap::MessageType& prcNotaFiscalHeader();
// One item of a fiscal note.
const soap::MessageType& prcNotaFiscalItem();
// A check point of a fiscal note (never filled).
const soap::MessageType& prcNotaFiscalCheckPoint();

}  // namespace vel::contracts
