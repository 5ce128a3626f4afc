// The numbers /metrics serves move with real runs: a product send that Veltrano refuses and a
// queue entry acknowledged as processed are counted, and the SOAP exchanges are timed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "flow_fixture.h"
#include "flows/method_table.h"
#include "ops/metrics.h"
#include "ops/server_log.h"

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

// The product service refuses the second send of a run.
const json kRefuseSecondProduct = {{"PrcProdutoWSImpl", {{"calls", {{"2", {{"mensagemErro", "Organização desconhecida"}}}}}}}};

TEST_F(OperatorMetrics, ARefusedSendAndAnAcknowledgedEntryAreCounted) {
    const auto before = vel::ops::metricsText(0);
    start(vel::test::simScenario(
        {vel::test::queueEntry(2001, 6065, 3001)},
        {{"getDespesas",
          {{{"idSp", 9001}, {"numAdiantamento", 3001}, {"codArea", "3"}, {"numDocumento", "INV-2026-0077"},
            {"dtEmissao", "2026-12-01T10:30:00"}, {"dataVencimento", "2026-12-20T15:00:00"},
            {"esAdiantDespesasDetalhesCollection",
             {{{"seqAdiantamento", 1}, {"valorPrevisto", "10"}, {"atribFlexVcString2", "4501"},
               {"atribFlexVcString1", "31105"}}}}}}}},
        kRefuseSecondProduct));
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
        {R"(veltrano_soap_calls_total{flow="updateProduto",outcome="ok",service="PrcProdutoWSImpl"})", 2},
        {R"(veltrano_soap_call_duration_seconds_count{service="PrcProdutoWSImpl"})", 2},
        {R"(veltrano_soap_calls_total{flow="updateDespesas",outcome="ok",service="PrcOifExportWSImpl"})", 2},  // read and acknowledgement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        EXPECT_EQ(sample(after, c.series) - sample(before, c.series), c.increase);
    }
    EXPECT_EQ(sample(after, "veltrano_open_sessions"), 3);
}

}  // namespace

namespace {

std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
}
void capture(const std::string& line) { captured().push_back(line); }

// The server log while a product send is refused: a line per SOAP exchange and one for the
// failure the integration log records, none with XML; LogLevel filters by level.
TEST_F(OperatorMetrics, TheServerLogTellsExchangesAndFailuresWithoutXml) {
    struct Case {
        vel::ops::LogLevel level;
        size_t soapOk, failures;
    };
    const Case cases[] = {{vel::ops::LogLevel::Info, 2, 1}, {vel::ops::LogLevel::Warn, 0, 1}, {vel::ops::LogLevel::Error, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        // A fresh simulator each time: the second send of the run is refused.
        start(vel::test::simScenario(json::array(), json::object(), kRefuseSecondProduct));
        captured().clear();
        vel::ops::setLogSink(capture);
        vel::ops::setLogLevel(c.level);
        vel::flows::callMethod(*module_, "updateProduto", {"S", "0"});
        vel::ops::setLogSink(nullptr);
        vel::ops::setLogLevel(vel::ops::LogLevel::Info);
        size_t soapOk = 0, failures = 0;
        for (const auto& line : captured()) {
            EXPECT_EQ(line.find("Envelope"), std::string::npos) << line;
            EXPECT_EQ(line.find("<PPartNumber"), std::string::npos) << line;
            if (std::regex_search(line, std::regex(R"( INFO soap: PrcProdutoWSImpl processaInterfaceAsync ok [0-9.]+ ms\n$)")))
                ++soapOk;
            if (line.find(" WARN integration: WSDL - Produtos (Empresa: 2) [log ") != std::string::npos &&
                line.find("Falha na Execução: Organização desconhecida") != std::string::npos)
                ++failures;
        }
        EXPECT_EQ(soapOk, c.soapOk);
        EXPECT_EQ(failures, c.failures);
    }
}

TEST(ServerLogText, LevelsAndLineTexts) {
    using vel::ops::LogLevel;
    EXPECT_EQ(vel::ops::parseLogLevel("DEBUG"), LogLevel::Debug);
    EXPECT_EQ(vel::ops::parseLogLevel("warning"), LogLevel::Warn);
    EXPECT_EQ(vel::ops::parseLogLevel("error"), LogLevel::Error);
    EXPECT_EQ(vel::ops::parseLogLevel("loud"), LogLevel::Info);
    EXPECT_EQ(vel::ops::logText("a\nb\tc"), "a b c");
    EXPECT_EQ(vel::ops::logText("ação", 2), "a...");  // never half a character
    EXPECT_EQ(vel::ops::logText(std::string(500, 'x')).size(), 303u);
}

// Lines on standard error: info lines are written in batches a moment later, an error at once
// together with the lines before it, and all in the order they were logged.
TEST(ServerLogText, StandardErrorGetsBatchedLinesInOrderAndErrorsAtOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    struct Restore {
        int saved, r, w;
        ~Restore() {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
            ::close(r);
            ::close(w);
        }
    } restore{savedErr, fds[0], fds[1]};
    auto drain = [&] {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        return got;
    };
    drain();
    vel::ops::serverLog(vel::ops::LogLevel::Info, "test", "first");
    vel::ops::serverLog(vel::ops::LogLevel::Info, "test", "second");
    vel::ops::serverLog(vel::ops::LogLevel::Error, "test", "third");
    std::string got = drain();  // no waiting: the error brought the lines before it along
    const size_t a = got.find("INFO test: first\n"), b = got.find("INFO test: second\n"), c = got.find("ERROR test: third\n");
    ASSERT_NE(a, std::string::npos) << got;
    ASSERT_NE(b, std::string::npos) << got;
    ASSERT_NE(c, std::string::npos) << got;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    vel::ops::serverLog(vel::ops::LogLevel::Info, "test", "later");
    got.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.find("INFO test: later\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        ::poll(&p, 1, 100);
        got += drain();
    }
    EXPECT_NE(got.find("INFO test: later\n"), std::string::npos) << "an info line never reached standard error";
}

}  // namespace
