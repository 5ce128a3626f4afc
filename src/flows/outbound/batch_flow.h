// Batch flows: the outbound flows that send the rows a statement gives for a scope (each
// company known to Veltrano, the head office, or the whole ERP) as one batch, in one call. The
// master-data exports (products, payment terms, partners) read the rows changed since the
// last run; the sales orders and fiscal notes read the documents the ERP queued for Veltrano
// in INTEGRACAO_KOVA and mark each queue row with its batch's outcome. Each flow is a
// declaration read by one runner, which owns every step they share: the resource, the scopes,
// the statement and its parameters (a resend's and an invoice's statement), the
// mandatory-column checks (a row without one is left out and logged), the send and its log
// rows, the queue marks, the change pointer and the answer. A flow keeps only the hook that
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
struct BatchFlow;

// What a run of a batch flow is asked to send.
struct BatchCall {
    const CallArgs* args = nullptr;  // the REST call's arguments, read by Argument parameters
    std::string idTransacao;         // a resend: the integration-log id of a failed document
    double idInvoice = 0;            // the queued documents of this invoice only (0: all pending ones)

    bool resend() const { return !idTransacao.empty(); }
    bool invoice() const { return !resend() && idInvoice > 0; }
};

// A row of a batch as the flow's hook sees it.
struct BatchRow {
    TSMVeltrano& m;
    OutboundRun& run;
    const db::Statement& row;
    const OutboundRun::Company& company;  // the scope's company (empty for a whole-ERP batch)
    const BatchFlow& flow;
    const BatchCall& call;
    const std::string& identify;  // the scope's IDENTIFICADOR
    double key;                   // the document's log key
    const std::string& info;      // and its INFORMACOES
    db::Value queueKey, queueId;  // a queued document: the CHAVE and ID_INTEGRACAO_KOVA of its queue row

    // Whether a detail row the hook read (an item, a commission, a partner) lacks one of the
    // flow's detail-mandatory columns that are columns of its statement. If so it is logged
    // on a failure row of its own and true is returned: the hook leaves it out, the document
    // still goes, but its queue row ends "E" and the run answers failure.
    bool LeftOut(db::Statement& detail);
    bool incomplete = false;  // a detail row was left out
};

struct BatchFlow {
    enum class Scope {
        EachCompany,  // one batch per company known to Veltrano, in company order
        HeadOffice,   // one batch, for the head office (company 1)
        Whole,        // one batch, for no company in particular
    };
    // Where a statement parameter takes its value from.
    struct Param {
        enum Source {
            CompanyReference,  // text: the scope company's REFERENCIA_KOVA
            CompanyCode,       // number: the scope company's code
            Argument,          // text: the REST argument `argument`
            ResendKey,         // number: the key of the document a resend names (bound on a resend only)
            Invoice,           // number: BatchCall::idInvoice (bound in an invoice's run only)
        } source;
        const char* name;                // the statement's parameter
        const char* argument = nullptr;  // Argument: the REST parameter, e.g. "AInitial"
    };
    // How the log key is read from its column.
    enum class KeyRead {
        Code,    // a code: its number when it reads as one, else 0 (LogKeyOf)
        Number,  // a number column: its value, 0 when null
    };
    // When the change pointer moves, and what the answer says.
    enum class PointerRule {
        EveryBatchAccepted,  // moves only when a batch was sent and every batch sent was accepted;
                             // the run succeeds only then
        AnyBatchAccepted,    // moves when any batch was accepted; the run succeeds unless a batch
                             // failed or a detail row was left out (nothing to send is success)
    };
    // The failure rows a batch that was not accepted writes.
    enum class FailureRows {
        LastDocument,  // one, keyed by the batch's last document
        EachDocument,  // one per document, so that each can be resent by its own log id
    };
    // The ERP's outbound queue the documents come from (INTEGRACAO_KOVA). A flow with a queue
    // marks each document's queue row "I" or "E" once its batch is judged.
    struct Queue {
        const char* table = nullptr;                 // TABELA of the queue rows (null: no queue)
        const char* keyColumn = nullptr;             // the row's column with the queue row's CHAVE
        const char* idColumn = "ID_INTEGRACAO_KOVA";  // and the one with its id
    };
    using ServiceFactory = soap::Service (*)(bool, const std::string&, soap::HttpCaller&, const soap::Settings&);

    Scope scope;
    const char* identify;             // IDENTIFICADOR; a company scope adds " (Empresa: <code>)"
    const core::SqlText& rows;        // the documents of a scope, one per row
    std::vector<Param> params = {};   // the statement's parameters
    // A resend (AIdTransacao, the log id of a failure row) reads its document with this
    // statement instead (null: the flow takes no resend); an invoice's run with this one.
    const core::SqlText* resendRows = nullptr;
    const core::SqlText* invoiceRows = nullptr;
    std::vector<std::string> mandatory = {};        // a row with one of these null is left out and logged
    std::vector<std::string> detailMandatory = {};  // checked on the detail rows by BatchRow::LeftOut
    const char* keyColumn;            // the log key (CHAVE) of a row's document
    KeyRead keyRead = KeyRead::Code;
    const char* infoLabel;            // INFORMACOES: this label followed by ...
    const char* infoColumn;           // ... this column's text
    Queue queue = {};
    ServiceFactory service;
    soap::HttpCaller core::Callers::*caller = &core::Callers::HttpRIO;  // the module's caller it sends with
    const char* operation = "processaInterfaceAsync";
    // The message of a row (after the mandatory check).
    soap::Message (*build)(BatchRow&) = nullptr;
    PointerRule pointer = PointerRule::EveryBatchAccepted;
    FailureRows failureRows = FailureRows::LastDocument;
    // Rows left out for a missing column are logged under the resource's "VELTRANO" id rather
    // than its "MORVAN VELTRANO" id (the product export has always done so).
    bool leftOutUnderSendId = false;
    // The rows of an answer (accepted or refused) go under the bare identifier; a fault's, a
    // transport failure's and a left-out row's under the company one (the sales orders).
    bool answerRowsBare = false;
    // The answer carries the refusal's reason and the batch's last document (Mensagem_Retorno
    // and Documento), for the caller to show.
    bool answerNamesFailure = false;
};

// Runs the batch flow of `method` (its `batch`) on the method's registry resource, with the
// REST call's arguments (AIdTransacao, when the method takes it, asks for a resend).
TRetornoFila RunBatchFlow(TSMVeltrano& m, const MethodRow& method, const CallArgs& args);
// The same for a caller beside the REST method (the shipment chain sends an invoice's orders).
TRetornoFila RunBatchFlow(TSMVeltrano& m, const MethodRow& method, const BatchCall& call);

}  // namespace vel::flows
