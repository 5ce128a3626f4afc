// Helpers shared by the benchmarks: timing, the simulator as a child process, fresh demo
// ERPs, cleanup on failure, memory readings, and the pieces of the raw floors (SOAP over
// plain HTTP, parsing the answers with pugixml, writing rows with raw SQLite).
//
// Header-only: CMake builds every bench/*.cpp as its own program, so nothing here may need
// a .cpp of its own.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/tsm_veltrano.h"
#include "db/sqlite_backend.h"
#include "ops/metrics.h"
#include "free_port.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "http_client.h"

namespace bench {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ---- failing cleanly --------------------------------------------------------------------------

// The program's name for error messages; each benchmark sets it first thing in main.
inline const char* gProgram = "bench";
// The simulators this program started and its working folder, cleaned up on every way out.
inline std::vector<pid_t> gSimulators;
inline std::string gWorkDir;

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", gProgram, what.c_str());
    for (pid_t pid : gSimulators) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (!gWorkDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(gWorkDir, ec);
    }
    std::exit(1);
}

// ---- what a run costs -------------------------------------------------------------------------

// The module's last measured run (ERP statements, SOAP calls), set by the module side, and the
// floor's, counted by Raw and SoapClient: a statement is a row written or a commit.
inline vel::core::TSMVeltrano::RunCost gModuleCost;
inline long gFloorStatements = 0, gFloorSoapCalls = 0;

// ---- working folder and ERPs ------------------------------------------------------------------

