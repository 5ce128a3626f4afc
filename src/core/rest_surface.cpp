// The REST server methods of the integration module: each runs its flow and answers a text.
#include <stdexcept>

#include "core/rest_methods.h"
#include "core/tsm_veltrano.h"

namespace vel::core {

// Always throws NotAvailable naming the method; the methods that call it answer only by this
// exception.
void TSMVeltrano::notAvailable(const char* method) {
    throw NotAvailable(std::string(method) + " is not available in this build: its integration flow has not been built yet");
}

std::string TSMVeltrano::updateOrdem_Venda(const std::string&) { notAvailable("updateOrdem_Venda"); }
std::string TSMVeltrano::updateFaturamento(const std::string&) { notAvailable("updateFaturamento"); }
std::string TSMVeltrano::updateExpedicao(const std::string&) { notAvailable("updateExpedicao"); }
// Each of these passes its transaction id to OifExport with its own numeric code and "1", and
// turns the boolean result into the success or the failure text.
std::string TSMVeltrano::updateSENF(const std::string& AIdTransacao) {
    return std::string(OifExport(6004, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updateLivros_Fiscais(const std::string& AIdTransacao) {
    return std::string(OifExport(6045, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updateDespesas(const std::string& AIdTransacao) {
    return std::string(OifExport(6065, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updateOrdem_Pagamento(const std::string& AIdTransacao) {
    return std::string(OifExport(5504, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updateAdiantamento_Despesas(const std::string& AIdTransacao) {
    return std::string(OifExport(5055, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updatePagamento_Contas(const std::string& AIdTransacao) {
    return std::string(OifExport(5054, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updatePrestacao_Contas(const std::string& AIdTransacao) {
    return std::string(OifExport(5016, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updateAntecipacao(const std::string& AIdTransacao) {
    return std::string(OifExport(6011, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updateContabilizacao_ACC(const std::string& AIdTransacao) {
    return std::string(OifExport(6074, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
std::string TSMVeltrano::updateLiquidacao_ACC(const std::string& AIdTransacao) {
    return std::string(OifExport(5505, "1", AIdTransacao) ? kTextoSucesso : kTextoFalha);
}
// Takes no transaction, so an empty id is passed on.
std::string TSMVeltrano::updateInterface_Desagio() {
    return std::string(OifExport(6014, "1", "") ? kTextoSucesso : kTextoFalha);
}
// These two answer an empty text, which is neither the success nor the failure text, without
// running anything.
std::string TSMVeltrano::updateAtualiza_Processo(const std::string&) { return ""; }
std::string TSMVeltrano::updateAtualiza_Invoice(const std::string&) { return ""; }

namespace {

// A missing or empty argument reads as 0, as for an omitted AIdRecurso; text that parseNumber
// rejects raises invalid_argument naming the parameter and quoting the text.
double numberArg(const std::optional<std::string>& a, std::string_view name) {
    if (!a || a->empty()) return 0;
    if (auto n = db::parseNumber(*a)) return *n;
    throw std::invalid_argument("argument " + std::string(name) + " is not a number: \"" + *a + "\"");
}

// A missing argument reads as an empty text.
std::string textArg(const std::optional<std::string>& a) { return a.value_or(""); }

}  // namespace

// Routes a method name and its positional arguments to the member of that name, after checking the
// name against the table and the count against its parameters.
std::string TSMVeltrano::call(const std::string& method, const std::vector<std::optional<std::string>>& args) {
    const RestMethod* m = findRestMethod(method);
    if (!m) throw std::invalid_argument("method " + method + " not found");
    // More arguments than parameters are refused, fewer are allowed: updateProduto given one
    // argument runs with AIdRecurso read as 0.
    if (args.size() > m->params.size())
        throw std::invalid_argument("method " + method + " takes " + std::to_string(m->params.size()) + " argument(s), " +
                                    std::to_string(args.size()) + " given");
    // A position past the end yields an empty string, and an explicit nullopt reads the same in
    // textArg and numberArg, so both end as empty text or 0.
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::optional<std::string>(std::string()); };
    auto text = [&](size_t i) { return textArg(arg(i)); };
    // The name in an error comes from the table, so index i must match the position declared
    // there.
    auto number = [&](size_t i) { return numberArg(arg(i), m->params[i].name); };
    // Compares against the table's name, which equals method exactly since findRestMethod matched
    // it.
    const std::string_view n = m->name;
    if (n == "updateProduto") return updateProduto(text(0), number(1));
    if (n == "updateCondPag") return updateCondPag(text(0), number(1));
    if (n == "updateParceiros") return updateParceiros(number(0));
    if (n == "updateOrdem_Venda") return updateOrdem_Venda(text(0));
    if (n == "updateFaturamento") return updateFaturamento(text(0));
    if (n == "updateExpedicao") return updateExpedicao(text(0));
    if (n == "updateSENF") return updateSENF(text(0));
    if (n == "updateLivros_Fiscais") return updateLivros_Fiscais(text(0));
    if (n == "updateDespesas") return updateDespesas(text(0));
    if (n == "updateOrdem_Pagamento") return updateOrdem_Pagamento(text(0));
    if (n == "updateAdiantamento_Despesas") return updateAdiantamento_Despesas(text(0));
    if (n == "updatePagamento_Contas") return updatePagamento_Contas(text(0));
    if (n == "updatePrestacao_Contas") return updatePrestacao_Contas(text(0));
    if (n == "updateAntecipacao") return updateAntecipacao(text(0));
    if (n == "updateContabilizacao_ACC") return updateContabilizacao_ACC(text(0));
    if (n == "updateLiquidacao_ACC") return updateLiquidacao_ACC(text(0));
    if (n == "updateInterface_Desagio") return updateInterface_Desagio();
    if (n == "updateAtualiza_Processo") return updateAtualiza_Processo(text(0));
    if (n == "updateAtualiza_Invoice") return updateAtualiza_Invoice(text(0));
    // Reached only when a name is in the table but has no branch above, such as a table entry
    // added without a route.
    throw std::logic_error("method " + method + " has no route");
}

}  // namespace vel::core
