// Contract PrcProdutoWSImpl, Veltrano's product service: its operations and the element tables of
// its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcProdutoWSImpl();

// One product of one organisation. The product export fills 16 elements and the descriptions; the
// twelve arrays are repeated elements without wrapper.
const soap::MessageType& prcProduto();
// Description of a product in one language (entries of PPrcDescricaoProduto).
const soap::MessageType& prcDescricaoProduto();

}  // namespace vel::contracts