// A working folder veltrano-bench-<tag>-<pid>. It lives in memory (/dev/shm) when the machine
// has it: both sides commit the same number of times, and keeping the disk's flush latency
// out lets the ratio show the cost of the integration itself. VELTRANO_BENCH_DIR chooses
// another place. die() removes it.
inline std::string workDir(const std::string& tag) {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (const char* chosen = std::getenv("VELTRANO_BENCH_DIR"))
        base = chosen;
    else if (std::filesystem::is_directory("/dev/shm"))
        base = "/dev/shm";
    auto dir = base / ("veltrano-bench-" + tag + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    gWorkDir = dir.string();
    return gWorkDir;
}

// A working folder veltrano-bench-<tag>-<pid> in the system's temporary folder.
inline std::filesystem::path tempWorkDir(const std::string& tag) {
    const auto dir = std::filesystem::temp_directory_path() / ("veltrano-bench-" + tag + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    gWorkDir = dir.string();
    return dir;
}

// A fresh embedded demo ERP in dir/name.
inline std::string freshErp(const std::string& dir, const std::string& name) {
    const std::string folder = dir + "/" + name;
    vel::db::createEmbeddedErp(folder, true, true);
    return folder;
}

// Runs `build` in a child process, so that the memory of building the ERP is not this
// process's; dies when the child fails.
template <class Build>
void inChildProcess(Build build) {
    const pid_t child = fork();
    if (child == 0) {
        build();
        _exit(0);
    }
    int st = 0;
    waitpid(child, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) die("building the ERP failed");
}

// Points the ERP's VELTRANO registry entry at `url`.
inline void pointRegistryAt(vel::db::Database& db, const std::string& url) {
    db.exec("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = :URL WHERE NOME = 'VELTRANO'", {{"URL", vel::db::Value::text(url)}});
}

inline void pointRegistryAt(const std::string& folder, const std::string& url) {
    auto db = vel::db::openSqliteDatabase(folder, "ARVEN");
    pointRegistryAt(*db, url);
}

// The first column of the first row of `sql`, as a number.
inline double countOf(vel::db::Database& db, const std::string& sql) {
    auto st = db.prepare(sql);
    st->execute();
    st->next();
    const double n = st->column(0).asNumber();
    st->close();
    return n;
}

// A config.ini in `dir` for the ERP in `erp`, with REST user "bench" and password
// "bench-pw"; returns its path.
inline std::string restConfig(const std::filesystem::path& dir, const std::string& erp) {
    const std::string config = (dir / "config.ini").string();
    std::ofstream(config) << "[Server]\nDatabase=sqlite:" << erp << "\nUser=bench\n";
    vel::host::saveServerValue(config, "RestUser", "bench");
    vel::host::saveServerValue(config, "RestPasswordHash", vel::host::hashRestPassword("bench-pw"));
    return config;
}

// The server with `config` started on a free port, and a client of it that sends the REST
// user's credentials and waits up to 20 minutes for an answer.
struct RestServer {
    vel::host::ServiceHost host;
    int port;
    vel::test::HttpClient client;

    RestServer(const std::string& config, const std::string& dir)
        : host({config, dir, "", {}, {}}), port(vel::test::freePort()), client("127.0.0.1", started(host, port)) {
        client.set_basic_auth("bench", "bench-pw");
        client.set_read_timeout(1200, 0);
    }

private:
    // Starts the server before the client is made, as the benchmarks always did.
    static int started(vel::host::ServiceHost& host, int port) {
        host.start(port);
        return port;
    }
};

// ---- the simulator ----------------------------------------------------------------------------

// A scenario that accepts every send with the usual credentials; returns its file.
inline std::string acceptingScenario(const std::string& dir) {
    const std::string file = dir + "/scenario.json";
    std::ofstream(file) << R"({"auth": {"user": "veltrano", "password": "veltrano"}})";
    return file;
}

// veltrano-sim as a child process on a port of the system's choosing.
class Simulator {
public:
    explicit Simulator(const std::string& scenarioFile) {
        int out[2];
        if (pipe(out) != 0) die("pipe failed");
        std::vector<std::string> args = {VELTRANO_SIM_BIN, "--port", "0", "--scenario", scenarioFile};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        gSimulators.push_back(pid_);
        out_ = out[0];  // kept open until the end, so the simulator can always write
        std::string line;
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') line += c;
        if (line.rfind("listening on ", 0) != 0) die("veltrano-sim did not start: " + line);
        port_ = std::stoi(line.substr(13));
    }
    ~Simulator() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(out_);
        std::erase(gSimulators, pid_);
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // The body of a GET on the simulator, empty when it fails.
    std::string get(const std::string& path) const {
        vel::test::HttpClient c("127.0.0.1", port_);
        auto r = c.Get(path.c_str());
        return r && r->status == 200 ? r->body : std::string();
    }
    json queue() const {
        vel::test::HttpClient c("127.0.0.1", port_);
        auto r = c.Get("/_sim/queue");
        if (!r || r->status != 200) die("cannot read the simulator's queue");
        return json::parse(r->body);
    }
    // The requests the simulator has received, oldest first.
    json requestList() const { return json::parse(get("/_sim/requests")); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

// How many acknowledgements the simulator received with `status`.
inline long acknowledged(const Simulator& sim, const char* status) {
    long n = 0;
    const json state = sim.queue();
    for (const auto& a : state["acknowledgements"])
        if (a["acknowledgement"]["status"] == status) ++n;
    return n;
}

// ---- memory -----------------------------------------------------------------------------------

// Resident memory now, from /proc/self/statm.
inline long rssKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The process's resident high-water mark (ru_maxrss).
inline long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Samples the resident memory every millisecond until stopped; keeps the highest.
class RssSampler {
public:
    RssSampler() : thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), rssKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    long stop() {
        stop_ = true;
        thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

// ---- outbound floors: raw libcurl and raw SQLite ----------------------------------------------

// A libcurl write callback that drops the answer.
inline size_t writeNothing(char*, size_t size, size_t n, void*) { return size * n; }

// A libcurl handle set up for SOAP POSTs to the simulator (content type, SOAPAction, its
// credentials, answers dropped); the URL and body are set per request.
class SoapCurl {
public:
    SoapCurl() : curl_(curl_easy_init()) {
        headers_ = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
        headers_ = curl_slist_append(headers_, "SOAPAction: \"\"");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_USERPWD, "veltrano:veltrano");
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, writeNothing);
    }
    ~SoapCurl() { close(); }
    SoapCurl(const SoapCurl&) = delete;
    SoapCurl& operator=(const SoapCurl&) = delete;

    void setUrl(const std::string& url) { curl_easy_setopt(curl_, CURLOPT_URL, url.c_str()); }
    // POSTs `body`, which must live until the call returns.
    void post(const std::string& body) {
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_perform(curl_);
    }

    // Frees the handle and its connection; the floors do it inside their timed part, as the
    // libcurl cleanup is part of what they measure.
    void close() {
        if (!curl_) return;
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
        headers_ = nullptr;
        curl_ = nullptr;
    }

private:
    CURL* curl_;
    curl_slist* headers_ = nullptr;
};

// Column `i` of the current row as text ("" for NULL).
inline std::string columnText(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return std::string(t ? reinterpret_cast<const char*>(t) : "");
}

// Counts the statements run on `db` from now on into gFloorStatements: every statement
// started, trigger bodies, BEGIN and ATTACH left out.
inline void countFloorStatements(sqlite3* db) {
    gFloorStatements = 0;
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void*, void*, void* sql) -> int {
            const char* text = static_cast<const char*>(sql);
            if (std::strncmp(text, "BEGIN", 5) != 0 && std::strncmp(text, "ATTACH", 6) != 0 && std::strncmp(text, "--", 2) != 0)
                ++gFloorStatements;
            return 0;
        },
        nullptr);
}

// The ERP in `folder` opened with raw SQLite, with `schemas` attached; its statements counted
// (countFloorStatements).
inline sqlite3* openRawErp(const std::string& folder, std::initializer_list<const char*> schemas) {
    sqlite3* db = nullptr;
    sqlite3_open((folder + "/ERP.db").c_str(), &db);
    for (const char* s : schemas)
        sqlite3_exec(db, ("ATTACH DATABASE '" + folder + "/" + s + ".db' AS " + s).c_str(), nullptr, nullptr, nullptr);
    countFloorStatements(db);
    return db;
}

// The sum of the samples of `series` (e.g. veltrano_erp_statements_total{flow="updateProduto"})
// on this process's /metrics: for runs made through the REST server of this process.
inline double metricSum(const std::string& series) {
    const std::string text = vel::ops::metricsText(0);
    double sum = 0;
    for (size_t p = text.find(series); p != std::string::npos; p = text.find(series, p + 1)) {
        if (p != 0 && text[p - 1] != '\n') continue;
        const size_t value = text.find(' ', text.find('}', p));
        sum += std::atof(text.c_str() + value + 1);
    }
    return sum;
}

// What the runs of REST method `flow` made through this process cost so far.
inline vel::core::TSMVeltrano::RunCost restRunCost(const std::string& flow) {
    const std::string label = "{flow=\"" + flow + "\"";
    return {static_cast<std::uint64_t>(metricSum("veltrano_erp_statements_total" + label)),
            static_cast<std::uint64_t>(metricSum("veltrano_soap_calls_total" + label))};
}

// `sql` prepared on `db`; dies when it does not prepare.
inline sqlite3_stmt* prepareOrDie(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) die(std::string("floor SQL: ") + sqlite3_errmsg(db));
    return st;
}

