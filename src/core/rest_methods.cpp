/*
 * Holds the REST method table, built once on first use as a function-local static, and looks a
 * method up by exact name.
 */
#include "core/rest_methods.h"

namespace vel::core {

const std::vector<RestMethod>& restMethods() {
    // Each entry lists parameter names and types in call order; call reads arguments by these
    // positions, so reordering an entry changes which argument feeds which parameter.
    // updateInterface_Desagio takes none.
    static const std::vector<RestMethod> methods = {
        {"updateProduto", {{"AInitial", ParamType::Text}, {"AIdRecurso", ParamType::Number}}},
        {"updateCondPag", {{"AInitial", ParamType::Text}, {"AIdRecurso", ParamType::Number}}},
        {"updateParceiros", {{"AIdRecurso", ParamType::Number}}},
        {"updateOrdem_Venda", {{"AIdTransacao", ParamType::Text}}},
        {"updateFaturamento", {{"AIdTransacao", ParamType::Text}}},
        {"updateExpedicao", {{"AIdTransacao", ParamType::Text}}},
        {"updateSENF", {{"AIdTransacao", ParamType::Text}}},
        {"updateLivros_Fiscais", {{"AIdTransacao", ParamType::Text}}},
        {"updateDespesas", {{"AIdTransacao", ParamType::Text}}},
        {"updateOrdem_Pagamento", {{"AIdTransacao", ParamType::Text}}},
        {"updateAdiantamento_Despesas", {{"AIdTransacao", ParamType::Text}}},
        {"updatePagamento_Contas", {{"AIdTransacao", ParamType::Text}}},
        {"updatePrestacao_Contas", {{"AIdTransacao", ParamType::Text}}},
        {"updateAntecipacao", {{"AIdTransacao", ParamType::Text}}},
        {"updateContabilizacao_ACC", {{"AIdTransacao", ParamType::Text}}},
        {"updateLiquidacao_ACC", {{"AIdTransacao", ParamType::Text}}},
        {"updateInterface_Desagio", {}},
        {"updateAtualiza_Processo", {{"AIdTransacao", ParamType::Text}}},
        {"updateAtualiza_Invoice", {{"AIdTransacao", ParamType::Text}}},
    };
    return methods;
}

const RestMethod* findRestMethod(std::string_view name) {
    // A linear scan over the static table, so the pointer returned stays valid for the program's
    // life; nullptr when no name matches exactly, letter case included.
    for (const auto& m : restMethods())
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace vel::core
