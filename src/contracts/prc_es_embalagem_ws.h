// Contract PrcEsEmbalagemWSImpl, Veltrano's packaging service: its operations and the element
// tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsEmbalagemWSImpl();

// One package (box) of an export shipment.
const soap::MessageType& prcEmbalagemHeader();
// The document item a package holds.
const soap::MessageType& prcEmbalagemDocItem();
// Additional package information: seals, filling, tare, temperature (never filled).
const soap::MessageType& prcEmbalagemInfAdicionais();
// Lot of a package's document item (never filled).
const soap::MessageType& prcEmbalagemDocItemLote();
// Sub-item of a package's document item (never filled).
const soap::MessageType& prcEmbalagemDocSubItem();
// Serial number of a package's document item (never filled).
const soap::MessageType& prcEmbalagemDocItemSerial();

}  // namespace vel::contracts
