#include "flows/method_table.h"

#include <stdexcept>

#include "db/value.h"

namespace vel::flows {

// The flows the table names; each is defined in its own file under flows/.
TRetornoFila ProdutoXML(TSMVeltrano&, const CallArgs&);
TRetornoFila CondPagXML(TSMVeltrano&, const CallArgs&);
TRetornoFila ParceirosXML(TSMVeltrano&, const CallArgs&);
TRetornoFila OrdemVendaXML(TSMVeltrano&, const CallArgs&);
TRetornoFila FaturamentoXML(TSMVeltrano&, const CallArgs&);
TRetornoFila CadeiaExpedicaoXML(TSMVeltrano&, const CallArgs&);
TRetornoFila DespesasXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila PagamentoContasXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila AdiantamentoDespesasXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila PrestacaoContasXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila SENFXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila LivrosXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila OrdemPagtoXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila AntecipacaoXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila ContabilizacaoXML(TSMVeltrano&, const QueueEntry&);
TRetornoFila LiquidacaoXML(TSMVeltrano&, const QueueEntry&);

namespace {

constexpr RestParam kInitial{"AInitial", ParamType::Text, "\"S\" for an initial load (every row), else only rows changed since the last run"};
constexpr RestParam kIdRecurso{"AIdRecurso", ParamType::Number, "not used; kept for the callers that pass it"};
constexpr RestParam kIdTransacao{"AIdTransacao", ParamType::Text, "empty for a normal run, or the integration-log id of a failed document to reprocess it"};

}  // namespace

const std::vector<MethodRow>& restMethods() {
    using R = ResultRule;
    static const std::vector<MethodRow> methods = {
        {.name = "updateProduto", .params = {kInitial, kIdRecurso}, .outbound = ProdutoXML, .resource = "PRODUTO"},
        {.name = "updateCondPag", .params = {kInitial, kIdRecurso}, .outbound = CondPagXML,
         .resource = "CONDICAO_PAGAMENTO"},
        {.name = "updateParceiros", .params = {kIdRecurso}, .outbound = ParceirosXML, .resource = "PARCEIROS"},
        {.name = "updateOrdem_Venda", .params = {kIdTransacao}, .outbound = OrdemVendaXML, .resource = "ORDEM_VENDA"},
        {.name = "updateFaturamento", .params = {kIdTransacao}, .outbound = FaturamentoXML, .resource = "FATURAMENTO"},
        {.name = "updateExpedicao", .params = {kIdTransacao}, .result = R::FlowAnswer, .outbound = CadeiaExpedicaoXML,
         .resource = "EXPEDICAO", .alsoUses = {"PROCESSO", "INVOICE"}},
        {.name = "updateSENF", .params = {kIdTransacao}, .event = 6004, .document = SENFXML, .resource = "SENF"},
        {.name = "updateLivros_Fiscais", .params = {kIdTransacao}, .event = 6045, .document = LivrosXML,
         .resource = "LIVROS_FISCAIS"},
        {.name = "updateDespesas", .params = {kIdTransacao}, .event = 6065, .document = DespesasXML, .resource = "DESPESAS"},
        {.name = "updateOrdem_Pagamento", .params = {kIdTransacao}, .event = 5504, .document = OrdemPagtoXML,
         .resource = "ORDEM_PAGAMENTO"},
        {.name = "updateAdiantamento_Despesas", .params = {kIdTransacao}, .event = 5055, .document = AdiantamentoDespesasXML,
         .resource = "ADIANTAMENTO_DESPESAS"},
        {.name = "updatePagamento_Contas", .params = {kIdTransacao}, .event = 5054, .document = PagamentoContasXML,
         .resource = "PAGAMENTO_CONTAS"},
        {.name = "updatePrestacao_Contas", .params = {kIdTransacao}, .event = 5016, .document = PrestacaoContasXML,
         .resource = "PRESTACAO_CONTAS"},
        {.name = "updateAntecipacao", .params = {kIdTransacao}, .event = 6011, .document = AntecipacaoXML,
         .resource = "ANTECIPACAO"},
        {.name = "updateContabilizacao_ACC", .params = {kIdTransacao}, .event = 6074, .document = ContabilizacaoXML,
         .resource = "CONTABILIZACAO_ACC"},
        {.name = "updateLiquidacao_ACC", .params = {kIdTransacao}, .event = 5505, .document = LiquidacaoXML,
         .resource = "LIQUIDACAO_ACC"},
        // Event 6014 has no document flow: its entries are read and logged, never acknowledged.
        {.name = "updateInterface_Desagio", .params = {}, .event = 6014},
        {.name = "updateAtualiza_Processo", .params = {kIdTransacao}, .result = R::Empty},
        {.name = "updateAtualiza_Invoice", .params = {kIdTransacao}, .result = R::Empty},
    };
    return methods;
}

const MethodRow* findRestMethod(std::string_view name) {
    for (const auto& m : restMethods())
        if (m.name == name) return &m;
    return nullptr;
}

const MethodRow* reprocessMethodFor(std::string_view resource) {
    if (resource.empty()) return nullptr;
    for (const auto& m : restMethods()) {
        if (m.resource != resource || !m.built) continue;
        for (const auto& p : m.params)
            if (p.name == "AIdTransacao") return &m;
    }
    return nullptr;
}

std::vector<std::string_view> registryResources(const MethodRow& m) {
    std::vector<std::string_view> out;
    if (!m.resource.empty()) out.push_back(m.resource);
    out.insert(out.end(), m.alsoUses.begin(), m.alsoUses.end());
    if (m.event != 0) out.push_back(kQueueResource);
    return out;
}

size_t CallArgs::index(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return i;
    throw std::logic_error("no parameter named " + std::string(name));
}

std::string callMethod(TSMVeltrano& module, const std::string& method,
                       const std::vector<std::optional<std::string>>& args) {
    const MethodRow* m = findRestMethod(method);
    if (!m) throw std::invalid_argument("method " + method + " not found");
    if (args.size() > m->params.size())
        throw std::invalid_argument("method " + method + " takes " + std::to_string(m->params.size()) + " argument(s), " +
                                    std::to_string(args.size()) + " given");
    std::vector<std::string> texts;
    std::vector<double> numbers;
    std::vector<std::string_view> names;
    for (size_t i = 0; i < m->params.size(); ++i) {
        const std::string text = i < args.size() ? args[i].value_or("") : std::string();
        double number = 0;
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
    if (!m->built)
        throw core::NotAvailable(method + " is not available in this build: its integration flow has not been built yet");
    if (m->result == ResultRule::Empty) return "";

    bool success;
    std::string answer;
    if (m->event != 0) {
        const std::string reprocess = m->params.empty() ? std::string() : texts[0];
        success = OifExport(module, m->event, m->document, reprocess);
    } else {
        const TRetornoFila r = m->outbound(module, CallArgs(std::move(texts), std::move(numbers), std::move(names)));
        success = r.Tipo_Retorno == 0;
        answer = r.Mensagem_Retorno;
    }
    if (m->result == ResultRule::FlowAnswer) return answer;
    return std::string(success ? kTextoSucesso : kTextoFalha);
}

}  // namespace vel::flows
