// Contract PrcEsDespesaWSImpl, Veltrano's expense read service: its operations and the element
// tables of its message types.
#pragma once

#include "soap/contract.h"

namespace vel::contracts {

const soap::Contract& prcEsDespesaWSImpl();

// Selection of expense requests by getPagamento, getPrestacaoContas and getAdiantamentoDespesa.
const soap::MessageType& filterEsAdiantDespesas();
// Selection of getDespesas: filterEsAdiantDespesas plus tipoSp.
const soap::MessageType& filterEsAdiantDespesasAll();
// One expense request with its detail lines and payment types. Its flexible elements come as
// strings, dates, then numbers.
const soap::MessageType& esAdiantDespesas();
// One detail line (one expense) of a request. Its flexible elements come as strings, numbers, then
// dates, without prefix.
const soap::MessageType& esAdiantDespesasDetalhes();
// A payment type of an expense request (received, not read).
const soap::MessageType& esAdiantamentoPgtosTipos();

}  // namespace vel::contracts
