// The export-queue dispatcher: reads the entries of one Veltrano event from the export
// interface queue, hands each entry to the flow of that event and writes each entry's outcome
// back to the queue. It also holds the conversions every inbound flow uses on the texts of
// Veltrano's documents.
//
// Rules kept here on purpose:
//  - every entry gets its own result record and its own acknowledgement, so a failure reason
//    of one entry never travels with the acknowledgement of another;
//  - a flow that raises on one entry does not stop the run: the error is logged naming the
//    entry, the entry stays unacknowledged (it is offered again) and the run answers failure;
//  - runs of the same event never overlap, also from different sessions, so two runs cannot
//    read and import the same waiting entries.
#include <map>
#include <mutex>

#include "contracts/factories.h"
#include "contracts/prc_oif_export_ws.h"
#include "core/tsm_veltrano.h"
#include "soap/xsd_values.h"

namespace vel::core {

namespace {

// One mutex per event code for the whole process.
std::mutex& eventMutex(int event) {
    static std::mutex guard;
    static std::map<int, std::mutex> perEvent;  // nodes never move
    std::lock_guard lock(guard);
    return perEvent[event];
}

using DocumentFlow = TRetornoFila (TSMVeltrano::*)(std::optional<double>, const std::string&, const std::string&,
                                                   const std::string&);

// The events of the queue and their flows. A null flow with `pending` set is an event whose
// import is not part of this build yet: its entries are read and logged and stay waiting.
struct QueueEvent {
    int code;
    DocumentFlow flow;
    bool pending;
};

const QueueEvent* findEvent(int code) {
    static const QueueEvent events[] = {
        {5016, nullptr, true},                              // PrestacaoContasXML
        {5054, &TSMVeltrano::PagamentoContasXML, false},
        {5055, nullptr, true},                              // AdiantamentoDespesasXML
        {5504, nullptr, true},                              // OrdemPagtoXML
        {5505, nullptr, true},                              // LiquidacaoXML
        {6004, nullptr, true},                              // SENFXML
        {6011, nullptr, true},                              // AntecipacaoXML
        {6014, nullptr, false},                             // read and logged only
        {6045, nullptr, true},                              // LivrosXML
        {6065, &TSMVeltrano::DespesasXML, false},
        {6074, nullptr, true},                              // ContabilizacaoXML
    };
    for (const auto& e : events)
        if (e.code == code) return &e;
    return nullptr;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The decimal text of an element as the flows receive it ("" when absent).
std::string decimalText(const soap::Message& m, const char* element) {
    const auto v = m.decimal(element);
    return v ? soap::formatDecimal(*v) : std::string();
}

}  // namespace

// ---- conversions of document texts --------------------------------------------------------

double TSMVeltrano::InboundNumber(const std::string& AText, const std::string& AElement) {
    if (auto n = db::parseNumber(trimmed(AText))) return *n;
    throw std::invalid_argument("<" + AElement + "> \"" + AText + "\" não é um número válido");
}

double TSMVeltrano::InboundNumberOr0(const std::string& AText) {
    auto n = db::parseNumber(trimmed(AText));
    return n ? *n : 0;
}

double TSMVeltrano::InboundValue(const soap::Message& AMsg, const std::string& AElement) {
    if (!AMsg.has(AElement) || trimmed(AMsg.text(AElement)).empty())
        throw std::invalid_argument("<" + AElement + "> não informado");
    return InboundNumber(AMsg.text(AElement), AElement);
}

double TSMVeltrano::InboundValueOr0(const soap::Message& AMsg, const std::string& AElement) {
    return InboundNumberOr0(AMsg.text(AElement));
}

db::DateTime TSMVeltrano::InboundDateTime(const soap::Message& AMsg, const std::string& AElement) {
    const std::string& text = AMsg.text(AElement);
    if (trimmed(text).empty()) throw std::invalid_argument("<" + AElement + "> não informado");
    const auto d = soap::parseDateTime(text);
    if (!d || !d->valid()) throw std::invalid_argument("<" + AElement + "> \"" + text + "\" não é uma data válida");
    return db::DateTime{d->year, d->month, d->day, d->hour, d->minute, d->second};
}

bool TSMVeltrano::IsConversionError(const std::exception& AError) {
    return dynamic_cast<const std::invalid_argument*>(&AError) != nullptr;
}

bool TSMVeltrano::JaIntegrado(double AIdRec, double AKey) {
    if (AKey == 0) return false;
    if (!Q_JaIntegrado)
        Q_JaIntegrado = std::make_unique<Query>(
            *cnx_, std::initializer_list<const char*>{"SELECT 1 FROM ARVEN_MAT.INTEGRACAO_LOG",
                                                      "WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO",
                                                      "AND CHAVE = :CHAVE", "AND SITUACAO = :SITUACAO"});
    Query& q = *Q_JaIntegrado;
    q.close();
    q.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRec));
    q.bind("CHAVE", db::Value::number(AKey));
    q.bind("SITUACAO", db::Value::text(kExecutado));
    const bool found = q.open();
    q.close();  // no cursor left open on the log
    return found;
}

