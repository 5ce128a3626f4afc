// The export-queue dispatcher: reads the entries of one Veltrano event from the export
// interface queue, hands each entry to the flow of that event and writes each entry's outcome
// back to the queue.
//
// Rules kept here on purpose:
//  - every entry gets its own result record and its own acknowledgement, so a failure reason
//    of one entry never travels with the acknowledgement of another;
//  - a flow that raises on one entry does not stop the run: the error is logged naming the
//    entry, the entry stays unacknowledged (it is offered again) and the run answers failure;
//  - a document that got no SOAP answer at all is left waiting and the run stops there (the
//    peer is away: the next run takes the entry up again by itself);
//  - the run answers success only when every entry read was integrated or left waiting by its
//    flow's own rule; any failed, raised or unread entry makes it answer failure;
//  - over a slow network the next documents are read while one is booked, and the
//    acknowledgements are sent while the next is booked (read_ahead.h); the booking stays one
//    document after another in queue order and the run keeps the rules above;
//  - runs of the same event never overlap, across sessions and servers, so two runs cannot
//    read and import the same waiting entries: the method's run lease keeps them apart;
//  - a reprocessing call (by the log id of a failure row) that integrates the entry marks that
//    failure row as resolved (RESOLVE_INTEGRACAO = 0), so the rows that need attention are the
//    problems still open.
#include <optional>

#include "contracts/factories.h"
#include "ops/metrics.h"
#include "contracts/prc_oif_export_ws.h"
#include "flows/inbound/inbound_document.h"
#include "flows/inbound/queue_entry.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/read_ahead.h"
#include "flows/outbound/outbound_run.h"
#include "soap/xsd_values.h"
#include "common/text.h"

