// The outbound skeleton: what every flow that sends ERP rows to Veltrano shares. A flow is
// its SQL, its mappings and its texts; it resolves its resource, walks its rows, leaves out
// (and logs) rows that lack a mandatory column, sends, and lets the run judge the answer,
// write the log rows, mark the ERP's queue rows and move the change pointer.
#pragma once

#include <optional>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/tsm_veltrano.h"
#include "soap/message.h"
#include "soap/service.h"

namespace vel::flows {

using core::TRetornoFila;
using core::TSMVeltrano;

using core::Resource;

// The resource of an inbound document flow, which cannot go on without it: a resource not
// registered, or registered without an address, raises.
Resource ResolveInbound(TSMVeltrano& m, const std::string& resource);

// A log key read from a code column: the number when the code reads as one, else 0 (which
// the log stores as null), so a code that is not a number cannot end a run.
double LogKeyOf(const db::Value& code);

// Runs `write` (log rows, queue marks, a pointer move) in one transaction when none is open,
// committed at the end and rolled back if it raises: the rows of one step are never left
// half written, and a step's many small writes cost one commit.
template <class Write>
auto WriteTogether(TSMVeltrano& m, Write&& write) {
    db::Database& cnx = m.CNX_Veltrano();
    const bool own = !cnx.inTransaction();
    if (own) cnx.begin();
    try {
        if constexpr (std::is_void_v<decltype(write())>) {
            write();
            if (own) cnx.commit();
        } else {
            auto result = write();
            if (own) cnx.commit();
            return result;
        }
    } catch (...) {
        if (own) cnx.rollback();
        throw;
    }
}

// ---- flat mappings: element <- column, constant, system code or nil ----------------------
struct Field {
    enum Kind { Column, Constant, CodSistema, Nil } kind;
    const char* element;
    const char* value = nullptr;  // the column's name, or the constant text
};
constexpr Field col(const char* element, const char* column) { return {Field::Column, element, column}; }
constexpr Field lit(const char* element, const char* text) { return {Field::Constant, element, text}; }
constexpr Field codSistema(const char* element) { return {Field::CodSistema, element}; }
constexpr Field nil(const char* element) { return {Field::Nil, element}; }

// Assigns the fields to the message in table order; a column reads as its text.
void MapFields(soap::Message& message, const db::Statement& row, std::span<const Field> fields,
               const std::string& codSistemaText = {});

// ---- sending -------------------------------------------------------------------------------
struct SendOutcome {
    enum Kind { Accepted, Refused, Fault, TransportFailure } kind = TransportFailure;
    std::string message;  // status text when accepted, else the reason
    soap::Exchange xml;   // what was sent and received, for the log rows
    bool accepted() const { return kind == Accepted; }
};

// Calls `operation` with the entries and judges the answer's statusProcessamento. An answer
// without one (absent or nil) is a refusal, as is a non-empty mensagemErro. Faults and
// transport failures come back as outcomes, with the XML exchanged so far.
// The rvalue form frees the entries once the request is written, before it is sent.
SendOutcome SendAndJudge(const soap::Service& service, const std::string& operation,
                         std::vector<soap::Message>&& entries);
SendOutcome SendAndJudge(const soap::Service& service, const std::string& operation,
                         const std::vector<soap::Message>& entries);
// The same with a request written entry by entry as the rows were read.
SendOutcome SendAndJudge(const soap::Service& service, soap::OutgoingRequest&& request);

// One document of a batch: its log key and information text and, for documents driven by the
// ERP's outbound queue, its INTEGRACAO_KOVA row.
struct BatchDocument {
    double key = 0;
    std::string info;
    bool queued = false;     // has a queue row to mark
    std::string kovaTable;   // TABELA of the queue row
    double kovaChave = 0;    // CHAVE of the queue row
    double kovaId = 0;       // ID_INTEGRACAO_KOVA of the queue row
    // A row of the document (an item, a commission, a partner) was left out for a missing
    // column: the document goes without it, but its queue row ends "E" even when the batch is
    // accepted, so that a resend by its failure row sends it whole once the ERP row is fixed.
    bool incomplete = false;
};

// A document that has no queue row: its log key and information text.
inline BatchDocument UnqueuedDocument(double key, std::string info) {
    BatchDocument d;
    d.key = key;
    d.info = std::move(info);
    return d;
}

// One run of an outbound flow. The run's start is the database server's time, read before
// any row; the change pointer, when moved, goes to one second before it, so a row changed
// while the run is sending goes out next time.
class OutboundRun {
public:
    OutboundRun(TSMVeltrano& m, const std::string& resource);
    // A run whose log rows and change pointer belong to another "MORVAN VELTRANO" resource
    // than the one it sends to (the shipment chain logs every step under "EXPEDICAO").
    OutboundRun(TSMVeltrano& m, const std::string& resource, const std::string& logResource);

