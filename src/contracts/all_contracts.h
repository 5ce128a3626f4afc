// The thirteen Veltrano service contracts, for lookup by name (simulator, settings, tests).
#pragma once

#include <string_view>
#include <vector>

#include "soap/contract.h"

namespace vel::contracts {

// Products, payment terms, partners, export orders, processes, invoices, packaging, fiscal
// notes, export queue, SENF, fiscal books, expenses, exchange accounting: in this order.
const std::vector<const soap::Contract*>& allContracts();

// The contract of that name ("PrcProdutoWSImpl"), or nullptr.
const soap::Contract* findContract(std::string_view name);

}  // namespace vel::contracts
