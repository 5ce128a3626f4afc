// Types and flags shared by the Veltrano contracts: the processing status answered by every
// send operation, the declared fault type, and the flag sets of operation parameters and results.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

// Answer of processaInterface / processaInterfaceAsync: idProcessamento, mensagemErro, status;
// optional text, no namespace. An empty or absent mensagemErro means the service accepted the data.
const soap::MessageType& statusProcessamento();

// Fault detail "Exception" with its one element "message" (optional, no namespace).
const soap::MessageType& exceptionFault();

// A single operation parameter: one element in the service's namespace.
inline constexpr unsigned kParam = soap::kQualified;
// The array parameter of processaInterfaceAsync: one element per entry, an entry without an
// object written as xsi:nil.
inline constexpr unsigned kAsyncParam =
    soap::kOptional | soap::kUnbounded | soap::kNillable | soap::kQualified;
// The "return" element of processaInterface / processaInterfaceAsync.
inline constexpr unsigned kReturn = soap::kOptional;
// The result list of a read operation.
inline constexpr unsigned kResultList = soap::kOptional | soap::kUnbounded | soap::kQualified;
// The result list of getContabilizacao, whose elements carry no namespace.
inline constexpr unsigned kUnqualifiedResultList = soap::kOptional | soap::kUnbounded;

}  // namespace vel::contracts
