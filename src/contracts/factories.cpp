/*
 * Binds each contract to a caller. Every Get function passes its own contract table, along with
 * the caller's UseWSDL, Addr, HTTPRIO and settings, to bindContract. bindContract rejects the
 * service-description form and otherwise hands the rest to soap::bindService. The thirteen
 * functions differ only in the table they pass, so a new contract needs one more function of the
 * same shape. Nothing here keeps state, and each call returns a soap::Service by value.
 */
#include "contracts/factories.h"

#include <stdexcept>

#include "contracts/all_contracts.h"
#include "contracts/prc_produto_ws.h"
#include "contracts/prc_cond_pagto_ws.h"
#include "contracts/prc_parceiro_ws.h"
#include "contracts/prc_es_ordem_ws.h"
#include "contracts/prc_es_processo_ws.h"
#include "contracts/prc_es_invoice_ws.h"
#include "contracts/prc_es_embalagem_ws.h"
#include "contracts/prc_es_nota_fiscal_ws.h"
#include "contracts/prc_oif_export_ws.h"
#include "contracts/prc_es_senf_ws.h"
#include "contracts/prc_es_livros_fiscais_ws.h"
#include "contracts/prc_es_despesa_ws.h"
#include "contracts/prc_ce_contabilizacao_ws.h"

namespace vel::contracts {

namespace {

// Common path of every Get function: it checks UseWSDL first, so a true flag throws
// std::logic_error naming the contract, e.g. "PrcProdutoWSImpl: binding through the service
// description is not supported", before any binding is tried.
soap::Service bindContract(const soap::Contract& contract, bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO,
                           const soap::Settings& settings) {
    // The flows bind by address only; the service-description form is not offered.
    if (UseWSDL) throw std::logic_error(std::string(contract.name) + ": binding through the service description is not supported");
    // Reached only with UseWSDL false; the address, caller and settings pass through unchanged, so
    // any check of them happens in bindService.
    return soap::bindService(contract, Addr, HTTPRIO, settings);
}

}  // namespace

// Each Get function below has this shape: with UseWSDL false it returns the service bound to Addr,
// and with true it throws as bindContract does.
soap::Service GetPrcProdutoWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcProdutoWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcCondPagtoWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcCondPagtoWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcParceiroWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcParceiroWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcEsOrdemWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcEsOrdemWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcEsProcessoWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcEsProcessoWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcEsInvoiceWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcEsInvoiceWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcEsEmbalagemWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcEsEmbalagemWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcEsNotaFiscalWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcEsNotaFiscalWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcOifExportWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcOifExportWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcEsSenfWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcEsSenfWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcEsLivrosFiscaisWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcEsLivrosFiscaisWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

soap::Service GetPrcEsDespesaWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcEsDespesaWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

// Last of the thirteen, matching the final entry in allContracts' order.
soap::Service GetPrcCeContabilizacaoWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings) {
    return bindContract(prcCeContabilizacaoWSImpl(), UseWSDL, Addr, HTTPRIO, settings);
}

}  // namespace vel::contracts
