/*
 * Builds the method table from the rows each flow declares and answers lookups over it: by name,
 * by registry resource for reprocessing, and the resources and leases a row needs. callMethod is
 * the path of every REST call. It finds the row, checks and converts the arguments and refuses an
 * unbuilt method. It then takes the row's run leases, starts a cost record and runs the queue
 * dispatcher, the batch flow or the row's own outbound flow. Last, it turns the result into the
 * answer text by the row's ResultRule.
 */
#include "flows/method_table.h"

#include <stdexcept>

#include "core/run_lease.h"
#include "flows/outbound/batch_flow.h"
#include "db/database.h"
#include "db/value.h"
#include "ops/metrics.h"
#include "ops/server_log.h"

namespace vel::flows {

// The rows the flows declare, each in its own file under flows/.
const MethodRow& ProdutoMethod();
const MethodRow& CondPagMethod();
const MethodRow& ParceirosMethod();
const MethodRow& OrdemVendaMethod();
const MethodRow& FaturamentoMethod();
const MethodRow& ExpedicaoMethod();
const MethodRow& SENFMethod();
const MethodRow& LivrosMethod();
const MethodRow& DespesasMethod();
const MethodRow& OrdemPagamentoMethod();
const MethodRow& AdiantamentoDespesasMethod();
const MethodRow& PagamentoContasMethod();
const MethodRow& PrestacaoContasMethod();
const MethodRow& AntecipacaoMethod();
const MethodRow& ContabilizacaoAccMethod();
const MethodRow& LiquidacaoAccMethod();

// The vector is a function-local static built on first call, so the pointers that findRestMethod
// and reprocessMethodFor return stay valid for the program's life. The order of the rows here is
// the published order.
const std::vector<MethodRow>& restMethods() {
    static const std::vector<MethodRow> methods = {
        ProdutoMethod(),
        CondPagMethod(),
        ParceirosMethod(),
        OrdemVendaMethod(),
        FaturamentoMethod(),
        ExpedicaoMethod(),
        SENFMethod(),
        LivrosMethod(),
        DespesasMethod(),
        OrdemPagamentoMethod(),
        AdiantamentoDespesasMethod(),
        PagamentoContasMethod(),
        PrestacaoContasMethod(),
        AntecipacaoMethod(),
        ContabilizacaoAccMethod(),
        LiquidacaoAccMethod(),
        // Event 6014 has no document flow: its entries are read and logged, never acknowledged.
        {.name = "updateInterface_Desagio", .params = {}, .event = 6014},
        {.name = "updateAtualiza_Processo", .params = {kIdTransacao}, .result = ResultRule::Empty},
        {.name = "updateAtualiza_Invoice", .params = {kIdTransacao}, .result = ResultRule::Empty},
    };
    return methods;
}

// A linear search on the exact name that returns the first match, so with two rows of one name the
// later one could never be found.
const MethodRow* findRestMethod(std::string_view name) {
    for (const auto& m : restMethods())
        if (m.name == name) return &m;
    return nullptr;
}

// An empty resource returns nullptr at once, because rows that declare no resource have an empty
// one and would otherwise match. Of the rows that are built and declare AIdTransacao, the first in
// table order wins.
const MethodRow* reprocessMethodFor(std::string_view resource) {
    if (resource.empty()) return nullptr;
    for (const auto& m : restMethods()) {
        if (m.resource != resource || !m.built) continue;
        for (const auto& p : m.params)
            if (p.name == "AIdTransacao") return &m;
    }
    return nullptr;
}

// The order is the row's own resource if set, then alsoUses as listed, then the queue resource
// when the row is queue-driven. Duplicates are not removed. updateInterface_Desagio, with no
// resource and event 6014, yields only kQueueResource.
std::vector<std::string_view> registryResources(const MethodRow& m) {
    std::vector<std::string_view> out;
    if (!m.resource.empty()) out.push_back(m.resource);
    out.insert(out.end(), m.alsoUses.begin(), m.alsoUses.end());
    if (m.event != 0) out.push_back(kQueueResource);
    return out;
}

// A row that answers Empty, or that runs no outbound, document or batch flow, holds no lease.
// updateInterface_Desagio has an event but no document flow, so it gets an empty list. Otherwise
// `lease` (or `resource` when `lease` is empty) comes first, then alsoLease, in the order they are
// acquired.
std::vector<std::string> leasesOf(const MethodRow& m) {
    std::vector<std::string> leases;
    if (m.result == ResultRule::Empty || (!m.outbound && !m.document && !m.batch)) return leases;
    const std::string_view first = m.lease.empty() ? m.resource : m.lease;
    if (!first.empty()) leases.emplace_back(first);
    if (!m.alsoLease.empty()) leases.emplace_back(m.alsoLease);
    return leases;
}

namespace {

// Writes the log row of a call that did not run because its flow's lease stayed held.
void LogLeaseHeld(TSMVeltrano& module, const core::LeaseBlocker& b) {
    // The " desde" part is added only when the blocker carries a start time.
    const std::string message = "Execução não iniciada: o fluxo " + b.flow + " está em execução por " + b.holder +
                                (b.since.empty() ? std::string() : " desde " + b.since) +
                                "; nada foi enviado nem gravado por esta chamada.";
    ops::serverLog(ops::LogLevel::Warn, "lease", message);
    // A failure to write the log row is only reported to the server log, so the caller still gets
    // the failure text and not an exception.
    try {
        module.Log({.resource = module.FindApi("MORVAN VELTRANO", b.flow).recurso,
                    .identify = "WSDL - Controle de Execução",
                    .situation = core::kFalhaExecucao,
                    .message = message,
                    .info = "Fluxo: " + b.flow});
    } catch (const std::exception& e) {
        ops::serverLog(ops::LogLevel::Error, "lease", "the log row of a call left waiting could not be written: " +
                                                          ops::logText(e.what()));
    }
}

}  // namespace

// An unknown name is an error in the flow's code, not in the caller's input, hence logic_error
// rather than invalid_argument.
size_t CallArgs::index(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return i;
    throw std::logic_error("no parameter named " + std::string(name));
}

std::string callMethod(TSMVeltrano& module, const std::string& method,
                       const std::vector<std::optional<std::string>>& args) {
    const MethodRow* m = findRestMethod(method);
    if (!m) throw std::invalid_argument("method " + method + " not found");
    // Fewer arguments than parameters are accepted; the missing trailing ones read as empty.
    if (args.size() > m->params.size())
        throw std::invalid_argument("method " + method + " takes " + std::to_string(m->params.size()) + " argument(s), " +
                                    std::to_string(args.size()) + " given");
    std::vector<std::string> texts;
    std::vector<double> numbers;
    std::vector<std::string_view> names;
    for (size_t i = 0; i < m->params.size(); ++i) {
        // An absent (null) argument and a missing one both read as "".
        const std::string text = i < args.size() ? args[i].value_or("") : std::string();
        double number = 0;
        // Only non-empty Number arguments are parsed: "12" becomes 12, "" stays 0, and "abc"
        // throws invalid_argument.
        if (m->params[i].type == ParamType::Number && !text.empty()) {
            const auto n = db::parseNumber(text);
            if (!n)
                throw std::invalid_argument("argument " + std::string(m->params[i].name) + " is not a number: \"" + text +
                                            "\"");
            number = *n;
        }
        texts.push_back(text);
        numbers.push_back(number);
        names.push_back(m->params[i].name);
    }
    // Arguments are checked before availability, so a bad argument to an unbuilt method reports
    // the argument error.
    if (!m->built)
        throw core::NotAvailable(method + " is not available in this build: its integration flow has not been built yet");
    // Empty rows return before any lease is taken and run nothing.
    if (m->result == ResultRule::Empty) return "";
    const std::string failureText(m->failureText.empty() ? kTextoFalha : m->failureText);

    // One run of a flow at a time, across sessions and servers: a call waits for the run that
    // holds its flow's lease, and runs nothing when the wait runs out.
    core::RunLease lease(module, leasesOf(*m));
    // When the lease is not acquired no flow ran. The call writes the log row and answers with the
    // row's failure text.
    if (!lease.Acquire()) {
        LogLeaseHeld(module, lease.blocker());
        return failureText;
    }

    // The run's cost: its statements on this thread (the module's connection is used only
    // here) and its SOAP calls, also those of the threads working for it. Recorded however the
    // run ends.
    struct CostRecord {
        TSMVeltrano& module;
        ops::RunScope scope;
        // Taken at construction, so the count is only the statements issued after the lease was
        // held.
        std::uint64_t statementsBefore = db::roundTripsOnThisThread();
        // Runs on every exit from callMethod after this point, including the DatabaseBusy return
        // and any exception that passes through.
        ~CostRecord() {
            const std::uint64_t statements = db::roundTripsOnThisThread() - statementsBefore;
            module.LastRun = {statements, scope.soapCalls()};
            ops::countErpStatements(scope.flow(), static_cast<double>(statements));
            if (ops::logs(ops::LogLevel::Info))
                ops::serverLog(ops::LogLevel::Info, "run",
                               scope.flow() + ": " + std::to_string(statements) + " ERP statements, " +
                                   std::to_string(scope.soapCalls()) + " SOAP calls");
        }
    } cost{module, ops::RunScope(std::string(method))};
    const TSMVeltrano::RunMemo rememberedInRun(module);

    bool success;
    std::string answer;
    try {
        if (m->event != 0) {
            // A queue-driven row passes its first argument, if it has parameters, as the reprocess
            // id to OifExport. No CallArgs is built for it.
            const std::string reprocess = m->params.empty() ? std::string() : texts[0];
            success = OifExport(module, *m, reprocess);
        } else {
            const CallArgs args(std::move(texts), std::move(numbers), std::move(names));
            // A batch flow takes precedence over the row's own outbound function.
            const TRetornoFila r = m->batch ? RunBatchFlow(module, *m, args) : m->outbound(module, args);
            success = r.Tipo_Retorno == 0;
            answer = r.Mensagem_Retorno;
        }
    } catch (const db::DatabaseBusy& e) {
        // The ERP stayed locked longer than the lock wait: like a peer that does not answer,
        // the run stops where it was (what it had not written is done by the next run).
        ops::serverLog(ops::LogLevel::Error, "erp",
                       method + " stopped: the ERP stayed busy: " + ops::logText(e.what()));
        // Only DatabaseBusy is turned into the failure text; any other exception leaves callMethod
        // after the cost record is written.
        return failureText;
    }
    // FlowAnswer returns the flow's message whether or not it succeeded. For a queue-driven row,
    // answer is never set and stays empty.
    if (m->result == ResultRule::FlowAnswer) return answer;
    return success ? std::string(kTextoSucesso) : failureText;
}

}  // namespace vel::flows