// ---- the dispatcher ------------------------------------------------------------------------

bool TSMVeltrano::OifExport(int AIdEvento, const std::string& /*AStatus*/, const std::string& AIdTransacao) {
    std::lock_guard runLock(eventMutex(AIdEvento));

    const db::Value address = ConfiguraAPI("FILA_INTEGRACAO", tpReturnAPI::rtStored);
    if (address.isNull()) return false;  // ConfiguraAPI has logged the missing resource
    const double idFila = FindApi("MORVAN VELTRANO", "FILA_INTEGRACAO");

    const QueueEvent* event = findEvent(AIdEvento);
    std::string info = "Id. Evento: " + std::to_string(AIdEvento);
    if (!event)
        info += " (evento sem fluxo de importação: entradas lidas e mantidas na fila)";
    else if (event->pending)
        info += " (importação deste evento ainda não disponível nesta versão: entradas lidas e mantidas na fila)";

    FXMLRequest.clear();
    FXMLResponse.clear();
    auto logFila = [&](const std::string& AReturn, const std::string& AInfo) {
        Log(SequenceLog(), idFila, LocalTimeStamp(), "WSDL - Fila Integração", idFila, "", AReturn, FXMLRequest,
            FXMLResponse, 0, 0, "", AInfo);
    };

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
        filter.setDecimal("status", 4.0);
        filter.setDecimal("idTransacao", FindKey(*idLog));
        Q_FindKey.close();  // an open cursor would keep other sessions from writing the log
    }

    const soap::Service fila = contracts::GetPrcOifExportWSImpl(false, address.asText(), HttpRIO, SoapSettings());
    Auth();

    soap::Result entries;
    try {
        entries = fila.call("getZelOifExport", filter);
    } catch (const std::exception& e) {
        logFila(e.what(), info);
        return false;
    }
    if (entries.items.empty()) return true;
    logFila("", info);
    if (!event || !event->flow) return true;

    bool ok = true;
    for (const soap::Message& entry : entries.items) {
        const std::string idTransacao = decimalText(entry, "idTransacao");
        TRetornoFila retorno;
        try {
            retorno = (this->*(event->flow))(entry.decimal("pkNumber01"), decimalText(entry, "tipoTransacao"),
                                             idTransacao, "");
        } catch (const std::exception& e) {
            // The entry stays waiting; the next entries still run.
            if (cnx_->inTransaction()) cnx_->rollback();
            logFila("Falha ao processar a entrada da fila (idTransacao " + idTransacao + "): " + e.what(), info);
            ok = false;
            continue;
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
        try {
            fila.call("atualizaOifExport", ack);
        } catch (const std::exception& e) {
            // The queue no longer takes answers: stop here rather than import entries whose
            // outcome cannot be reported. An entry integrated but not acknowledged is offered
            // again and then only acknowledged (see JaIntegrado).
            logFila("Falha ao confirmar a entrada da fila (idTransacao " + idTransacao + ", status " + status +
                        "): " + e.what(),
                    info);
            return false;
        }
    }
    return ok;
}

}  // namespace vel::core
