// The numbers /metrics serves move with real runs: a product send that Veltrano refuses and a
// queue entry acknowledged as processed are counted, and the SOAP exchanges are timed.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "flow_fixture.h"
#include "flows/method_table.h"
#include "ops/metrics.h"

namespace {

using json = nlohmann::json;

// The value of one sample line of the metrics text (0 when absent).
double sample(const std::string& text, const std::string& series) {
    const std::string prefix = series + " ";
    for (size_t p = text.find(prefix); p != std::string::npos; p = text.find(prefix, p + 1))
        if (p == 0 || text[p - 1] == '\n') return std::stod(text.substr(p + prefix.size()));
    return 0;
}

class OperatorMetrics : public vel::test::FlowTest {};

TEST_F(OperatorMetrics, ARefusedSendAndAnAcknowledgedEntryAreCounted) {
    const auto before = vel::ops::metricsText(0);
    start(json{{"auth", {{"user", "veltrano"}, {"password", "veltrano"}}},
               {"answers", {{"PrcProdutoWSImpl", {{"calls", {{"2", {{"mensagemErro", "Organização desconhecida"}}}}}}}}},
               {"queue", {vel::test::queueEntry(2001, 6065, 3001)}},
               {"documents",
                {{"getDespesas",
                  {{{"idSp", 9001}, {"numAdiantamento", 3001}, {"codArea", "3"}, {"numDocumento", "INV-2026-0077"},
                    {"dtEmissao", "2026-12-01T10:30:00"}, {"dataVencimento", "2026-12-20T15:00:00"},
                    {"esAdiantDespesasDetalhesCollection",
                     {{{"seqAdiantamento", 1}, {"valorPrevisto", "10"}, {"atribFlexVcString2", "4501"},
                       {"atribFlexVcString1", "31105"}}}}}}}}}});
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateProduto", {"", "0"}), vel::flows::kTextoFalha);
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), vel::flows::kTextoSucesso);
    const auto after = vel::ops::metricsText(3);

    struct Case {
        const char* series;
        double increase;
    };
    const Case cases[] = {
        {R"(veltrano_documents_total{flow="PRODUTO",outcome="sent"})", 2},
        {R"(veltrano_documents_total{flow="PRODUTO",outcome="accepted"})", 1},
        {R"(veltrano_documents_total{flow="PRODUTO",outcome="refused"})", 1},
        {R"(veltrano_documents_total{flow="DESPESAS",outcome="accepted"})", 1},
        {R"(veltrano_queue_acknowledged_total{event="6065",status="2"})", 1},
        {R"(veltrano_soap_calls_total{outcome="ok",service="PrcProdutoWSImpl"})", 2},
        {R"(veltrano_soap_call_duration_seconds_count{service="PrcProdutoWSImpl"})", 2},
        {R"(veltrano_soap_calls_total{outcome="ok",service="PrcOifExportWSImpl"})", 2},  // read and acknowledgement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        EXPECT_EQ(sample(after, c.series) - sample(before, c.series), c.increase);
    }
    EXPECT_EQ(sample(after, "veltrano_open_sessions"), 3);
}

}  // namespace
