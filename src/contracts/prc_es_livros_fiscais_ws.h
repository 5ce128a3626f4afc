// Veltrano's fiscal-books read service: contract PrcEsLivrosFiscaisWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsLivrosFiscaisWSImpl();

const soap::MessageType& filterEsLivrosFiscais();
const soap::MessageType& esLivrosFiscais();

}  // namespace vel::contracts
