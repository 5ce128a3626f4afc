// Veltrano's product service: products with their descriptions per language: contract PrcProdutoWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcProdutoWSImpl();

const soap::MessageType& prcProduto();
const soap::MessageType& prcDescricaoProduto();

}  // namespace vel::contracts
