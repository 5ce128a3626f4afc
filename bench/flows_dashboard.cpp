// Benchmark: the flows dashboard's data (/api/flows: every method's last success, rows needing
// attention, and documents and failures per hour over the last 24 hours) on an integration log
// of 1,000,000 rows against one of 10,000 rows, in the same run. Both logs take 2,000 rows a
// day over 19 resources, the newest in the last hours, one row in 100 a failure left needing
// attention; the large one holds 500 days of history, the small one 5. The per-hour figures
// walk the TIMESTAMP_LOG index over the last day only; the last success and the rows needing
// attention use the index on (ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, SITUACAO, TIMESTAMP_LOG).
//                                                   target: within 3x of the small log
// Prints the times and the ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client.h"

#include "db/sqlite_backend.h"
#include "free_port.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/service_host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "flows_dashboard: %s\n", what.c_str());
    std::exit(1);
}

constexpr long kRowsPerDay = 2000;

vel::db::DateTime secondsBeforeNow(long seconds) {
    std::time_t t = std::time(nullptr) - seconds;
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

struct Log {
    fs::path dir;
    std::string config;
    std::unique_ptr<vel::host::ServiceHost> host;
    int port = 0;
    long rows = 0;

    explicit Log(long n) : rows(n) {
        dir = fs::temp_directory_path() / ("veltrano-flows-dashboard-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string erp = (dir / "erp").string();
        vel::db::createEmbeddedErp(erp, true, false);
        auto db = vel::db::openDatabase({"sqlite:" + erp, "arven", ""});
        db->begin();
        auto st = db->prepare(
            "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, "
            "TIMESTAMP_LOG, IDENTIFICADOR, CHAVE, SITUACAO, MENSAGEM_RETORNO) VALUES (:ID, :REC, :RES, :TS, "
            "'WSDL - Documento', :ID, :SIT, :MSG)");
        const long spacing = 86400 / kRowsPerDay;  // seconds between rows; the newest one now
        for (long id = 1; id <= n; ++id) {
            const bool failed = id % 100 == 0;
            st->bind("ID", vel::db::Value::number(static_cast<double>(id)));
            st->bind("REC", vel::db::Value::number(static_cast<double>(101 + id % 19)));
            st->bind("RES", vel::db::Value::number(failed ? 1 : 0));
            st->bind("TS", vel::db::Value::date(secondsBeforeNow((n - id) * spacing)));
            st->bind("SIT", vel::db::Value::text(failed ? "Falha na Execução" : "Executado"));
            st->bind("MSG", vel::db::Value::text(failed ? "Conta Contábil não foi informada" : ""));
            st->execute();
        }
        db->commit();
        config = (dir / "config.ini").string();
        std::ofstream(config) << "[Server]\nDatabase=sqlite:" << erp << "\nUser=arven\nLogLevel=error\n";
        vel::host::saveServerValue(config, "RestUser", "bench");
        vel::host::saveServerValue(config, "RestPasswordHash", vel::host::hashRestPassword("bench-pw"));
        host = std::make_unique<vel::host::ServiceHost>(vel::host::HostSettings{config, dir.string(), "", {}, ""});
        port = vel::test::freePort();
        host->start(port);
    }
    ~Log() {
        host->stop();
        fs::remove_all(dir);
    }

    // Median time of the dashboard's data, in milliseconds.
    double dashboardMs() {
        vel::test::HttpClient c("127.0.0.1", port);
        c.set_basic_auth("bench", "bench-pw");
        std::vector<double> times;
        for (int i = 0; i < 21; ++i) {
            const auto t0 = Clock::now();
            auto r = c.Get("/api/flows");
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!r || r->status != 200) fail("/api/flows failed");
            double documents = 0;
            const nlohmann::json data = nlohmann::json::parse(r->body);
            for (const auto& f : data["fluxos"]) documents += f["documentos_24h"].get<double>();
            if (documents < kRowsPerDay / 2)
                fail("/api/flows on " + std::to_string(rows) + " rows shows " + std::to_string(documents) +
                     " documents in the last day");
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
};

}  // namespace

int main() {
    std::printf("building a log of 10,000 rows and one of 1,000,000 rows...\n");
    Log small(10000), large(1000000);
    const double s = small.dashboardMs(), l = large.dashboardMs();
    const double ratio = l / s;
    std::printf("dashboard data (/api/flows)  10k rows %7.2f ms   1M rows %7.2f ms   ratio %5.2f (target <= 3)\n", s, l, ratio);
    std::printf(ratio <= 3 ? "within target\n" : "OVER TARGET\n");
    return 0;
}
