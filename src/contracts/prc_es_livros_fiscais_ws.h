// Contract PrcEsLivrosFiscaisWSImpl, Veltrano's fiscal-books read service: its operations and the
// element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsLivrosFiscaisWSImpl();

// Selection of fiscal-book records.
const soap::MessageType& filterEsLivrosFiscais();
// One fiscal-book record of an export fiscal note.
const soap::MessageType& esLivrosFiscais();

}  // namespace vel::contracts
