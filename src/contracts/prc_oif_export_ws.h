// Contract PrcOifExportWSImpl, Veltrano's export-queue service: its operations and the element
// tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcOifExportWSImpl();

// One export-queue entry; also the acknowledgement that updates an entry.
const soap::MessageType& zelOifExport();
// Selection of queue entries: zelOifExport's elements with dataTransacao replaced by the range
// dataTransacaoInicial / dataTransacaoFinal.
const soap::MessageType& filterZelOifExport();

}  // namespace vel::contracts
