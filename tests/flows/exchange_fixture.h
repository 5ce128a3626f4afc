// What the exchange import tests share: launches of Veltrano's exchange-accounting service as
// the simulator serves them, and the ERP's exchange tables read back as text. Each exchange
// flow is an inbound flow reading its launches with getContabilizacao.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "inbound_fixture.h"

namespace vel::test {

// A launch header with its items; `fields` are set over the header's defaults.
inline nlohmann::json launch(double id, nlohmann::json fields, nlohmann::json items) {
    nlohmann::json h = {{"idLancamento", id}, {"empresa", "9003"}, {"moeda", "USD"},
                        {"dtEmissaoDoc", "2026-12-05T10:30:00"}, {"taxaConversao", "5.125"}};
    for (auto& [k, v] : fields.items()) h[k] = v;
    if (!items.is_null()) h["ceCtbItemCollection"] = std::move(items);
    return h;
}

// An item of a launch; `fields` are set over a credit item's defaults.
inline nlohmann::json launchItem(double id, nlohmann::json fields) {
    nlohmann::json i = {{"idLancamento", id}, {"chaveLancamento", "CR"}};
    for (auto& [k, v] : fields.items()) i[k] = v;
    return i;
}

// An exchange flow: run by `method`, its entries of `event`, its log rows and pointer under
// `resource` and `resourceName`.
constexpr InboundFlow exchangeFlow(const char* method, int event, int resource, const char* resourceName) {
    return {method, event, "getContabilizacao", resource, resourceName};
}

class ExchangeFlowTest : public InboundFlowTest {
protected:
    explicit ExchangeFlowTest(InboundFlow flow) : InboundFlowTest(flow) {}

    // Every exchange table, one text per table.
    std::vector<Rows> exchangeTables() {
        return {q("SELECT * FROM ARVEN_FIN.CONTRATO_CAMBIO ORDER BY 1"),
                q("SELECT * FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO ORDER BY 1"),
                q("SELECT * FROM ARVEN_FIN.ORDEM_PAGAMENTO ORDER BY 1"),
                q("SELECT * FROM ARVEN_FIN.ORDEM_PAGAMENTO_ITEM ORDER BY 1"),
                q("SELECT * FROM ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO ORDER BY 1")};
    }
    void clearExchangeTables() {
        for (const char* t : {"CONTRATO_CAMBIO", "MOVIMENTO_CONTRATO_CAMBIO", "ORDEM_PAGAMENTO", "ORDEM_PAGAMENTO_ITEM",
                              "ORDEM_PAGAMENTO_CONTRATO"})
            erp_.db().exec(std::string("DELETE FROM ARVEN_FIN.") + t);
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
    }
};

}  // namespace vel::test
