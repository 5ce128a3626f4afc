// The inbound document skeleton: what every flow that books one queued Veltrano document into
// the ERP shares. A flow is its texts, its read, its mapping onto write-back records and its
// checks; the skeleton gives it:
//  - the resource, and the "already integrated" check (an entry whose acknowledgement was lost
//    after its commit is only acknowledged again, never booked twice);
//  - the read, its XML kept for the rows: an empty answer is a failure row; no SOAP
//    answer at all leaves the entry waiting and stops the run;
//  - one transaction from the start of the document;
//  - a failure that sticks: after the first failure no later success turns the document back;
//  - on failure: roll back first, then write the failure row (so it survives);
//  - on success: the success row and the change pointer committed with the document (in a
//    queue run the pointer moves at most once a second, see QueueRun), and the document's
//    earlier failure rows marked as no longer needing attention.
// Values of Veltrano's XML that do not convert are told apart in the log ("Erro Estrutura
// XML") from bad values read from the ERP and other errors.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <vector>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/tsm_veltrano.h"
#include "flows/inbound/queue_entry.h"
#include "flows/inbound/read_ahead.h"
#include "flows/method_table.h"
#include "flows/outbound/outbound_run.h"
#include "soap/message.h"
#include "soap/parser.h"
#include "soap/service.h"

namespace vel::flows {

// A text of Veltrano's document that is not the number or date it must be.
class XmlValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Conversions of the texts in Veltrano's documents. A text that does not read raises
// XmlValueError naming the element.
double InboundNumber(const std::string& AText, const std::string& AElement);  // strict; "." decimal
double InboundNumberOr0(const std::string& AText);                            // 0 when it does not read
double InboundValue(const soap::Message& AMsg, const std::string& AElement);   // decimal element, strict
double InboundValueOr0(const soap::Message& AMsg, const std::string& AElement);
// A required date-time. InboundDateTime keeps the wall-clock time as written (a time zone is
// dropped); InboundUtcDateTime reads it as a UTC date-time, the time zone offset applied
// (22:00-03:00 on the 10th is 01:00 on the 11th).
db::DateTime InboundDateTime(const soap::Message& AMsg, const std::string& AElement);
db::DateTime InboundUtcDateTime(const soap::Message& AMsg, const std::string& AElement);
bool IsConversionError(const std::exception& AError);

// The texts of one inbound flow (identifiers and situation texts differ between flows).
struct InboundTexts {
    const char* identify;                 // IDENTIFICADOR of the document's rows
    const char* identifyError = nullptr;  // IDENTIFICADOR of a row written for an exception (default: identify)
    const char* falhaEstrutura = "Falha na Execução. Erro Estrutura XML. ";  // situation of an XML conversion error
    const char* falhaExecucao = core::kFalhaExecucao;                         // situation of other failures
    // The failure row's message is prefix + reason + suffix; the acknowledgement carries the
    // bare reason.
    const char* failurePrefix = "";
    const char* failureSuffix = "";
    // Whether a failed entry's acknowledgement carries the reason and the document text.
    bool ackReason = true;
    // When set, the document's information text is this label and the entry's pkNumber01, which
    // must be there (an entry without one is an XML conversion error), set before the hook runs.
    const char* numberLabel = nullptr;
    // The exchange launches: an error raised while booking writes a row of its own, after the
    // rollback (so that it survives), under `identify`; then the document fails.
    struct LaunchError {
        const char* falhaEstrutura;  // the row's situation for a text that did not convert (else falhaExecucao)
        enum Message { What, ReasonWhat, ReasonSlashWhat } message;  // the row's message: the error, or
                                                                     // the reason so far and the error
        enum Fails {
            WithReasonElseWhat,  // the document fails with the reason so far, or the error when none
            WithMessage,         // ... with the row's message; its failure row follows
            WithMessageLogged,   // ... with the row's message, the row just written being its failure row
        } fails;
    };
    std::optional<LaunchError> launchError = std::nullopt;
};

// One queue entry's document while its flow books it.
class InboundDocument {
public:
    // `ahead`: the read the dispatcher made ahead for the entry, which Read takes when it makes
    // that read. `plan`: the flow only runs up to its read (PlanRead): Read keeps the read in
    // `plan` instead of making it, and Begin refuses.
    InboundDocument(TSMVeltrano& m, const InboundTexts& texts, const QueueEntry& entry, Resource resource,
                    PrefetchedRead* ahead = nullptr, std::optional<PlannedRead>* plan = nullptr);

    TSMVeltrano& m;
    const QueueEntry& entry;
    const Resource& resource() const { return res_; }
    double chave() const { return chave_; }  // the entry's idTransacao, the key the rows carry

    // The entry's pkNumber01; an entry without one is an XML conversion error (an empty filter
    // would match every document).
    double PkNumber01() const;
    // The entry's pkVc201, the key of the flows that name their document by a text (a SENF or
    // fiscal-note number); an entry without one is an XML conversion error, for the same reason.
    const std::string& PkVc201() const;

    // The document's information text (LInfo): the rows' INFORMACOES and the acknowledgement's
    // document text.
    std::string info;

    // The XML of the document's read (Read), which its rows carry.
    soap::Exchange xml;

