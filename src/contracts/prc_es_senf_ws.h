// Veltrano's SENF read service: contract PrcEsSenfWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsSenfWSImpl();

const soap::MessageType& filterEsSenfHeader();
const soap::MessageType& esSenfHeader();
const soap::MessageType& esSenfItem();
const soap::MessageType& esSenfDespesa();
const soap::MessageType& esSenfEmbalagem();
const soap::MessageType& esSenfItemGrade();
const soap::MessageType& esSenfSubItem();
const soap::MessageType& esSenfItemRe();

}  // namespace vel::contracts
