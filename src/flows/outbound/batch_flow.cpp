/*
 * Runs a method row's batch flow. It opens an outbound run on the row's resource and picks the
 * statement for a resend, an invoice or a normal run. For each company scope it reads the rows,
 * skips incomplete ones and writes each built document into one SOAP request sent per scope. After
 * all scopes, the flow's pointer rule decides whether the run's pointer moves to the run start and
 * whether the answer's Tipo_Retorno is 0. The CallArgs overload only extracts AIdTransacao and
 * hands over to the BatchCall overload.
 */
#include "flows/outbound/batch_flow.h"

#include <algorithm>

#include "flows/method_table.h"

namespace vel::flows {

namespace {

// The head office's row, the one company a head-office batch goes for.
const core::SqlText kEmpresaMatriz{R"sql(SELECT
EMP.CODIGO_EMPRESA,
EMP.REFERENCIA_KOVA,
EMP.ID_ORGANIZACAO_KOVA
FROM ARVEN_FIS.EMPRESA EMP
WHERE EMP.REFERENCIA_KOVA IS NOT NULL
AND EMP.CODIGO_EMPRESA = :EMPRESA_MATRIZ
ORDER BY EMP.CODIGO_EMPRESA ASC)sql"};

// Whole yields one empty company so the loop runs once. HeadOffice yields one company even when no
// row of code 1 is found; that company is then empty.
std::vector<OutboundRun::Company> Scopes(TSMVeltrano& m, OutboundRun& run, BatchFlow::Scope scope) {
    switch (scope) {
        case BatchFlow::Scope::EachCompany: return run.Companies();
        case BatchFlow::Scope::Whole: return {OutboundRun::Company{}};
        case BatchFlow::Scope::HeadOffice: break;
    }
    db::Statement& matriz = m.Prepared(kEmpresaMatriz);
    matriz.bind("EMPRESA_MATRIZ", db::Value::number(1));
    matriz.execute();
    OutboundRun::Company head;
    if (matriz.next())
        head = {matriz.column("CODIGO_EMPRESA").asText(), matriz.column("REFERENCIA_KOVA").asText(),
                matriz.column("ID_ORGANIZACAO_KOVA").asText()};
    // The prepared statement is shared, so it is closed before the company is returned.
    matriz.close();
    return {head};
}

// A column of the rows read by position, found once per scope (by name when the statement
// has none of that name, which raises as reading it by name does).
struct ColumnAt {
    const char* name;
    int index;
    // The index is -1 for a null name or for a name the statement lacks. Reading then falls back
    // to lookup by name, which raises for a missing column. The queue columns, null when the flow
    // is not queued, are read only when it is.
    ColumnAt(const db::Statement& rows, const char* n) : name(n), index(n ? rows.columnIndex(n) : -1) {}
    db::Value operator()(const db::Statement& rows) const {
        return index >= 0 ? rows.column(index) : rows.column(name);
    }
};

// A null value reads as 0 instead of failing in asNumber.
double NumberOrZero(const db::Value& v) { return v.isNull() ? 0 : v.asNumber(); }

}  // namespace

// Checks a detail statement against the flow's detailMandatory columns. When it is incomplete, the
// row is marked and the run notes a failure, and true tells the builder to leave the row out.
bool BatchRow::LeftOut(db::Statement& detail) {
    if (!run.Incomplete(detail, flow.detailMandatory, identify, key, info)) return false;
    incomplete = true;
    run.NoteFailure();
    return true;
}

TRetornoFila RunBatchFlow(TSMVeltrano& m, const MethodRow& method, const CallArgs& args) {
    BatchCall call;
    call.args = &args;
    // Only methods that declare AIdTransacao read it; for the others, call.idTransacao stays as
    // BatchCall starts it.
    if (std::find_if(method.params.begin(), method.params.end(),
                     [](const RestParam& p) { return p.name == kIdTransacao.name; }) != method.params.end())
        call.idTransacao = args.text(kIdTransacao.name);
    return RunBatchFlow(m, method, call);
}

TRetornoFila RunBatchFlow(TSMVeltrano& m, const MethodRow& method, const BatchCall& call) {
    const BatchFlow& flow = *method.batch;
    TRetornoFila ret;
    // Starts as a failure. Only the pointer rule at the end sets 0, so every early return answers
    // failure.
    ret.Tipo_Retorno = 1;
    OutboundRun run(m, std::string(method.resource));
    if (!run.ok()) return ret;
    const Resource& res = run.resource();

    // A resend names its document by the log id of a failure row; an id that is not a number
    // is logged and ends the run.
    const bool resend = flow.resendRows && call.resend();
    const bool invoice = flow.invoiceRows && call.invoice();
    double resendKey = 0;
    if (resend) {
        const auto key = run.ResendKey(call.idTransacao, flow.identify);
        // A log id that does not yield a key ends the run with the failure answer and nothing
        // read.
        if (!key) return ret;
        resendKey = *key;
    }
    // A resend takes precedence over an invoice run.
    const core::SqlText& sql = resend ? *flow.resendRows : invoice ? *flow.invoiceRows : flow.rows;
    const soap::Service service = flow.service(false, res.address, m.callers().*flow.caller, m.SoapSettings());
    const bool queued = flow.queue.table != nullptr;

    for (const OutboundRun::Company& company : Scopes(m, run, flow.scope)) {
        // For per-company scopes the company code is appended to the name, as in "<identify>
        // (Empresa: 3)".
        const std::string identify = flow.scope == BatchFlow::Scope::Whole
                                         ? std::string(flow.identify)
                                         : std::string(flow.identify) + " (Empresa: " + company.code + ")";
        db::Statement& rows = m.Prepared(sql);
        for (const BatchFlow::Param& p : flow.params) {
            switch (p.source) {
                case BatchFlow::Param::CompanyReference: rows.bind(p.name, db::Value::text(company.reference)); break;
                case BatchFlow::Param::CompanyCode:
                    rows.bind(p.name, db::Value::number(LogKeyOf(db::Value::text(company.code))));
                    break;
                case BatchFlow::Param::Argument: rows.bind(p.name, db::Value::text(call.args->text(p.argument))); break;
                case BatchFlow::Param::ResendKey:
                    // The resend and invoice parameters are bound only in their own mode;
                    // otherwise they are left unbound.
                    if (resend) rows.bind(p.name, db::Value::number(resendKey));
                    break;
                case BatchFlow::Param::Invoice:
                    if (invoice) rows.bind(p.name, db::Value::number(call.idInvoice));
                    break;
            }
        }
        rows.execute();
        const ColumnAt keyAt(rows, flow.keyColumn), infoAt(rows, flow.infoColumn);
        const ColumnAt queueKeyAt(rows, queued ? flow.queue.keyColumn : nullptr),
            queueIdAt(rows, queued ? flow.queue.idColumn : nullptr);

        // Each document is written into the request as soon as it is built, and freed.
        soap::OutgoingRequest request = service.startRequest(flow.operation);
        std::vector<BatchDocument> docs;
        while (rows.next()) {
            const db::Value keyValue = keyAt(rows);
            // A key is read by LogKeyOf for KeyRead::Code flows, else as a number with null as 0.
            const double key = flow.keyRead == BatchFlow::KeyRead::Code ? LogKeyOf(keyValue) : NumberOrZero(keyValue);
            std::string info = flow.infoLabel + infoAt(rows).asText();
            // An incomplete row is skipped before anything is built. It is logged under the
            // resource's id when leftOutUnderSendId is set, else under -1.
            if (run.Incomplete(rows, flow.mandatory, identify, key, info, flow.leftOutUnderSendId ? res.idRecurso : -1))
                continue;
            BatchRow row{m, run, rows, company, flow, call, identify, key, info,
                         queued ? queueKeyAt(rows) : db::Value(), queued ? queueIdAt(rows) : db::Value()};
            request.add(flow.build(row));
            BatchDocument doc = UnqueuedDocument(key, std::move(info));
            if (queued) {
                doc.queued = true;
                doc.kovaTable = flow.queue.table;
                doc.kovaChave = NumberOrZero(row.queueKey);
                doc.kovaId = NumberOrZero(row.queueId);
                doc.incomplete = row.incomplete;
            }
            // With LastDocument, docs keeps only the last document while the request still holds
            // all of them. Three rows give three request entries but one logged document.
            if (flow.failureRows == BatchFlow::FailureRows::LastDocument) docs.clear();
            docs.push_back(std::move(doc));
        }
        rows.close();
        // A scope with no entries neither authenticates nor sends.
        if (request.entries() == 0) continue;  // nothing to send for this scope: nothing sent or logged

        m.Auth();
        // docs is never empty here, because each request entry is added together with a document.
        if (flow.answerNamesFailure) ret.Documento = docs.back().info;
        // With answerRowsBare, the bare flow name goes first and the scoped one is passed as the
        // extra argument.
        run.SendBatch(service, std::move(request), docs, flow.answerRowsBare ? std::string(flow.identify) : identify,
                      flow.answerNamesFailure ? &ret.Mensagem_Retorno : nullptr,
                      flow.answerRowsBare ? identify : std::string());
    }

    switch (flow.pointer) {
        case BatchFlow::PointerRule::EveryBatchAccepted:
            // Success needs at least one accepted batch and no failure. A run that sent nothing
            // keeps the failure answer and its pointer.
            if (run.anyAccepted() && !run.anyFailed()) {
                run.MovePointerToRunStart();
                ret.Tipo_Retorno = 0;
            }
            break;
        case BatchFlow::PointerRule::AnyBatchAccepted:
            if (run.anyAccepted()) run.MovePointerToRunStart();
            // The pointer moves on any acceptance, but the answer is success only when nothing
            // failed, so a run that sent nothing answers 0.
            ret.Tipo_Retorno = run.anyFailed() ? 1 : 0;
            break;
    }
    return ret;
}

}  // namespace vel::flows
