// Contract PrcCondPagtoWSImpl, Veltrano's payment-terms service: its operations and the element
// tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcCondPagtoWSImpl();

// One payment term with its instalments, systems and translations.
const soap::MessageType& prcCondPagto();
// One instalment of a payment term.
const soap::MessageType& prcCondPagtoDia();
// A system that uses the payment term.
const soap::MessageType& prcCondPagtoSistema();
// Translation of the payment term into one language.
const soap::MessageType& prcCondPagtoIdioma();

}  // namespace vel::contracts
