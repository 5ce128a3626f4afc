#include "flows/inbound/inbound_document.h"

#include <algorithm>

#include "flows/inbound/read_ahead.h"
#include "ops/metrics.h"
#include "soap/errors.h"
#include "soap/xsd_values.h"
#include "common/text.h"

namespace vel::flows {

using core::kExecutado;

namespace {

// Once a document is in the ERP, the failure rows its flow wrote for it earlier (same resource,
// same queue transaction) describe problems that are solved.
const core::SqlText kResolveDocumentRows{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_LOG
SET RESOLVE_INTEGRACAO = 0
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO
AND CHAVE = :CHAVE
AND RESOLVE_INTEGRACAO <> 0)sql"};

// What the log holds for the documents of up to QueueRun::kLogKeysAtOnce keys, read in one
// statement: whether each was integrated, and whether rows of it still need attention (keys
// not used repeat the first one).
const core::SqlText kDocumentsLog{R"sql(SELECT CHAVE, NVL(MAX(CASE WHEN SITUACAO = :SITUACAO THEN 1 ELSE 0 END), 0) EXECUTADO,
NVL(MAX(CASE WHEN RESOLVE_INTEGRACAO <> 0 THEN 1 ELSE 0 END), 0) PENDENTE
FROM ARVEN_MAT.INTEGRACAO_LOG
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO
AND CHAVE IN (:C1, :C2, :C3, :C4, :C5, :C6, :C7, :C8, :C9, :C10, :C11, :C12, :C13, :C14, :C15, :C16,
:C17, :C18, :C19, :C20, :C21, :C22, :C23, :C24, :C25, :C26, :C27, :C28, :C29, :C30, :C31, :C32)
GROUP BY CHAVE)sql"};

using DocumentLog = QueueRun::LogState;

// The log state of each of `keys` (1 to kLogKeysAtOnce of them), into `into`.
void ReadDocumentLogs(TSMVeltrano& m, double AIdRec, const std::vector<double>& keys, std::map<double, DocumentLog>& into) {
    db::Statement& q = m.Prepared(kDocumentsLog);
    q.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRec));
    q.bind("SITUACAO", db::Value::text(kExecutado));
    for (size_t i = 0; i < QueueRun::kLogKeysAtOnce; ++i)
        q.bind("C" + std::to_string(i + 1), db::Value::number(i < keys.size() ? keys[i] : keys.front()));
    q.execute();
    for (const double k : keys) into[k] = {};
    while (q.next()) into[q.column(0).asNumber()] = {q.column(1).asNumber() != 0, q.column(2).asNumber() != 0};
    q.close();  // no cursor left open on the log
}

// What the log holds for the document of AKey: from what `run` read ahead when there is a run.
DocumentLog ReadDocumentLog(TSMVeltrano& m, QueueRun* run, double AIdRec, double AKey) {
    if (AKey == 0) return {};
    if (run)
        if (auto ahead = run->Log(AIdRec, AKey)) return *ahead;
    std::map<double, DocumentLog> found;
    ReadDocumentLogs(m, AIdRec, {AKey}, found);
    return found[AKey];
}

void ResolveDocumentRows(TSMVeltrano& m, double AIdRec, double AKey) {
    if (AKey == 0) return;
    db::Statement& q = m.Prepared(kResolveDocumentRows);
    q.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRec));
    q.bind("CHAVE", db::Value::number(AKey));
    q.execute();
}

}  // namespace

// ---- conversions of document texts --------------------------------------------------------

double InboundNumber(const std::string& AText, const std::string& AElement) {
    if (auto n = db::parseNumber(trimmed(AText))) return *n;
    throw XmlValueError("<" + AElement + "> \"" + AText + "\" não é um número válido");
}

double InboundNumberOr0(const std::string& AText) {
    auto n = db::parseNumber(trimmed(AText));
    return n ? *n : 0;
}

double InboundValue(const soap::Message& AMsg, const std::string& AElement) {
    if (!AMsg.has(AElement) || trimmed(AMsg.text(AElement)).empty())
        throw XmlValueError("<" + AElement + "> não informado");
    return InboundNumber(AMsg.text(AElement), AElement);
}

double InboundValueOr0(const soap::Message& AMsg, const std::string& AElement) {
    return InboundNumberOr0(AMsg.text(AElement));
}

