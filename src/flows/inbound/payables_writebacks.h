// Payables write-backs: each binds one record (see records.h) to the parameters of one PL/SQL
// block and runs it inside the caller's transaction; nothing is caught, committed or rolled
// back here.
#pragma once

#include "core/tsm_veltrano.h"
#include "flows/inbound/records.h"

namespace vel::flows {

using core::TSMVeltrano;

// Payables write-backs: bind the record to the write-back's block and run it inside the
// caller's transaction; nothing is caught, committed or rolled back here.
void AtualizaDespesas(TSMVeltrano& m, const TDespesas& RDespesas);
void AtualizaAdiantamento(TSMVeltrano& m, const TAdiantamento& RAdiantamento);
void AtualizaTituloPagar(TSMVeltrano& m, const TTituloPagar& RTituloPagar);
void AtualizaCusto(TSMVeltrano& m, const TCusto& RCusto);
void AtualizaNotaEntrada(TSMVeltrano& m, const TNotaEntrada& RNotaEntrada);
void AtualizaNotaCusto(TSMVeltrano& m, const TNotaCusto& RNotaCusto);
void AtualizaVencimentos(TSMVeltrano& m, const TVencimentos& RVencimentos);
void AtualizaEntradaInvoice(TSMVeltrano& m, const TEntradaInvoice& REntradaInvoice);

}  // namespace vel::flows