    // Reads the document with `operation`; its XML is kept in `xml`. No SOAP answer at
    // all raises NoAnswer (the entry stays waiting); a fault or an unreadable answer raises as
    // usual (the document fails). An empty list is returned as is: see Empty().
    soap::Result Read(const soap::Service& service, const std::string& operation, const soap::Message& filter);

    // The document's one transaction, opened at most once.
    void Begin();

    // Marks the document failed with `reason` (the first failure sticks; a later reason
    // replaces the text, or is appended with FailMore).
    void Fail(const std::string& reason);
    void FailMore(const std::string& reason);
    bool failed() const { return failed_; }
    const std::string& reason() const { return reason_; }

    // Nothing is done for the entry now: it stays waiting (Tipo_Retorno 2) and no row is written.
    void Wait() { waiting_ = true; }
    bool waiting() const { return waiting_; }

    // The service answered with no document: fails with "XML não retornado pelo WebService!".
    void Empty();
    // Fails with a reason that the failure row carries as it stands (no prefix or suffix).
    void FailPlain(const std::string& reason);
    bool plain() const { return plain_; }
    // Fails when the flow has already rolled the document back and written the failure's row
    // itself: no further row is written for it.
    void FailLogged(const std::string& reason);
    bool logged() const { return logged_; }

    // Writes a row of this document: `situation`, message, the read's XML, `identify`.
    void LogRow(const char* identify, const std::string& situation, const std::string& message);

    // Raised by Read when Veltrano gave no SOAP answer.
    struct NoAnswer : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

private:
    const InboundTexts& texts_;
    Resource res_;
    PrefetchedRead* ahead_;               // until taken
    std::optional<PlannedRead>* plan_;    // set while planning
    double chave_ = 0;
    bool failed_ = false, waiting_ = false, plain_ = false, logged_ = false;
    std::string reason_;
};

// A queue run, while alive; the dispatcher hands it to the booking of each entry (QueueTurn).
// It saves the ERP two statements per
// document that a document does not need on its own:
//  - What the log holds for the run's entries (integrated before, rows still open) is read
//    for up to kLogKeysAtOnce entries in one statement, from the entry being booked onward.
//    A log row of an entry is only ever written while that entry is booked, and runs of one
//    flow never overlap (the run lease), so what was read holds until the entry is booked;
//    an entry whose key repeats is read again at its turn.
//  - The flow's change pointer moves with the first document the run books, then with a
//    document only when a second has passed since it last moved (the pointer is a date of
//    whole seconds), and once more as the run ends when documents were booked since.
class QueueRun {
public:
    static constexpr size_t kLogKeysAtOnce = 32;

    QueueRun(TSMVeltrano& m, std::vector<double> keys);
    ~QueueRun();  // moves the pointer a last time when documents were booked since it moved
    QueueRun(const QueueRun&) = delete;
    QueueRun& operator=(const QueueRun&) = delete;

    // Entry `index` of the run is being booked.
    void Booking(size_t index) { index_ = index; }

    struct LogState {
        bool integrated = false, open = false;
    };
    // What the log holds for the entry being booked, when its key is `key`.
    std::optional<LogState> Log(double idRec, double key);
    // Whether the pointer moves with the document being booked (inside its transaction).
    bool PointerDue(double idRec) const;
    // The document was committed, with the pointer moved or not.
    void Committed(double idRec, bool pointerMoved);

private:
    void ReadLogAhead(double idRec);
    void MoveLastPointer() noexcept;

    TSMVeltrano& m_;
    std::vector<double> keys_;
    size_t index_ = 0;
    double logResource_ = -1;
    std::map<double, LogState> log_;  // read ahead, not yet taken
    double pointerResource_ = 0;
    bool pointerDue_ = false;    // documents booked since the pointer last moved
    bool pointerMoved_ = false;  // the pointer moved in this run
    std::chrono::steady_clock::time_point movedAt_{};
};

// An inbound document flow as its method declares it (MethodRow::document): its texts and
// the hook that reads and books one document. Everything else is the skeleton's.
struct InboundFlow {
    InboundTexts texts;
    void (*book)(InboundDocument&);
};

// What a queue run hands the booking of its entry in turn; a document booked on its own has
// none of it.
struct QueueTurn {
    QueueRun* run = nullptr;          // the run: the log state read ahead, the pointer's pace
    PrefetchedRead* ahead = nullptr;  // the entry's read made ahead, when there is one
};

// Runs the document flow of `method` for one queue entry on the skeleton: resolves the
// method's resource (a missing one raises, so the dispatcher leaves the entry waiting), skips
// entries already integrated, runs the flow's hook, then rolls back and logs the failure, or
// logs the success with the pointer and commits.
TRetornoFila RunInboundDocument(TSMVeltrano& m, const MethodRow& method, const QueueEntry& entry,
                                const QueueTurn& turn = {});

// Runs the document flow of `method` for `entry` only up to its read (see PlanRead), which it
// keeps in `plan` and raises ReadReached; NoPlan when the flow would write first or its
// resource is not yet found in this run. No registry read, no check, no row.
void PlanInboundDocument(TSMVeltrano& m, const MethodRow& method, const QueueEntry& entry,
                         std::optional<PlannedRead>& plan);

}  // namespace vel::flows
