#include "flows/outbound/outbound_run.h"
#include "ops/metrics.h"

#include <malloc.h>

#include <map>
#include <stdexcept>

#include "ops/server_log.h"
#include "soap/errors.h"
#include "soap/xsd_values.h"
#include "soap/status.h"

namespace vel::flows {

using core::kExecutado;
using core::kFalhaExecucao;
using core::tpReturnAPI;

namespace {

// The row a resend was asked for, and the earlier failure rows of that document.
const core::SqlText kResolveResent{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_LOG
SET RESOLVE_INTEGRACAO = 0
WHERE RESOLVE_INTEGRACAO <> 0
AND (ID_INTEGRACAO_LOG = :ID_INTEGRACAO_LOG
OR (ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO AND CHAVE = :CHAVE AND SITUACAO = :SITUACAO)))sql"};

// The companies known to Veltrano.
const core::SqlText kQ_Empresa{R"sql(SELECT
EMP.CODIGO_EMPRESA,
EMP.REFERENCIA_KOVA,
EMP.ID_ORGANIZACAO_KOVA
FROM ARVEN_FIS.EMPRESA EMP
WHERE EMP.REFERENCIA_KOVA IS NOT NULL
ORDER BY EMP.CODIGO_EMPRESA ASC)sql"};


}  // namespace

Resource ResolveInbound(TSMVeltrano& m, const std::string& resource) {
    Resource r = m.ResolveResource(resource);
    if (!r.ok) throw std::runtime_error("Recurso " + resource + " não encontrado no Cadastro de API.");
    return r;
}

double LogKeyOf(const db::Value& code) {
    if (code.isNull()) return 0;
    auto n = db::parseNumber(code.asText());
    return n ? *n : 0;
}

void MapFields(soap::Message& message, const db::Statement& row, std::span<const Field> fields,
               const std::string& codSistemaText) {
    for (const Field& f : fields) {
        switch (f.kind) {
            case Field::Column: message.set(f.element, row.column(f.value).asText()); break;
            case Field::Constant: message.set(f.element, f.value); break;
            case Field::CodSistema: message.set(f.element, codSistemaText); break;
            case Field::Nil: message.setEmpty(f.element); break;
        }
    }
}

namespace {

// Calls the service (with `send`) and judges its statusProcessamento.
template <class Send>
SendOutcome judgeSend(Send&& send) {
    SendOutcome out;
    try {
        const soap::ProcessingStatus st = soap::readStatus(send(&out.xml));
        if (!st.answered) {
            // No statusProcessamento at all: nothing says the data was taken.
            out.kind = SendOutcome::Refused;
            out.message = "Resposta do WebService sem statusProcessamento: envio não confirmado.";
        } else if (st.accepted()) {
            out.kind = SendOutcome::Accepted;
            out.message = st.status;
        } else {
            out.kind = SendOutcome::Refused;
            out.message = st.mensagemErro;
        }
    } catch (const soap::RemoteError& e) {
        out.kind = SendOutcome::Fault;
        out.message = e.what();
    } catch (const soap::TransportError& e) {
        // A peer that cannot be reached, hangs or answers nonsense: logged like a fault, so the
        // run reports failure and the pointer stays where it was.
        out.kind = SendOutcome::TransportFailure;
        out.message = e.what();
    }
    return out;
}

}  // namespace

SendOutcome SendAndJudge(const soap::Service& service, const std::string& operation,
                         const std::vector<soap::Message>& entries) {
    return judgeSend([&](soap::Exchange* xml) { return service.call(operation, entries, xml); });
}

SendOutcome SendAndJudge(const soap::Service& service, const std::string& operation,
                         std::vector<soap::Message>&& entries) {
    return judgeSend([&](soap::Exchange* xml) { return service.call(operation, std::move(entries), xml); });
}

SendOutcome SendAndJudge(const soap::Service& service, soap::OutgoingRequest&& request) {
    return judgeSend([&](soap::Exchange* xml) { return service.send(std::move(request), xml); });
}

OutboundRun::OutboundRun(TSMVeltrano& m, const std::string& resource)
    : m_(m), res_(m.ResolveResource(resource)), runStart_(res_.ok ? m.RunStart() : db::DateTime{}) {}

OutboundRun::OutboundRun(TSMVeltrano& m, const std::string& resource, const std::string& logResource)
    : OutboundRun(m, resource) {
    res_.idApi = m.FindApi("MORVAN VELTRANO", logResource).recurso;
}

std::vector<OutboundRun::Company> OutboundRun::Companies() {
    std::vector<Company> out;
    auto& st = m_.Prepared(kQ_Empresa);
    st.execute();
    while (st.next())
        out.push_back({st.column("CODIGO_EMPRESA").asText(), st.column("REFERENCIA_KOVA").asText(),
                       st.column("ID_ORGANIZACAO_KOVA").asText()});
    st.close();
    return out;
}

bool OutboundRun::Incomplete(db::Statement& row, const std::vector<std::string>& mandatory, const std::string& identify,
                             double key, const std::string& info, double logResource) {
    // Most rows are complete: look at the mandatory columns by position first, and let the
    // full check name the empty ones only when there are some.
    const std::vector<int>* positions = FindColumns(row, &mandatory);
    if (!positions) {
        std::vector<int> found;
        for (const std::string& name : mandatory)
            if (const int i = row.columnIndex(name); i >= 0) found.push_back(i);
        positions = &KeepColumns(row, &mandatory, std::move(found));
    }
    bool anyEmpty = false;
    for (const int i : *positions)
        if (row.column(i).isNull()) {
            anyEmpty = true;
            break;
        }
    if (!anyEmpty) return false;
    std::string campoOb = m_.MandatoryFieldsCheck(mandatory, row);  // this row's empty columns only
    if (campoOb.empty()) return false;
    m_.Log({.resource = logResource < 0 ? res_.idApi : logResource,
            .identify = identify,
            .key = key,
            .situation = kFalhaExecucao,
            .message = std::move(campoOb),
            .info = info});
    return true;
}

const std::vector<int>* OutboundRun::FindColumns(const db::Statement& row, const void* list) const {
    for (const Columns& c : columns_)
        if (c.row == &row && c.list == list) return &c.indexes;
    return nullptr;
}

const std::vector<int>& OutboundRun::KeepColumns(const db::Statement& row, const void* list, std::vector<int> indexes) {
    columns_.push_back({&row, list, std::move(indexes)});
    return columns_.back().indexes;
}

void OutboundRun::Map(soap::Message& message, const db::Statement& row, std::span<const Field> fields,
                      const std::string& codSistemaText, bool skipEmpty) {
    const std::vector<int>* positions = FindColumns(row, fields.data());
    if (!positions) {
        std::vector<int> found;
        for (const Field& f : fields) {
            int i = -1;
            if (f.kind == Field::Column) {
                i = row.columnIndex(f.value);
                if (i < 0) throw db::DatabaseError(std::string("no column named ") + f.value + " in the result");
            }
            found.push_back(i);
        }
        positions = &KeepColumns(row, fields.data(), std::move(found));
    }
    for (size_t k = 0; k < fields.size(); ++k) {
        const Field& f = fields[k];
        switch (f.kind) {
            case Field::Column: {
                std::string text = row.column((*positions)[k]).asText();
                if (!skipEmpty || !text.empty()) message.set(f.element, std::move(text));
                break;
            }
            case Field::Constant: message.set(f.element, f.value); break;
            case Field::CodSistema: message.set(f.element, codSistemaText); break;
            case Field::Nil: message.setEmpty(f.element); break;
        }
    }
}

void OutboundRun::MarkQueue(const BatchDocument& doc, const char* status) {
    if (!doc.queued) return;
    m_.AtualizaKOVA(doc.kovaTable, status, doc.kovaChave, db::DateTime::now(), doc.kovaId);
}

bool OutboundRun::SendBatch(const soap::Service& service, const std::string& operation,
                            std::vector<soap::Message>& entries, const std::vector<BatchDocument>& docs,
                            const std::string& identify, std::string* failure, const std::string& faultIdentify) {
    SendOutcome out = SendAndJudge(service, operation, std::move(entries));
    entries = {};  // the messages are done with: free them before the log rows take the XML
    return ConcludeBatch(out, docs, identify, failure, faultIdentify);
}

bool OutboundRun::SendBatch(const soap::Service& service, soap::OutgoingRequest&& request,
                            const std::vector<BatchDocument>& docs, const std::string& identify, std::string* failure,
                            const std::string& faultIdentify) {
    SendOutcome out = SendAndJudge(service, std::move(request));
    return ConcludeBatch(out, docs, identify, failure, faultIdentify);
}

bool OutboundRun::ConcludeBatch(SendOutcome& out, const std::vector<BatchDocument>& docs,
                                const std::string& identify, std::string* failure, const std::string& faultIdentify) {
    const double n = static_cast<double>(docs.size());
    ops::countDocument(res_.name, "sent", n);
    ops::countDocument(res_.name,
                       out.kind == SendOutcome::Accepted  ? "accepted"
                       : out.kind == SendOutcome::Refused ? "refused"
                                                          : "failed",
                       n);
    // A large batch leaves its messages' memory in the allocator's free lists; hand it back
    // to the system now, so a session that once sent a large batch does not keep its size.
    if (out.xml.request.size() > (8u << 20)) malloc_trim(0);
    // The batch's log rows and queue marks are written together: a batch is never left half
    // marked, and thousands of queue rows cost one commit, not one each. Veltrano has the
    // batch now, so a busy ERP is waited for (each try waits the lock wait); if it stays busy,
    // the documents are named in the server log: they stay pending and go again next run.
    // A record that is one row (one document or none, no queue row, no resend to resolve) is
    // one statement, which commits with itself: it needs no transaction of its own.
    const bool oneRow = docs.size() <= 1 && (docs.empty() || !docs.front().queued) && !resendLogId_;
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            if (oneRow) return RecordBatch(out, docs, identify, failure, faultIdentify);
            return WriteTogether(m_, [&] { return RecordBatch(out, docs, identify, failure, faultIdentify); });
        } catch (const db::DatabaseBusy& e) {
            if (attempt < kTries) continue;
            ReportUnrecorded(out, docs, e.what());
            failed_ = true;
            if (failure) *failure = e.what();
            return false;
        }
    }
}