// ---- inbound floors: SOAP over raw HTTP, pugixml, raw SQLite ----------------------------------

inline constexpr const char* kEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns1=\"";

inline std::string envelope(const char* ns, const std::string& body) {
    return std::string(kEnvelope) + ns + "\"><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// The queue service, its request for the waiting entries of `event`, and its request that
// marks entry `id` as integrated.
inline constexpr const char* kQueueService = "PrcOifExportWSImpl";
inline constexpr const char* kQueueNs = "urn:veltrano:PrcOifExportWSImpl";

inline std::string queueReadRequest(int event) {
    return envelope(kQueueNs, "<ns1:getZelOifExport><ns1:filterZelOifExport><ns1:idTransacao/><ns1:idEvento>" +
                                  std::to_string(event) +
                                  "</ns1:idEvento><ns1:dataTransacaoInicial>0001-01-01T00:00:00</ns1:dataTransacaoInicial>"
                                  "<ns1:status>1</ns1:status></ns1:filterZelOifExport></ns1:getZelOifExport>");
}

inline std::string acknowledgeRequest(const std::string& id) {
    return envelope(kQueueNs, "<ns1:atualizaOifExport><ns1:zelOifExport><ns1:idTransacao>" + id +
                                  "</ns1:idTransacao><ns1:status>2</ns1:status></ns1:zelOifExport>"
                                  "</ns1:atualizaOifExport>");
}

// A kept-alive HTTP connection to the simulator with its credentials, for SOAP POSTs.
class SoapClient {
public:
    explicit SoapClient(int port) : http_("127.0.0.1", port) {
        http_.set_keep_alive(true);
        http_.set_basic_auth("veltrano", "veltrano");
    }
    // POSTs `body` to /service and returns the answer; dies unless it is a 200.
    ~SoapClient() { gFloorSoapCalls = calls_; }
    std::string post(const char* service, const std::string& body) {
        ++calls_;
        auto r = http_.Post(std::string("/") + service, vel::test::Headers{{"SOAPAction", "\"\""}}, body,
                            "text/xml; charset=utf-8");
        if (!r || r->status != 200) die(std::string("floor: ") + service + " failed");
        return r->body;
    }

private:
    vel::test::HttpClient http_;
    long calls_ = 0;
};

// A name without its namespace prefix.
inline std::string local(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// The children of `parent` named `name` (any prefix).
inline std::vector<pugi::xml_node> children(pugi::xml_node parent, const char* name) {
    std::vector<pugi::xml_node> out;
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && local(c.name()) == name) out.push_back(c);
    return out;
}

inline std::string childText(pugi::xml_node parent, const char* name) {
    for (auto c : parent.children())
        if (local(c.name()) == name) return c.text().get();
    return {};
}

// The items of a list answer: Envelope/Body/<op>Response/<result>/... named `item`.
inline std::vector<pugi::xml_node> items(const pugi::xml_document& doc, const char* item) {
    std::vector<pugi::xml_node> out;
    for (auto n : doc.select_nodes("//*"))
        if (local(n.node().name()) == item) out.push_back(n.node());
    return out;
}

// The ERP in `folder` opened with raw SQLite, every schema attached; dies on any error.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const std::string& folder) {
        if (sqlite3_open((folder + "/ERP.db").c_str(), &db) != SQLITE_OK) die("cannot open the floor's ERP");
        for (const auto& s : vel::db::erpSchemas()) exec("ATTACH DATABASE '" + folder + "/" + s + ".db' AS " + s);
    }
    long statements = 0;  // rows written and commits (a transaction's start sends nothing)
    ~Raw() {
        sqlite3_close(db);
        gFloorStatements = statements;
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    void exec(const std::string& sql) {
        if (sql.rfind("BEGIN", 0) != 0 && sql.rfind("ATTACH", 0) != 0) ++statements;
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(sql + ": " + (err ? err : "?"));
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) die(std::string(sql) + ": " + sqlite3_errmsg(db));
        return st;
    }
    // Binds the values in order, runs the statement and resets it.
    void run(sqlite3_stmt* st, std::initializer_list<std::variant<double, std::string>> values) {
        int i = 1;
        for (const auto& v : values) {
            if (std::holds_alternative<double>(v))
                sqlite3_bind_double(st, i++, std::get<double>(v));
            else
                sqlite3_bind_text(st, i++, std::get<std::string>(v).c_str(), -1, SQLITE_TRANSIENT);
        }
        ++statements;
        if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
};

