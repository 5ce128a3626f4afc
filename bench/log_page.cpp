// Benchmark: one page of the integration log page's data (/Integracoes/dados, 50 rows) on a
// log of 1,000,000 rows against the same page on a log of 10,000 rows, in the same run. The
// query walks the primary key or the RESOLVE_INTEGRACAO / TIMESTAMP_LOG indexes and stops
// after a page, so a page costs about the same whatever the log's size.
//   newest page, a deep page (older than the middle), needs-attention page, date-range page
//                                                   target: each within 3x of the small log
// Prints the times and the ratios.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
    std::fprintf(stderr, "log_page: %s\n", what.c_str());
    std::exit(1);
}

struct Log {
    fs::path dir;
    std::string config;
    std::unique_ptr<vel::host::ServiceHost> host;
    int port = 0;
    long rows = 0;

    explicit Log(long n) : rows(n) {
        dir = fs::temp_directory_path() / ("veltrano-log-page-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string erp = (dir / "erp").string();
        vel::db::createEmbeddedErp(erp, false, false);
        auto db = vel::db::openDatabase({"sqlite:" + erp, "arven", ""});
        db->begin();
        auto st = db->prepare(
            "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, "
            "TIMESTAMP_LOG, IDENTIFICADOR, CHAVE, SITUACAO, MENSAGEM_RETORNO, INFORMACOES) VALUES (:ID, 112, :RES, :TS, "
            "'WSDL - Provisão de Despesas', :ID, :SIT, :MSG, 'Nº Despesa: 1')");
        // One row in 100 needs attention; one day per 10,000 rows, oldest first.
        for (long id = 1; id <= n; ++id) {
            const bool failed = id % 100 == 0;
            const long day = (id - 1) / 10000;
            st->bind("ID", vel::db::Value::number(static_cast<double>(id)));
            st->bind("RES", vel::db::Value::number(failed ? 1 : 0));
            st->bind("TS", vel::db::Value::date(vel::db::DateTime{2020 + static_cast<int>(day / 336), static_cast<int>(day / 28 % 12) + 1,
                                                                  static_cast<int>(day % 28) + 1, 10, 0, 0}));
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

    // Median time of a page request, in milliseconds.
    double pageMs(const std::string& query) {
        vel::test::HttpClient c("127.0.0.1", port);
        c.set_basic_auth("bench", "bench-pw");
        std::vector<double> times;
        for (int i = 0; i < 21; ++i) {
            const auto t0 = Clock::now();
            auto r = c.Get("/Integracoes/dados?" + query);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!r || r->status != 200) fail("page " + query + " failed");
            if (r->body.find("\"linhas\":[]") != std::string::npos) fail("page " + query + " is empty");
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
};

}  // namespace

int main() {
    struct Page {
        const char* what;
        std::string (*query)(long rows);
    };
    const Page pages[] = {
        {"newest page", [](long) { return std::string("limite=50"); }},
        {"deep page", [](long n) { return "limite=50&antes=" + std::to_string(n / 2); }},
        {"needs attention, deep", [](long n) { return "limite=50&pendentes=1&antes=" + std::to_string(n / 2); }},
        {"one day", [](long) { return std::string("limite=50&de=2020-01-01&ate=2020-01-01"); }},
    };
    std::printf("building a log of 10,000 rows and one of 1,000,000 rows...\n");
    Log small(10000), large(1000000);
    bool ok = true;
    for (const Page& p : pages) {
        const double s = small.pageMs(p.query(small.rows)), l = large.pageMs(p.query(large.rows));
        const double ratio = l / s;
        ok = ok && ratio <= 3;
        std::printf("%-24s 10k rows %7.2f ms   1M rows %7.2f ms   ratio %5.2f (target <= 3)\n", p.what, s, l, ratio);
    }
    std::printf(ok ? "all within target\n" : "SOME OVER TARGET\n");
    return 0;
}
