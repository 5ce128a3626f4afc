// Benchmark: a queue run against a remote Veltrano. 1,000 bill-payment entries (queue event
// 5054, three lines each) imported by TSMVeltrano::updatePagamento_Contas (the module's REST
// method called directly) from veltrano-sim into a fresh embedded demo ERP, once with the
// simulator answering every call 20 ms late and once with no delay, on the default settings
// (ReadAhead 16) unless told otherwise.
//
// Printed: both times, their ratio (target: at most 1.5) and, for scale, the time a run that
// waits for each call in turn would spend waiting alone: (1 queue read + entries x 2 calls, the
// document's read and its acknowledgement) x 20 ms.
//
//   queue_latency [entries] [latency ms] [ReadAhead]     (VELTRANO_BENCH_DIR: where the ERPs go)
// (ReadAhead 1 shows a run that reads and acknowledges each document in turn.)
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/tsm_veltrano.h"
#include "flows/method_table.h"

namespace {

using namespace bench;

// One run of the module on a fresh ERP and a fresh simulator of `scenarioFile`; its seconds.
double run(const std::string& dir, const std::string& name, const std::string& scenarioFile, int n, int readAhead) {
    const std::string folder = freshErp(dir, name);
    Simulator sim(scenarioFile);
    pointRegistryAt(folder, sim.url());
    vel::core::ModuleSettings settings;
    settings.readAhead = readAhead;
    vel::core::TSMVeltrano module(vel::core::SessionValues{"sqlite:" + folder, "arven", ""}, settings);
    const auto t0 = Clock::now();
    const std::string answer = vel::flows::callMethod(module, "updatePagamento_Contas", {});
    const double s = seconds(t0);
    gModuleCost = module.LastRun;
    if (answer != vel::flows::kTextoSucesso) die("the module answered: " + answer);
    if (acknowledged(sim, "2") != n) die("the entries were not all acknowledged as integrated");
    auto db = vel::db::openSqliteDatabase(folder, "ARVEN");
    if (countOf(*db, "SELECT COUNT(*) FROM ARVEN_FIN.TITULO_PAGAR") != n) die("not every payable was booked");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bench;
    gProgram = "queue_latency";
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int latencyMs = argc > 2 ? std::atoi(argv[2]) : 20;
    const int readAhead = argc > 3 ? std::atoi(argv[3]) : vel::core::ModuleSettings{}.readAhead;
    if (n <= 0 || latencyMs <= 0) die("the entries and the latency must be positive");
    const std::string dir = workDir("latency");
    const std::string delayed = dir + "/delayed.json", immediate = dir + "/immediate.json";
    std::ofstream(delayed) << billPaymentScenario(n, latencyMs);
    std::ofstream(immediate) << billPaymentScenario(n, 0);
    std::printf("bill-payment queue run, %d entries of 3 lines, Veltrano answering %d ms late, ReadAhead %d, ERPs in %s\n", n,
                latencyMs, readAhead, dir.c_str());

    // Two rounds each, alternating; the faster time of each counts.
    double slow = 1e300, fast = 1e300;
    for (int round = 1; round <= 2; ++round) {
        const double d = run(dir, "delayed" + std::to_string(round), delayed, n, readAhead);
        const double i = run(dir, "immediate" + std::to_string(round), immediate, n, readAhead);
        std::printf("  round %d: %d ms late %.3f s, no delay %.3f s\n", round, latencyMs, d, i);
        slow = std::min(slow, d);
        fast = std::min(fast, i);
    }
    std::filesystem::remove_all(dir);
    const double waitingInTurn = (1 + 2.0 * n) * latencyMs / 1000.0;
    std::printf("  %d ms late:          %8.3f s  %9.1f entries/s\n", latencyMs, slow, n / slow);
    std::printf("  no delay:            %8.3f s  %9.1f entries/s\n", fast, n / fast);
    std::printf("  calls in turn alone: %8.3f s  ((1 + %d x 2 calls) x %d ms)\n", waitingInTurn, n, latencyMs);
    std::printf("  ratio late / no delay: %.2f (target: at most 1.5)\n", slow / fast);
    std::printf("  per document: %.1f ERP statements, %.1f SOAP calls\n", gModuleCost.statements / double(n),
                gModuleCost.soapCalls / double(n));
    return 0;
}