// Prints what a document cost the module and the floor (the last round of each).
inline void printCostPerDocument(int documents) {
    const double n = documents;
    std::printf("  per document: module %.2f ERP statements, %.2f SOAP calls; floor %.2f statements", gModuleCost.statements / n,
                gModuleCost.soapCalls / n, gFloorStatements / n);
    if (gFloorSoapCalls) std::printf(", %.2f SOAP calls", gFloorSoapCalls / n);
    std::printf(" (target: at most the floor's statements + 2)\n");
}

// ---- the bill-payment queue ------------------------------------------------------------------

inline constexpr long kFirstTransaction = 700001;
inline constexpr long kFirstRequest = 100001;

// The bill-payment scenario: `n` waiting entries of event 5054, each naming its own payment
// request of three lines on the demo ERP's accounts and invoice; every answer `latencyMs` late.
inline std::string billPaymentScenario(int n, int latencyMs = 0) {
    json queue = json::array(), requests = json::array();
    for (int i = 0; i < n; ++i) {
        const long idSp = kFirstRequest + i;
        queue.push_back({{"idTransacao", kFirstTransaction + i}, {"idEvento", 5054}, {"status", 1}, {"tipoTransacao", 1},
                         {"pkNumber01", idSp}, {"dataTransacao", "2026-12-01T08:00:00"}});
        json lines = json::array();
        int seq = 1;
        for (const char* account : {"31105", "31106", "31105"})
            lines.push_back({{"seqAdiantamento", seq++}, {"numDocumento", "INV-2026-0077"}, {"atribFlexVcString1", account},
                             {"valorPagar", "100.25"}});
        requests.push_back({{"idSp", idSp}, {"codMoeda", "REAL"}, {"dataSp", "2026-12-05T00:00:00"}, {"codTipoPagto", 1},
                            {"credor", "5002"}, {"numDocumento", std::to_string(idSp)}, {"codArea", "3"},
                            {"dtEmissao", "2026-12-01T09:15:00"}, {"dataVencimento", "2026-12-20T14:00:00"},
                            {"valorPagar", "300.75"}, {"sAtribFlexVcString1", "4501"}, {"sAtribFlexVcString2", "NFSE"},
                            {"esAdiantDespesasDetalhesCollection", lines}});
    }
    return json{{"auth", {{"user", "veltrano"}, {"password", "veltrano"}}},
                {"queue", queue},
                {"documents", {{"getPagamento", requests}}},
                {"latencyMs", latencyMs}}
        .dump();
}