void OutboundRun::ReportUnrecorded(const SendOutcome& out, const std::vector<BatchDocument>& docs,
                                   const std::string& error) {
    const std::string head = res_.name + ": " + std::to_string(docs.size()) + " document(s) sent to Veltrano (" +
                             (out.accepted() ? "accepted" : "not accepted") +
                             ") but neither marked nor logged in the ERP, which stayed busy (" + ops::logText(error, 200) +
                             "); they stay pending and are sent again by the next run:";
    ops::serverLog(ops::LogLevel::Error, "erp", head);
    // Every document is named, a line of several at a time.
    std::string line;
    for (const BatchDocument& d : docs) {
        std::string one = d.info.empty() ? "chave " + soap::formatDecimal(d.key) : d.info;
        if (d.queued) one += " [INTEGRACAO_KOVA " + soap::formatDecimal(d.kovaId) + "]";
        if (!line.empty() && line.size() + one.size() > 900) {
            ops::serverLog(ops::LogLevel::Error, "erp", res_.name + " not marked: " + line);
            line.clear();
        }
        line += (line.empty() ? "" : "; ") + one;
    }
    if (!line.empty()) ops::serverLog(ops::LogLevel::Error, "erp", res_.name + " not marked: " + line);
}

bool OutboundRun::RecordBatch(SendOutcome& out, const std::vector<BatchDocument>& docs,
                              const std::string& identify, std::string* failure, const std::string& faultIdentify) {
    if (out.accepted()) {
        accepted_ = true;
        const BatchDocument last = docs.empty() ? BatchDocument{} : docs.back();
        m_.Log({.resource = res_.idApi,
                .identify = identify,
                .key = last.key,
                .situation = kExecutado,
                .message = out.message,
                .request = std::move(out.xml.request),
                .response = std::move(out.xml.response),
                .info = last.info});
        bool anyIncomplete = false;
        for (const BatchDocument& d : docs) {
            MarkQueue(d, d.incomplete ? "E" : "I");
            anyIncomplete = anyIncomplete || d.incomplete;
        }
        // A resent document that went without a row still needs attention: its failure rows
        // (the one just written for that row among them) keep their flag.
        if (resendLogId_ && !anyIncomplete) {
            db::Statement& st = m_.Prepared(kResolveResent);
            st.bind("ID_INTEGRACAO_LOG", db::Value::number(*resendLogId_));
            st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(res_.idApi));
            st.bind("CHAVE", db::Value::number(resendKey_.value_or(0)));
            st.bind("SITUACAO", db::Value::text(kFalhaExecucao));
            st.execute();
        }
        return true;
    }
    failed_ = true;
    if (failure) *failure = out.message;
    const bool fault = out.kind == SendOutcome::Fault || out.kind == SendOutcome::TransportFailure;
    const std::string& failureIdentify = fault && !faultIdentify.empty() ? faultIdentify : identify;
    // One failure row per document, so that each can be resent by its own log id.
    for (size_t i = 0; i < docs.size() || i == 0; ++i) {
        const BatchDocument d = docs.empty() ? BatchDocument{} : docs[i];
        const bool lastRow = i + 1 >= docs.size();
        m_.Log({.resource = res_.idApi,
                .identify = failureIdentify,
                .key = d.key,
                .situation = kFalhaExecucao,
                .message = out.message,
                .request = lastRow ? std::move(out.xml.request) : out.xml.request,
                .response = lastRow ? std::move(out.xml.response) : out.xml.response,
                .info = d.info});
        MarkQueue(d, "E");
        if (lastRow) break;
    }
    return false;
}

std::optional<double> OutboundRun::ResendKey(const std::string& idTransacao, const std::string& identify) {
    const auto id = db::parseNumber(idTransacao);
    if (!id) {
        failed_ = true;
        m_.Log({.resource = res_.idApi,
                .identify = identify,
                .situation = kFalhaExecucao,
                .message = "Id de transação inválido para reenvio: \"" + idTransacao + "\" não é um número."});
        return std::nullopt;
    }
    const double key = m_.FindKey(*id);
    resendLogId_ = *id;
    resendKey_ = key;
    return key;
}

void OutboundRun::MovePointerToRunStart() {
    m_.AtualizaPonteiro(res_.idApi, db::DateTime::fromSerial(runStart_.serial() - 1.0 / 86400.0));
}

}  // namespace vel::flows