namespace {

db::DateTime dateTimeOf(const soap::Message& AMsg, const std::string& AElement,
                        std::optional<soap::DateTime> (*parse)(std::string_view)) {
    const std::string& text = AMsg.text(AElement);
    if (trimmed(text).empty()) throw XmlValueError("<" + AElement + "> não informado");
    const auto d = parse(text);
    if (!d || !d->valid()) throw XmlValueError("<" + AElement + "> \"" + text + "\" não é uma data válida");
    return db::DateTime{d->year, d->month, d->day, d->hour, d->minute, d->second};
}

}  // namespace

db::DateTime InboundDateTime(const soap::Message& AMsg, const std::string& AElement) {
    return dateTimeOf(AMsg, AElement, soap::parseDateTime);
}

db::DateTime InboundUtcDateTime(const soap::Message& AMsg, const std::string& AElement) {
    return dateTimeOf(AMsg, AElement, soap::parseUtcDateTime);
}

bool IsConversionError(const std::exception& AError) {
    return dynamic_cast<const std::invalid_argument*>(&AError) != nullptr;
}

// ---- the document --------------------------------------------------------------------------

InboundDocument::InboundDocument(TSMVeltrano& module, const InboundTexts& texts, const QueueEntry& e, Resource resource,
                                 PrefetchedRead* ahead, std::optional<PlannedRead>* plan)
    : m(module),
      entry(e),
      texts_(texts),
      res_(std::move(resource)),
      ahead_(ahead),
      plan_(plan),
      chave_(InboundNumberOr0(e.idTransacao)) {
    info = "Nº Documento: " + (e.pkNumber01 ? soap::formatDecimal(*e.pkNumber01) : std::string());
}

double InboundDocument::PkNumber01() const {
    if (!entry.pkNumber01) throw XmlValueError("<pkNumber01> da entrada da fila não informado");
    return *entry.pkNumber01;
}

const std::string& InboundDocument::PkVc201() const {
    if (trimmed(entry.pkVc201).empty()) throw XmlValueError("<pkVc201> da entrada da fila não informado");
    return entry.pkVc201;
}

soap::Result InboundDocument::Read(const soap::Service& service, const std::string& operation,
                                   const soap::Message& filter) {
    if (plan_) {
        *plan_ = PlannedRead{service, operation, filter, service.request(operation, {filter})};
        throw ReadReached{};
    }
    xml = {};
    try {
        // The same read made ahead by the dispatcher, when there is one: its answer (or what
        // it raised) and its exchanged XML, as if it were made now.
        PrefetchedRead* ahead =
            ahead_ ? TakeMatching(ahead_, service, operation, service.request(operation, {filter})) : nullptr;
        if (ahead) {
            xml = std::move(ahead->xml);
            if (ahead->error) std::rethrow_exception(ahead->error);
            return std::move(ahead->result);
        }
        return service.call(operation, filter, &xml);
    } catch (const soap::ResponseError&) {
        throw;  // an answer that cannot be read fails the document
    } catch (const soap::TransportError& e) {
        throw NoAnswer(e.what());
    }
}

void InboundDocument::Begin() {
    if (plan_) throw NoPlan{};  // a flow that would write before its read is not read ahead
    if (!m.CNX_Veltrano().inTransaction()) m.CNX_Veltrano().begin();
}

void InboundDocument::Fail(const std::string& reason) {
    failed_ = true;
    reason_ = reason;
}

void InboundDocument::FailMore(const std::string& reason) {
    failed_ = true;
    reason_ += reason;
}

void InboundDocument::Empty() { FailPlain("XML não retornado pelo WebService!"); }

void InboundDocument::FailPlain(const std::string& reason) {
    Fail(reason);
    plain_ = true;
}

void InboundDocument::FailLogged(const std::string& reason) {
    Fail(reason);
    logged_ = true;
}

void InboundDocument::LogRow(const char* identify, const std::string& situation, const std::string& message) {
    m.Log({.resource = res_.idApi,
           .identify = identify,
           .key = chave_,
           .situation = situation,
           .message = message,
           .request = xml.request,
           .response = xml.response,
           .info = info});
}

// ---- the queue run -------------------------------------------------------------------------

QueueRun::QueueRun(TSMVeltrano& m, std::vector<double> keys) : m_(m), keys_(std::move(keys)) {}

QueueRun::~QueueRun() {
    // Documents booked since the pointer last moved: it moves once more, on its own (a run
    // that ends with a transaction open has failed; the pointer then stays where it is).
    if (pointerDue_ && !m_.CNX_Veltrano().inTransaction()) MoveLastPointer();
}

