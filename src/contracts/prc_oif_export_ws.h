// Veltrano's export-queue service: the entries Veltrano wants the ERP to pick up: contract PrcOifExportWSImpl,
// its operations and the element tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcOifExportWSImpl();

const soap::MessageType& zelOifExport();
const soap::MessageType& filterZelOifExport();

}  // namespace vel::contracts
