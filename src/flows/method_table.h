// The method table: the one place where a REST method of TSMVeltrano exists. A row is a flow's
// declaration: the method's name, its parameters in call order, how its answer text is made,
// its registry resources and run leases, and what it runs: a batch flow (BatchFlow), an
// outbound flow of its own, or an event of Veltrano's export queue with the document flow that
// books each entry (InboundFlow). A flow's file declares its row (e.g. ProdutoMethod()); the
// table lists the rows in their published order. The REST surface, the invoker page, the
// generated browser script, the failures page and the queue dispatcher all read this table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tsm_veltrano.h"
#include "flows/inbound/queue_entry.h"

namespace vel::flows {

using core::TRetornoFila;
using core::TSMVeltrano;

inline constexpr std::string_view kTextoSucesso = "Integração dos dados realizada com sucesso!";
inline constexpr std::string_view kTextoFalha = "Falha ao integrar os dados. Por favor, verifique os logs de Integração.";

enum class ParamType { Text, Number };

struct RestParam {
    std::string_view name;  // e.g. "AIdTransacao"
    ParamType type;
    std::string_view meaning;  // what a caller puts there, for people (invoker page)
};

// The arguments of one call, read by parameter name. A number argument that is absent or
// empty reads as 0; a text one as "".
class CallArgs {
public:
    CallArgs(std::vector<std::string> texts, std::vector<double> numbers, std::vector<std::string_view> names)
        : texts_(std::move(texts)), numbers_(std::move(numbers)), names_(std::move(names)) {}
    const std::string& text(std::string_view name) const { return texts_[index(name)]; }
    double number(std::string_view name) const { return numbers_[index(name)]; }

private:
    size_t index(std::string_view name) const;
    std::vector<std::string> texts_;
    std::vector<double> numbers_;
    std::vector<std::string_view> names_;
};

// A flow a method runs by itself (the outbound flows that are more than a batch).
using OutboundFlow = TRetornoFila (*)(TSMVeltrano&, const CallArgs&);
struct BatchFlow;

// The parameters the methods share.
inline constexpr RestParam kInitial{"AInitial", ParamType::Text,
                                    "\"S\" for an initial load (every row), else only rows changed since the last run"};
inline constexpr RestParam kIdRecurso{"AIdRecurso", ParamType::Number, "not used; kept for the callers that pass it"};
inline constexpr RestParam kIdTransacao{
    "AIdTransacao", ParamType::Text,
    "empty for a normal run, or the integration-log id of a failed document to reprocess it"};

// How the answer text is made.
enum class ResultRule {
    SuccessOrFailure,  // the success text when the flow's Tipo_Retorno is 0 (the dispatcher's run
                       // succeeded, for queue methods), else the failure text
    FlowAnswer,        // the flow's own answer text, left in Mensagem_Retorno
    Empty,             // always the empty text
};

struct MethodRow {
    std::string_view name;          // e.g. "updateProduto"
    std::vector<RestParam> params;  // in call order
    ResultRule result = ResultRule::SuccessOrFailure;
    OutboundFlow outbound = nullptr;  // the method's own flow
    int event = 0;                    // queue-driven: Veltrano's event code (0: not queue-driven)
    const InboundFlow* document = nullptr;  // queue-driven: the flow of each entry (null: read and log only)
    bool built = true;                // false: answers "not available in this build"
    // The registry resource under which the flow logs its documents (e.g. "DESPESAS"). A
    // failure row of that resource can be reprocessed by its log id through this method
    // (the integration log page offers it when the method takes AIdTransacao).
    std::string_view resource = {};
    // Further registry resources the flow sends to (their log rows are written under `resource`).
    std::vector<std::string_view> alsoUses = {};
    // The flow family whose run lease a call holds while it runs (default: `resource`); a
    // method and its resends share it, so one run of a flow goes at a time across sessions
    // and servers. `alsoLease`: a second family the method runs as well (taken after the first).
    std::string_view lease = {};
    std::string_view alsoLease = {};
    // The answer when the flow could not run (its lease stayed held, the ERP stayed busy);
    // default: the failure text.
    std::string_view failureText = {};
    // A batch flow (master data, queued documents), run by RunBatchFlow (instead of `outbound`).
    const BatchFlow* batch = nullptr;
};

// The dispatcher of a queue-driven method: reads the entries of its event (waiting ones; or,
// when AIdTransacao names the log row of a failed entry, that entry) and books each with the
// method's document flow, acknowledging each by its result. True only when every entry read
// was integrated or left waiting by its flow's own rule (or there was none).
bool OifExport(TSMVeltrano& module, const MethodRow& method, const std::string& AIdTransacao);

// The registry resource that holds the export queue's address (every queue-driven method reads it).
inline constexpr std::string_view kQueueResource = "FILA_INTEGRACAO";

// Every registry resource a method needs: its own, the further ones, and the queue's.
std::vector<std::string_view> registryResources(const MethodRow& m);

// The run leases a call of `m` holds, in the order they are taken (none for a method that
// runs no flow).
std::vector<std::string> leasesOf(const MethodRow& m);

// The built method that reprocesses failure rows of registry resource `resource` by log id;
// nullptr when there is none.
const MethodRow* reprocessMethodFor(std::string_view resource);

// The nineteen methods, in their published order.
const std::vector<MethodRow>& restMethods();
const MethodRow* findRestMethod(std::string_view name);  // exact name

// Runs a REST method by name with its arguments (texts; null = absent) and returns its answer
// text. Throws std::invalid_argument for an unknown name or a wrong argument and
// core::NotAvailable for a method whose flow is not in this build; other errors pass through.
std::string callMethod(TSMVeltrano& module, const std::string& method,
                       const std::vector<std::optional<std::string>>& args);

}  // namespace vel::flows