std::optional<QueueRun::LogState> QueueRun::Log(double idRec, double key) {
    if (index_ >= keys_.size() || keys_[index_] != key) return std::nullopt;  // not the entry in turn
    if (idRec != logResource_) {
        log_.clear();
        logResource_ = idRec;
    }
    auto found = log_.find(key);
    if (found == log_.end()) {
        ReadLogAhead(idRec);
        found = log_.find(key);
        if (found == log_.end()) return std::nullopt;
    }
    const LogState state = found->second;
    log_.erase(found);  // read again should the key come back later in the run
    return state;
}

void QueueRun::ReadLogAhead(double idRec) {
    // The keys from the entry in turn onward, each once: a key that repeats within them is read
    // again at its second turn, after its first one has written its rows.
    std::vector<double> keys;
    for (size_t i = index_; i < keys_.size() && keys.size() < kLogKeysAtOnce; ++i)
        if (keys_[i] != 0 && std::find(keys.begin(), keys.end(), keys_[i]) == keys.end()) keys.push_back(keys_[i]);
    if (!keys.empty()) ReadDocumentLogs(m_, idRec, keys, log_);
}

bool QueueRun::PointerDue(double idRec) const {
    return !pointerMoved_ || idRec != pointerResource_ ||
           std::chrono::steady_clock::now() - movedAt_ >= std::chrono::seconds(1);
}

void QueueRun::Committed(double idRec, bool pointerMoved) {
    if (pointerDue_ && idRec != pointerResource_) MoveLastPointer();
    pointerResource_ = idRec;
    pointerDue_ = !pointerMoved;
    if (pointerMoved) {
        pointerMoved_ = true;
        movedAt_ = std::chrono::steady_clock::now();
    }
}

void QueueRun::MoveLastPointer() noexcept {
    pointerDue_ = false;
    try {
        m_.AtualizaPonteiro(pointerResource_);  // logs its own failure
    } catch (const std::exception&) {
        // the failure row could not be written either; the pointer stays where it is
    }
}

// ---- the skeleton --------------------------------------------------------------------------