namespace vel::flows {

using core::TRetornoFila;
using core::TSMVeltrano;
using core::tpReturnAPI;

namespace {

// The failure row a reprocessing call came from no longer needs attention.
const core::SqlText kResolveLog{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_LOG
SET RESOLVE_INTEGRACAO = 0
WHERE ID_INTEGRACAO_LOG = :ID_INTEGRACAO_LOG
AND RESOLVE_INTEGRACAO <> 0)sql"};

// The decimal text of an element as the flows receive it ("" when absent).
std::string decimalText(const soap::Message& m, const char* element) {
    const auto v = m.decimal(element);
    return v ? soap::formatDecimal(*v) : std::string();
}

}  // namespace

// ---- the dispatcher ------------------------------------------------------------------------

bool OifExport(TSMVeltrano& m, const MethodRow& method, const std::string& AIdTransacao) {
    const int AIdEvento = method.event;
    const InboundFlow* document = method.document;
    const db::Value address = m.ConfiguraAPI("FILA_INTEGRACAO", tpReturnAPI::rtStored);
    if (address.isNull()) return false;  // ConfiguraAPI has logged the missing resource
    const double idFila = m.FindApi("MORVAN VELTRANO", "FILA_INTEGRACAO").recurso;

    const std::string info = "Id. Evento: " + std::to_string(AIdEvento);

    // The queue's rows carry the XML of the last exchange of the run: the queue's read, then
    // each document's read, or an acknowledgement that failed.
    soap::Exchange lastXml;
    auto logFila = [&](const std::string& AReturn, const std::string& AInfo) {
        m.Log({.resource = idFila,
               .identify = "WSDL - Fila Integração",
               .key = idFila,
               .message = AReturn,
               .request = lastXml.request,
               .response = lastXml.response,
               .info = AInfo});
    };

    std::optional<double> reprocessedLog;  // the failure row a reprocessing call names
    soap::Message filter(contracts::filterZelOifExport());
    filter.setDecimal("idEvento", static_cast<double>(AIdEvento));
    filter.setDateTime("dataTransacaoInicial", soap::DateTime{});  // the unset value, 0001-01-01T00:00:00
    if (AIdTransacao.empty()) {
        filter.setDecimal("status", 1.0);
        filter.setEmpty("idTransacao");
    } else {
        // Reprocessing: the entry of the failure that log row AIdTransacao records.
        const auto idLog = db::parseNumber(trimmed(AIdTransacao));
        if (!idLog) {
            logFila("Id. de log para reprocessamento inválido: \"" + AIdTransacao + "\" não é um número.", info);
            return false;
        }
        reprocessedLog = *idLog;
        filter.setDecimal("status", 4.0);
        filter.setDecimal("idTransacao", m.FindKey(*idLog));
    }

    const soap::Service fila = contracts::GetPrcOifExportWSImpl(false, address.asText(), m.HttpRIO, m.SoapSettings());
    m.Auth();

    soap::Result entries;
    try {
        entries = fila.call("getZelOifExport", filter, &lastXml);
    } catch (const std::exception& e) {
        logFila(e.what(), info);
        return false;
    }
    if (entries.items.empty()) return true;
    logFila("", info);
    if (!document) return true;

    bool ok = true;
    std::vector<QueueEntry> queue;
    queue.reserve(entries.items.size());
    for (const soap::Message& entry : entries.items) {
        QueueEntry& e = queue.emplace_back();
        e.pkNumber01 = entry.decimal("pkNumber01");
        e.pkVc201 = entry.text("pkVc201");
        e.pkVc202 = entry.text("pkVc202");
        e.tipoTransacao = decimalText(entry, "tipoTransacao");
        e.idTransacao = decimalText(entry, "idTransacao");
    }
    entries = {};
    std::vector<double> keys;
    keys.reserve(queue.size());
    for (const QueueEntry& e : queue) keys.push_back(InboundNumberOr0(e.idTransacao));
    QueueRun run(m, std::move(keys));

    // Documents are read ahead and acknowledgements sent beside the booking when the run has
    // more than one entry and the setting allows it; the booking order and what the run
    // promises are those of a run that does everything in turn.
    const int depth = m.ReadAhead();
    const bool pipelined = depth > 1 && queue.size() > 1;
    AckSender acks(m, fila, AIdEvento, pipelined ? depth : 0);
    std::optional<ReadAhead> ahead;
    // An acknowledgement that failed stops the run before the next document: logged with its
    // own exchanged XML. Entries booked meanwhile stay unacknowledged; the next run finds them
    // booked and only acknowledges them (see RunInboundDocument).
    auto stoppedByAck = [&] {
        const auto failed = acks.failure();
        if (!failed) return false;
        lastXml = failed->xml;
        logFila("Falha ao confirmar a entrada da fila (idTransacao " + failed->idTransacao + ", status " +
                    failed->status + "): " + failed->reason,
                info);
        return true;
    };

    for (size_t i = 0; i < queue.size(); ++i) {
        if (acks.failure()) {
            if (ahead) ahead->Stop();
            acks.Finish();
            stoppedByAck();
            return false;
        }
        if (pipelined && i == 1) {
            // The first entry has been booked, so its flow's resource is known: plan the reads
            // of the others and start reading.
            std::vector<std::optional<PlannedRead>> plans(queue.size());
            for (size_t j = 1; j < queue.size(); ++j) plans[j] = PlanRead(m, method, queue[j]);
            ahead.emplace(m, std::move(plans), 1, depth);
        }
        PrefetchedRead* const prefetched = ahead ? ahead->Booking(i) : nullptr;
        run.Booking(i);
        const std::string& idTransacao = queue[i].idTransacao;
        TRetornoFila retorno;
        try {
            retorno = RunInboundDocument(m, method, queue[i], {&run, prefetched});
            if (!retorno.xml.request.empty() || !retorno.xml.response.empty()) lastXml = std::move(retorno.xml);
        } catch (const std::exception& e) {
            // The entry stays waiting; the next entries still run, unless the ERP is busy.
            if (m.CNX_Veltrano().inTransaction()) m.CNX_Veltrano().rollback();
            if (dynamic_cast<const db::DatabaseBusy*>(&e)) {
                if (ahead) ahead->Stop();
                logFila("Entrada mantida na fila com o ERP ocupado (idTransacao " + idTransacao + "): " + e.what(), info);
                acks.Finish();
                stoppedByAck();
                return false;
            }
            logFila("Falha ao processar a entrada da fila (idTransacao " + idTransacao + "): " + e.what(), info);
            ok = false;
            continue;
        }

        if (retorno.SemResposta) {
            // Veltrano did not answer the document's read, or the ERP stayed busy: the flow
            // logged it; the entry stays waiting, unacknowledged, and the run stops here so the
            // peer (or the ERP) is not hammered. Documents read ahead beyond it are neither
            // booked nor acknowledged.
            if (ahead) ahead->Stop();
            logFila(std::string(retorno.ErpOcupado ? "Entrada mantida na fila com o ERP ocupado (idTransacao "
                                                   : "Entrada mantida na fila sem resposta do WebService (idTransacao ") +
                        idTransacao + "): " + retorno.Mensagem_Retorno,
                    info);
            acks.Finish();
            stoppedByAck();
            return false;
        }
        if (retorno.Tipo_Retorno == 1) ok = false;
        if (retorno.Tipo_Retorno == 0 && reprocessedLog) {
            // The document is in the ERP now (committed by its flow): its failure row is solved.
            try {
                db::Statement& resolve = m.Prepared(kResolveLog);
                resolve.bind("ID_INTEGRACAO_LOG", db::Value::number(*reprocessedLog));
                resolve.execute();
            } catch (const std::exception& e) {
                logFila("Falha ao marcar o log " + soap::formatDecimal(*reprocessedLog) +
                            " como resolvido (idTransacao " + idTransacao + "): " + e.what(),
                        info);
                ok = false;
            }
        }
        const char* status = nullptr;
        switch (retorno.Tipo_Retorno) {
            case 0: status = "2"; break;
            case 1: status = "4"; break;
            case 2: status = "1"; break;
            default: continue;
        }
        soap::Message ack(contracts::zelOifExport());
        ack.setDecimal("idTransacao", std::string_view(idTransacao));
        ack.setDecimal("status", std::string_view(status));
        if (retorno.Tipo_Retorno == 1) {
            ack.set("pkVc209", retorno.Mensagem_Retorno);
            ack.set("pkVc210", retorno.Documento);
        }
        // The queue no longer taking answers stops the run (checked before the next entry):
        // entries whose outcome cannot be reported are not imported. An entry integrated but
        // not acknowledged is offered again and then only acknowledged (see RunInboundDocument).
        acks.Send(idTransacao, status, std::move(ack));
    }
    if (ahead) ahead->Stop();
    acks.Finish();
    if (stoppedByAck()) return false;
    return ok;
}

}  // namespace vel::flows
