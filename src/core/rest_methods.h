// The REST server methods of TSMVeltrano: names, parameters in order, and result texts.
#pragma once

#include <string_view>
#include <vector>

namespace vel::core {

enum class ParamType { Text, Number };

struct RestParam {
    std::string_view name;  // e.g. "AIdTransacao"
    ParamType type;
};

struct RestMethod {
    std::string_view name;            // e.g. "updateProduto"
    std::vector<RestParam> params;    // in call order
};

// The nineteen methods, in their published order.
const std::vector<RestMethod>& restMethods();
const RestMethod* findRestMethod(std::string_view name);  // exact name

inline constexpr std::string_view kTextoSucesso = "Integração dos dados realizada com sucesso!";
inline constexpr std::string_view kTextoFalha = "Falha ao integrar os dados. Por favor, verifique os logs de Integração.";

}  // namespace vel::core