// ---- the inbound benchmarks' rounds -----------------------------------------------------------

// What an inbound benchmark runs on: its number of entries, its working folder and the
// scenario file there.
struct InboundRun {
    int n = 0;
    std::string dir, scenarioFile;
};

// Reads the number of entries from the command line (1000 when absent), makes the working
// folder veltrano-bench-<tag>-<pid> and writes there the scenario that `scenario(n)` returns.
template <class Scenario>
InboundRun prepareInbound(int argc, char** argv, const std::string& tag, Scenario scenario) {
    InboundRun run;
    run.n = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (run.n <= 0) die("the number of entries must be positive");
    run.dir = workDir(tag);
    run.scenarioFile = run.dir + "/scenario.json";
    std::ofstream(run.scenarioFile) << scenario(run.n);
    return run;
}

// Two rounds, floor and module alternating, each on a fresh simulator of the run's scenario
// and a fresh ERP in its folder; the faster time of each side counts (the machine may be busy
// with other work). `floor` and `module` take the ERP folder and the simulator and return
// seconds. Prints each round, both sides' entries per second and their ratio (target: at
// most 2).
template <class Floor, class Module>
void runInboundRounds(const std::string& method, const InboundRun& run, Floor floor, Module module) {
    const int n = run.n;
    const std::string& dir = run.dir;
    const std::string& scenarioFile = run.scenarioFile;
    double floorSeconds = 1e300, moduleSeconds = 1e300;
    for (int round = 1; round <= 2; ++round) {
        double f, m;
        {
            Simulator sim(scenarioFile);
            f = floor(freshErp(dir, "floor" + std::to_string(round)), sim);
        }
        gModuleCost = {};
        {
            Simulator sim(scenarioFile);
            m = module(freshErp(dir, "module" + std::to_string(round)), sim);
        }
        std::printf("  round %d: %s %.3f s, floor %.3f s\n", round, method.c_str(), m, f);
        floorSeconds = std::min(floorSeconds, f);
        moduleSeconds = std::min(moduleSeconds, m);
    }
    std::filesystem::remove_all(dir);

    std::printf("  %-25s%8.3f s  %9.1f entries/s\n", (method + ":").c_str(), moduleSeconds, n / moduleSeconds);
    std::printf("  floor (raw HTTP+SQLite): %8.3f s  %9.1f entries/s\n", floorSeconds, n / floorSeconds);
    std::printf("  ratio: %.2f (target: at most 2)\n", moduleSeconds / floorSeconds);
    printCostPerDocument(n);
}

}  // namespace bench