namespace {

// An error that ended the booking of a launch (see InboundTexts::LaunchError).
void LaunchFailed(InboundDocument& doc, const InboundTexts& texts, const InboundTexts::LaunchError& rule,
                  const std::exception& error) {
    using L = InboundTexts::LaunchError;
    const std::string what = error.what();
    const std::string message = rule.message == L::What         ? what
                                : rule.message == L::ReasonWhat ? doc.reason() + what
                                                                : doc.reason() + " / " + what;
    if (doc.m.CNX_Veltrano().inTransaction()) doc.m.CNX_Veltrano().rollback();
    doc.LogRow(texts.identify, IsConversionError(error) ? rule.falhaEstrutura : core::kFalhaExecucao, message);
    switch (rule.fails) {
        case L::WithReasonElseWhat: doc.Fail(doc.reason().empty() ? what : doc.reason()); break;
        case L::WithMessage: doc.Fail(message); break;
        case L::WithMessageLogged: doc.FailLogged(message); break;
    }
}

// Books the entry's document on the skeleton (see RunInboundDocument), leaving its outcome in `ret`.
void BookDocument(TSMVeltrano& m, QueueRun* run, const std::string& resource, const InboundFlow& flow,
                  InboundDocument& doc, TRetornoFila& ret) {
    const InboundTexts& texts = flow.texts;
    const double idRecurso = doc.resource().idApi;
    auto rollback = [&] {
        if (m.CNX_Veltrano().inTransaction()) m.CNX_Veltrano().rollback();
    };
    auto failure = [&](const std::string& reason) {
        ret.Tipo_Retorno = 1;
        ops::countDocument(resource, "failed");
        if (!texts.ackReason) return;
        ret.Mensagem_Retorno = reason;
        ret.Documento = doc.info;
    };
    const char* identifyError = texts.identifyError ? texts.identifyError : texts.identify;
    // The ERP stayed busy during the document (a lock held elsewhere longer than the lock
    // wait), whether the flow caught that error or not: nothing is wrong with the document, so
    // it is not failed; it stays waiting, unacknowledged, and the run stops.
    const long long busyBefore = db::busyErrorsOnThisThread();
    auto erpBusy = [&] { return db::busyErrorsOnThisThread() != busyBefore; };
    auto leaveWaiting = [&](const std::string& reason) {
        rollback();
        ret.Tipo_Retorno = 1;
        ret.Mensagem_Retorno = reason;
        ret.SemResposta = ret.ErpOcupado = true;
        doc.LogRow(identifyError, texts.falhaExecucao,
                   "ERP ocupado; a entrada continua na fila para a próxima execução. Erro: " + reason);
    };

    try {
        // Runs of an event never overlap, so what the log says now holds until the commit.
        const DocumentLog earlier = ReadDocumentLog(m, run, idRecurso, doc.chave());
        if (earlier.integrated) {
            if (earlier.open) ResolveDocumentRows(m, idRecurso, doc.chave());
            ret.Tipo_Retorno = 0;  // booked by an earlier run whose acknowledgement was lost
            return;
        }
        if (texts.numberLabel) doc.info = texts.numberLabel + soap::formatDecimal(doc.PkNumber01());
        if (!texts.launchError) {
            flow.book(doc);
        } else {
            try {
                flow.book(doc);
            } catch (const InboundDocument::NoAnswer&) {
                throw;  // no answer at all: the entry stays waiting
            } catch (const std::exception& e) {
                LaunchFailed(doc, texts, *texts.launchError, e);
            }
        }
        if (erpBusy()) return leaveWaiting(doc.reason());
        if (!doc.failed() && doc.waiting()) return rollback();
        if (!doc.failed()) {
            // The success row and the change pointer (when it is due) are written inside the
            // document's transaction: the document, its row and the pointer commit together.
            if (earlier.open) ResolveDocumentRows(m, idRecurso, doc.chave());
            doc.LogRow(texts.identify, kExecutado, "");
            const bool movePointer = !run || run->PointerDue(idRecurso);
            if (movePointer) m.AtualizaPonteiro(idRecurso);
            try {
                if (m.CNX_Veltrano().inTransaction()) m.CNX_Veltrano().commit();
                if (run) run->Committed(idRecurso, movePointer);
                ops::countDocument(resource, "accepted");
                ret.Tipo_Retorno = 0;
                return;
            } catch (const std::exception& e) {
                if (erpBusy()) return leaveWaiting(e.what());
                doc.Fail(std::string("Falha ao confirmar a transação do documento. Erro: ") + e.what());
            }
        }
        // Undo the document's writes first; the failure row written after survives.
        rollback();
        failure(doc.reason());
        if (!doc.logged())
            doc.LogRow(texts.identify, texts.falhaExecucao,
                       doc.plain() ? doc.reason() : std::string(texts.failurePrefix) + doc.reason() + texts.failureSuffix);
    } catch (const InboundDocument::NoAnswer& e) {
        rollback();
        failure(e.what());
        ret.SemResposta = true;
        doc.LogRow(identifyError, texts.falhaExecucao,
                   std::string("Sem resposta do WebService; a entrada continua na fila para a próxima execução. Erro: ") +
                       e.what());
    } catch (const std::exception& e) {
        if (erpBusy()) return leaveWaiting(e.what());
        rollback();
        failure(e.what());
        doc.LogRow(identifyError, IsConversionError(e) ? texts.falhaEstrutura : texts.falhaExecucao, e.what());
    }
}

}  // namespace

TRetornoFila RunInboundDocument(TSMVeltrano& m, const MethodRow& method, const QueueEntry& entry, const QueueTurn& turn) {
    const InboundFlow& flow = *method.document;
    const std::string resource(method.resource);
    TRetornoFila ret;
    ret.Tipo_Retorno = 2;
    // A resource missing from the registry raises: the dispatcher logs it and leaves the entry.
    InboundDocument doc(m, flow.texts, entry, ResolveInbound(m, resource), turn.ahead);
    BookDocument(m, turn.run, resource, flow, doc, ret);
    ret.xml = std::move(doc.xml);
    return ret;
}

void PlanInboundDocument(TSMVeltrano& m, const MethodRow& method, const QueueEntry& entry,
                         std::optional<PlannedRead>& plan) {
    const InboundFlow& flow = *method.document;
    const Resource* found = m.ResolvedInRun(std::string(method.resource));
    if (!found) throw NoPlan{};
    InboundDocument doc(m, flow.texts, entry, *found, nullptr, &plan);
    flow.book(doc);
}

}  // namespace vel::flows
