// ERP reference lookups: turn the references and business numbers of Veltrano's documents
// into the ERP's internal keys. Used by every inbound flow.
#pragma once

#include <string>

#include "core/tsm_veltrano.h"

namespace vel::flows {

using core::TSMVeltrano;

// Lookups: each runs one read-only statement on CNX_Veltrano and returns the first column of
// the first row; no row gives 0 (the empty text for ReturnDescricao). Nothing is caught:
// database errors reach the caller, and so does a text that does not read as a number
// (std::invalid_argument).
//
// In a run (TSMVeltrano::RunMemo) the lookups of reference data (companies, accounts, banks,
// currencies, products, payment categories, commitments, sales orders' items and forwarders,
// export invoices' keys) answer a question they have answered in the run from the module's
// reference rows (core::ReferenceRows): a run of many documents then asks the ERP once per
// company or account, not once per document. Only rows found are kept, and they are forgotten
// when the connection rolls a transaction back. Lookups of documents the run itself writes
// (payables, payment orders, contracts) always ask the ERP.

double ReturnEmpenho(TSMVeltrano& m, double ACodigo);
// ATipo 0: by business-area code, 1: by Veltrano reference, 2: by organisation id,
// 3: AIdKOVA is an ERP entity code; the company with that entity's tax number.
double ReturnEmpresa(TSMVeltrano& m, const std::string& AIdKOVA, double ATipo);
double ReturnEmpresaMatriz(TSMVeltrano& m, double AEmpresa);  // head office of a branch, else the company itself
double ReturnHistorico(TSMVeltrano& m, const std::string& ATipo, double AEmpresa);  // "AN", "ACC" or "ACE"
double ReturnInvoice(TSMVeltrano& m, const std::string& AInvoice, double AOrdem);
double ReturnMoeda(TSMVeltrano& m, const std::string& ASigla);
double ReturnPagtoContrato(TSMVeltrano& m, double AContrato, double ATipo);  // 0: the link's key, else its payment-order item
double ReturnPFinanceiro(TSMVeltrano& m, double AConta, const db::DateTime& AVigencia);
double ReturnProduto(TSMVeltrano& m, double APartNumber);
std::string ReturnDescricao(TSMVeltrano& m, double AOrdem, double APartNumber);
// The FOB unit value and the unit freight of a product in a sales order; 0 when the order
// does not hold the product or a value is null.
struct ValoresItem {
    double fob = 0, frete = 0;
};
ValoresItem ReturnValoresItem(TSMVeltrano& m, double AOrdem, double AProduto);
double ReturnProvisaoDespesas(TSMVeltrano& m, double AId);
double ReturnTipoPagto(TSMVeltrano& m, double ATipo);
double ReturnTitulo(TSMVeltrano& m, double AFornecedor, const std::string& ANumDocumento);
double ReturnConta(TSMVeltrano& m, double AConta);
double ReturnContrato(TSMVeltrano& m, const std::string& AContrato);
std::string ReturnOperacao(const std::string& AText);  // "C" for "CONTRATO ACC", else "A"
double ReturnOrdemItem(TSMVeltrano& m, double AIdOrdemPagto, double AOrdem);
double ReturnOrdemPagto(TSMVeltrano& m, const std::string& ANumero, double AEmpresa);
// Any company; a new key when not stored. AStored, when given, tells whether it was stored.
double ReturnOrdemPgto(TSMVeltrano& m, const std::string& AOrdem, bool* AStored = nullptr);
double ReturnBanco(TSMVeltrano& m, double ACodigo);
double ReturnCCambio(TSMVeltrano& m, const std::string& ANumero, double ATipo);  // 0: operation 'P' only, 1: any
double ReturnCContabil(TSMVeltrano& m, double AConta, double AEmpresa);
double ReturnCCorrente(TSMVeltrano& m, const std::string& AConta, double ABanco, double AEmpresa);
double ReturnCCorrenteMatriz(TSMVeltrano& m, const std::string& AConta, double ABanco, double AEmpresa);
double FindObjeto(TSMVeltrano& m, double AConta);  // whether the mapped account needs a cost centre
// The customs forwarder of a sales order: ATipo 0 the order of invoice AInvoice, 1 order AOrdem.
double FindDespachante(TSMVeltrano& m, double AInvoice, double AOrdem, double ATipo);


}  // namespace vel::flows
