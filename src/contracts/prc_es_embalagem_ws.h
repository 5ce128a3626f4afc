// Veltrano's packaging service: contract PrcEsEmbalagemWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsEmbalagemWSImpl();

const soap::MessageType& prcEmbalagemHeader();
const soap::MessageType& prcEmbalagemDocItem();
const soap::MessageType& prcEmbalagemInfAdicionais();
const soap::MessageType& prcEmbalagemDocItemLote();
const soap::MessageType& prcEmbalagemDocSubItem();
const soap::MessageType& prcEmbalagemDocItemSerial();

}  // namespace vel::contracts
