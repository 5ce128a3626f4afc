// Contract PrcEsSenfWSImpl, Veltrano's SENF read service: its operations and the element tables of
// its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsSenfWSImpl();

// Selection of SENFs.
const soap::MessageType& filterEsSenfHeader();
// One SENF with its items, expenses and packagings.
const soap::MessageType& esSenfHeader();
// One item of a SENF.
const soap::MessageType& esSenfItem();
// One expense of a SENF.
const soap::MessageType& esSenfDespesa();
// A packaging of a SENF (received, not read).
const soap::MessageType& esSenfEmbalagem();
// Grade (characteristics) of a SENF item (received, not read).
const soap::MessageType& esSenfItemGrade();
// Sub-item of a SENF item (received, not read).
const soap::MessageType& esSenfSubItem();
// Export registration of a SENF item (received, not read).
const soap::MessageType& esSenfItemRe();

}  // namespace vel::contracts
