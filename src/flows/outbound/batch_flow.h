// Batch flows: the master-data exports (products, payment terms, partners). Each is a
// declaration read by one runner: the rows its statement gives for a scope (each company
// known to Veltrano, the head office, or the whole ERP) become one batch, sent in one call.
// The runner owns every step they share: the resource, the scopes, the statement and its
// parameters, the mandatory-column check (a row without one is left out and logged), the
// send and its log rows, the change pointer and the answer. A flow keeps only the hook that
// turns a row into its message.
#pragma once

#include <string>
#include <vector>

#include "core/sql.h"
#include "flows/outbound/outbound_run.h"
#include "soap/message.h"
#include "soap/service.h"

namespace vel::flows {

class CallArgs;
struct MethodRow;

// A row of a batch as the flow's hook sees it.
struct BatchRow {
    TSMVeltrano& m;
    OutboundRun& run;
    const db::Statement& row;
    const OutboundRun::Company& company;  // the scope's company (empty for a whole-ERP batch)
};

struct BatchFlow {
    enum class Scope {
        EachCompany,  // one batch per company known to Veltrano, in company order
        HeadOffice,   // one batch, for the head office (company 1)
        Whole,        // one batch, for no company in particular
    };
    // Where a statement parameter takes its value from.
    struct Param {
        enum Source { CompanyReference, Argument } source;
        const char* name;      // the statement's parameter
        const char* argument;  // Argument: the REST parameter, e.g. "AInitial"
    };
    using ServiceFactory = soap::Service (*)(bool, const std::string&, soap::HttpCaller&, const soap::Settings&);

    Scope scope;
    const char* identify;             // IDENTIFICADOR; a company scope adds " (Empresa: <code>)"
    const core::SqlText& rows;        // the documents of a scope, one per row
    std::vector<Param> params = {};   // the statement's parameters
    std::vector<std::string> mandatory = {};  // a row with one of these null is left out and logged
    const char* keyColumn;            // the log key (CHAVE) of a row's document
    const char* infoLabel;            // INFORMACOES: this label followed by ...
    const char* infoColumn;           // ... this column's text
    ServiceFactory service;
    const char* operation = "processaInterfaceAsync";
    // The message of a row (after the mandatory check).
    soap::Message (*build)(BatchRow&) = nullptr;
    // Rows left out for a missing column are logged under the resource's "VELTRANO" id rather
    // than its "MORVAN VELTRANO" id (the product export has always done so).
    bool leftOutUnderSendId = false;
    // The answer carries the refusal's reason and the batch's last document (Mensagem_Retorno
    // and Documento), for the caller to show.
    bool answerNamesFailure = false;
};

// Runs the batch flow of `method` (its `batch`) on the method's registry resource. The pointer
// moves to the run's start only when every batch sent was accepted and at least one was sent;
// then Tipo_Retorno is 0, else 1.
TRetornoFila RunBatchFlow(TSMVeltrano& m, const MethodRow& method, const CallArgs& args);

}  // namespace vel::flows
