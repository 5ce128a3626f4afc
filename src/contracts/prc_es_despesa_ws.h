// Veltrano's expense read service: provisions, advances, bill payments and accounts renderings: contract PrcEsDespesaWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsDespesaWSImpl();

const soap::MessageType& filterEsAdiantDespesas();
const soap::MessageType& filterEsAdiantDespesasAll();
const soap::MessageType& esAdiantDespesas();
const soap::MessageType& esAdiantDespesasDetalhes();
const soap::MessageType& esAdiantamentoPgtosTipos();

}  // namespace vel::contracts
