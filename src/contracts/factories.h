// The binding factory of each Veltrano contract: binds the contract to one of the module's
// callers at an address (the registry's), or at the contract's default endpoint when the
// address is empty.
#pragma once

#include <string>

#include "soap/service.h"
#include "soap/settings.h"

namespace vel::contracts {

// All thirteen factories share this one signature and return a soap::Service by value, so code
// that picks a contract at run time can call any of them with identical arguments.
soap::Service GetPrcProdutoWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
// HTTPRIO is a non-const reference and settings a const one, so of the two only the caller object
// can be changed through these factories; the same holds for every declaration below.
soap::Service GetPrcCondPagtoWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcParceiroWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcEsOrdemWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcEsProcessoWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcEsInvoiceWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcEsEmbalagemWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcEsNotaFiscalWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcOifExportWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcEsSenfWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcEsLivrosFiscaisWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
soap::Service GetPrcEsDespesaWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);
// PrcCeContabilizacaoWSImpl is one of the contracts whose tables appear in this module; with an
// empty Addr its service falls back to the endpoint stored as the third field of that contract.
soap::Service GetPrcCeContabilizacaoWSImpl(bool UseWSDL, const std::string& Addr, soap::HttpCaller& HTTPRIO, const soap::Settings& settings);

}  // namespace vel::contracts