    bool ok() const { return res_.ok; }
    const Resource& resource() const { return res_; }
    TSMVeltrano& module() { return m_; }

    // The companies known to Veltrano, read in full before anything is sent.
    struct Company {
        std::string code, reference, organisation;
    };
    std::vector<Company> Companies();

    // Whether `row` lacks a mandatory column. If so, a failure row naming only this row's
    // empty columns is written under `identify` (resource id `logResource`, default the
    // run's "MORVAN VELTRANO" id) and true is returned: the caller leaves the row out.
    bool Incomplete(db::Statement& row, const std::vector<std::string>& mandatory, const std::string& identify,
                    double key, const std::string& info, double logResource = -1);

    // MapFields for rows read many times in one run: the columns are looked up by name once
    // per statement and field table, then read by position. `skipEmpty`: a column whose value
    // is empty leaves its element unassigned (absent rather than empty).
    void Map(soap::Message& message, const db::Statement& row, std::span<const Field> fields,
             const std::string& codSistemaText = {}, bool skipEmpty = false);

    // Sends a batch with `operation` and judges it. Accepted: one "Executado" row keyed by the
    // last document, every queued document's row marked "I". Otherwise: one failure row per
    // document (the same XML and reason, that document's key and information text), every
    // queued row marked "E". The messages are freed before the log rows take the XML.
    // `faultIdentify`, when given, names the rows of a fault or transport failure instead of
    // `identify` (flows whose fault rows name the company while their answer rows do not).
    bool SendBatch(const soap::Service& service, const std::string& operation, std::vector<soap::Message>& entries,
                   const std::vector<BatchDocument>& docs, const std::string& identify, std::string* failure = nullptr,
                   const std::string& faultIdentify = {});
    // The same with a request written entry by entry while the rows were read (see
    // soap::OutgoingRequest): a large batch then never holds all its messages, nor them and
    // its request text together.
    bool SendBatch(const soap::Service& service, soap::OutgoingRequest&& request, const std::vector<BatchDocument>& docs,
                   const std::string& identify, std::string* failure = nullptr, const std::string& faultIdentify = {});

    // The document key of a resend: `idTransacao` is the id of an integration-log row, whose
    // CHAVE is the key. A text that is not a number writes a failure row under `identify` and
    // gives nullopt; a log id without a row gives 0, which selects nothing.
    std::optional<double> ResendKey(const std::string& idTransacao, const std::string& identify);
    // After ResendKey: an accepted send of the run marks the failure row it was asked to
    // resend, and the earlier failure rows of the same document, as no longer needing
    // attention (RESOLVE_INTEGRACAO = 0).

    // Marks one queue row ("I", "E") with the run's time.
    void MarkQueue(const BatchDocument& doc, const char* status);

    // The run's outcome so far: every send accepted, none refused.
    void NoteFailure() { failed_ = true; }
    bool anyAccepted() const { return accepted_; }
    bool anyFailed() const { return failed_; }

    void MovePointerToRunStart();

private:
    // Counts the batch, hands the memory of a large one back to the system and writes its log
    // rows and queue marks.
    bool ConcludeBatch(SendOutcome& out, const std::vector<BatchDocument>& docs, const std::string& identify,
                       std::string* failure, const std::string& faultIdentify);
    bool RecordBatch(SendOutcome& out, const std::vector<BatchDocument>& docs, const std::string& identify,
                     std::string* failure, const std::string& faultIdentify);
    // Names in the server log every document of a sent batch whose rows and marks could not be written.
    void ReportUnrecorded(const SendOutcome& out, const std::vector<BatchDocument>& docs, const std::string& error);

    // Column positions found by name, per statement and name list (or field table), for this
    // run only: the module's prepared statements outlive it, so no address is reused meanwhile.
    struct Columns {
        const db::Statement* row;
        const void* list;
        std::vector<int> indexes;
    };
    const std::vector<int>* FindColumns(const db::Statement& row, const void* list) const;
    const std::vector<int>& KeepColumns(const db::Statement& row, const void* list, std::vector<int> indexes);
    std::vector<Columns> columns_;

    TSMVeltrano& m_;
    Resource res_;
    db::DateTime runStart_;
    bool accepted_ = false, failed_ = false;
    std::optional<double> resendLogId_, resendKey_;
};

}  // namespace vel::flows
