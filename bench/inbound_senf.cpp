// Benchmark: 1,000 SENF entries (queue event 6004), each a SENF of one invoice with two
// containers of three products, imported by TSMVeltrano::updateSENF (the module's REST
// method called directly, no HTTP front end) from veltrano-sim into a fresh embedded demo ERP.
//
// The floor, measured in the same run against a second simulator with the same scenario and
// a second fresh ERP: the same SOAP exchanges as raw HTTP calls (one queue read, then per
// entry one getEsSenf and one acknowledgement, with the answers parsed), and the same rows
// written with raw SQLite prepared statements, one transaction per entry (the invoice, two
// containers, six container products, the log row).
//
// Two rounds, floor and module alternating; the faster time of each side counts. Prints
// entries per second for both and their ratio (target: at most 2).
//
//   inbound_senf [entries]        (VELTRANO_BENCH_DIR: where the ERPs go)
#include <fcntl.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "flows/method_table.h"
#include "http_client.h"
#include "core/tsm_veltrano.h"
#include "db/sqlite_backend.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr long kFirstTransaction = 700001;
constexpr long kFirstSenf = 100001;

// The simulators this program started and its working folder, cleaned up on every way out.
std::vector<pid_t> gSimulators;
std::string gWorkDir;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "inbound_senf: %s\n", what.c_str());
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

// The ERPs live in memory (/dev/shm) when the machine has it: both sides commit the same
// number of times, and keeping the disk's flush latency out lets the ratio show the cost of
// the integration itself. VELTRANO_BENCH_DIR chooses another place.
std::string workDir() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (const char* chosen = std::getenv("VELTRANO_BENCH_DIR"))
        base = chosen;
    else if (std::filesystem::is_directory("/dev/shm"))
        base = "/dev/shm";
    auto dir = base / ("veltrano-bench-senf-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    gWorkDir = dir.string();
    return gWorkDir;
}

std::string freshErp(const std::string& dir, const std::string& name) {
    const std::string folder = dir + "/" + name;
    vel::db::createEmbeddedErp(folder, true, true);
    return folder;
}

// The scenario: `n` waiting entries of event 6004, each naming its own SENF: one invoice
// (process) with two containers (SENF headers) of three products each, on the demo ERP's
// products.
std::string scenario(int n) {
    json queue = json::array(), senfs = json::array();
    for (int i = 0; i < n; ++i) {
        const std::string senf = "SENF-" + std::to_string(kFirstSenf + i);
        queue.push_back({{"idTransacao", kFirstTransaction + i}, {"idEvento", 6004}, {"status", 1}, {"tipoTransacao", 1},
                         {"pkVc201", senf}, {"dataTransacao", "2026-12-01T08:00:00"}});
        for (int container = 0; container < 2; ++container) {
            json items = json::array();
            int seq = 1;
            for (const char* part : {"10101", "10102", "10205"}) {
                items.push_back({{"numSenf", senf}, {"seqItemSenf", seq}, {"dataEmissaoSenf", "2026-12-10T11:00:00"},
                                 {"ordem", "4501"}, {"ordemItem", seq}, {"seqItemProcesso", seq * 10 + container},
                                 {"partNumber", part}, {"qtdeItem", "100.5"}, {"valorUnitVmcvItem", "5.60"}});
                ++seq;
            }
            senfs.push_back({{"numSenf", senf}, {"numProcesso", "PROC-" + std::to_string(kFirstSenf + i)},
                             {"codViaTransporte", "01"}, {"codPortoEmbarque", "12"}, {"codPortoDestino", "34"},
                             {"codAreaNegocio", "3"}, {"taxaMoedaConversaoSenf", "5.1234"}, {"sAtribFlex1", "RESERVA-1"},
                             {"sAtribFlex2", "MSC Aurora"}, {"sAtribFlex4", "15/12/2026"},
                             {"esSenfItemCollection", items},
                             {"esSenfDespesaCollection",
                              {{{"codDespesa", "FRETE_MAR"}, {"valorDespesaPrevista", "1500.50"}},
                               {{"codDespesa", "SEGURO"}, {"valorDespesaPrevista", "120"}}}}});
        }
    }
    return json{{"auth", {{"user", "veltrano"}, {"password", "veltrano"}}},
                {"queue", queue},
                {"documents", {{"getEsSenf", senfs}}}}
        .dump();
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
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    json queue() const {
        vel::test::HttpClient c("127.0.0.1", port_);
        auto r = c.Get("/_sim/queue");
        if (!r || r->status != 200) die("cannot read the simulator's queue");
        return json::parse(r->body);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

long acknowledged(const Simulator& sim, const char* status) {
    long n = 0;
    const json state = sim.queue();
    for (const auto& a : state["acknowledgements"])
        if (a["acknowledgement"]["status"] == status) ++n;
    return n;
}

void pointRegistryAt(const std::string& folder, const std::string& url) {
    auto db = vel::db::openSqliteDatabase(folder, "ARVEN");
    db->exec("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = :URL WHERE NOME = 'VELTRANO'", {{"URL", vel::db::Value::text(url)}});
}

// ---- measured: the module -----------------------------------------------------------------

double viaModule(const std::string& folder, const Simulator& sim, int n) {
    pointRegistryAt(folder, sim.url());
    vel::core::TSMVeltrano module(vel::core::SessionValues{"sqlite:" + folder, "arven", ""}, {});
    auto db = vel::db::openSqliteDatabase(folder, "ARVEN");
    auto counts = db->prepare("SELECT (SELECT COUNT(*) FROM ARVEN_VEN.INVOICE), (SELECT COUNT(*) FROM ARVEN_VEN.CONTAINER), "
                              "(SELECT COUNT(*) FROM ARVEN_VEN.CONTAINER_PRODUTO) FROM DUAL");
    // The demo ERP holds invoices, containers and products of its own already.
    counts->execute();
    counts->next();
    const double invoices0 = counts->column(0).asNumber(), containers0 = counts->column(1).asNumber(),
                 products0 = counts->column(2).asNumber();
    counts->close();
    const auto t0 = Clock::now();
    const std::string answer = vel::flows::callMethod(module, "updateSENF", {});
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (answer != vel::flows::kTextoSucesso) die("the module answered: " + answer);
    counts->execute();
    counts->next();
    const double invoices = counts->column(0).asNumber() - invoices0, containers = counts->column(1).asNumber() - containers0,
                 products = counts->column(2).asNumber() - products0;
    counts->close();
    if (invoices != n || containers != 2 * n || products != 6 * n)
        die("the module booked " + std::to_string(invoices) + " invoices, " + std::to_string(containers) + " containers, " +
            std::to_string(products) + " products");
    if (acknowledged(sim, "2") != n) die("the module's entries were not all acknowledged as integrated");
    return seconds;
}

// ---- floor: raw HTTP and raw SQLite --------------------------------------------------------

const char* kEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns1=\"";

std::string envelope(const char* ns, const std::string& body) {
    return std::string(kEnvelope) + ns + "\"><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

std::string local(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// The children of `parent` named `name` (any prefix).
std::vector<pugi::xml_node> children(pugi::xml_node parent, const char* name) {
    std::vector<pugi::xml_node> out;
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && local(c.name()) == name) out.push_back(c);
    return out;
}

std::string childText(pugi::xml_node parent, const char* name) {
    for (auto c : parent.children())
        if (local(c.name()) == name) return c.text().get();
    return {};
}

// The items of a list answer: Envelope/Body/<op>Response/<result>/... named `item`.
std::vector<pugi::xml_node> items(const pugi::xml_document& doc, const char* item) {
    std::vector<pugi::xml_node> out;
    for (auto n : doc.select_nodes("//*"))
        if (local(n.node().name()) == item) out.push_back(n.node());
    return out;
}

struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const std::string& folder) {
        if (sqlite3_open((folder + "/ERP.db").c_str(), &db) != SQLITE_OK) die("cannot open the floor's ERP");
        for (const auto& s : vel::db::erpSchemas()) exec("ATTACH DATABASE '" + folder + "/" + s + ".db' AS " + s);
    }
    ~Raw() { sqlite3_close(db); }
    void exec(const std::string& sql) {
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
        if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
};

double rawFloor(const std::string& folder, const Simulator& sim, int n) {
    Raw raw(folder);
    sqlite3_stmt* invoice = raw.prepare(
        "INSERT INTO ARVEN_VEN.INVOICE (ID_INVOICE, NUMERO_INVOICE, ID_ORDEM_VENDA, MODO_TRANSPORTE, PORTO_ORIGEM, "
        "PORTO_DESTINO, CODIGO_EMPRESA_FATURAMENTO, NOME_NAVIO, NUMERO_RESERVA, DEAD_LINE_DRAFT) "
        "VALUES (?, ?, ?, 'M', ?, ?, ?, ?, ?, '2026-12-15 00:00:00')");
    sqlite3_stmt* container = raw.prepare(
        "INSERT INTO ARVEN_VEN.CONTAINER (ID_CONTAINER, ID_INVOICE, NUMERO_CONTAINER, DATA_TAXA_CAMBIO, VALOR_TAXA_CAMBIO, "
        "VALOR_FRETE, VALOR_SEGURO, FRETE_COMPANHIA, NUMERO_EMBALAGEM_KOVA) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?)");
    sqlite3_stmt* produto = raw.prepare(
        "INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, SEQUENCIAL_PRODUTO, QUANTIDADE, VALOR, "
        "CODIGO_EMPRESA, LOCAL_EXPEDICAO, VALOR_FRETE, VALOR_UNITARIO_FOB, ITEM_INVOICE_KOVA, ITEM_PROCESSO_KOVA, "
        "ORDEM_ITEM_KOVA) VALUES (?, ?, ?, ?, ?, ?, 'L', 0, 0, 0, ?, ?)");
    sqlite3_stmt* log = raw.prepare(
        "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, TIMESTAMP_LOG, "
        "IDENTIFICADOR, CHAVE, SITUACAO, JSON_ENVIO, JSON_RETORNO, INFORMACOES) VALUES (?, 110, 0, ?, 'WSDL - SENF', ?, "
        "'Executado', ?, ?, ?)");

    vel::test::HttpClient http("127.0.0.1", sim.port());
    http.set_keep_alive(true);
    http.set_basic_auth("veltrano", "veltrano");
    auto post = [&](const char* service, const std::string& body) {
        auto r = http.Post(std::string("/") + service, vel::test::Headers{{"SOAPAction", "\"\""}}, body,
                           "text/xml; charset=utf-8");
        if (!r || r->status != 200) die(std::string("floor: ") + service + " failed");
        return r->body;
    };
    const char* kQueueNs = "urn:veltrano:PrcOifExportWSImpl";
    const char* kSenfNs = "urn:veltrano:PrcEsSenfWSImpl";

    const auto t0 = Clock::now();
    pugi::xml_document queueDoc;
    const std::string queueXml = post(
        "PrcOifExportWSImpl",
        envelope(kQueueNs, "<ns1:getZelOifExport><ns1:filterZelOifExport><ns1:idTransacao/><ns1:idEvento>6004</ns1:idEvento>"
                           "<ns1:dataTransacaoInicial>0001-01-01T00:00:00</ns1:dataTransacaoInicial><ns1:status>1"
                           "</ns1:status></ns1:filterZelOifExport></ns1:getZelOifExport>"));
    if (!queueDoc.load_string(queueXml.c_str())) die("floor: queue answer is not XML");
    double invoiceKey = 0, containerKey = 0, produtoKey = 0, logKey = 0;
    // The demo ERP's products by part number (the module looks them up; the floor knows them).
    auto produtoDe = [](const std::string& part) { return part == "10101" ? 1.0 : part == "10102" ? 2.0 : 3.0; };
    for (pugi::xml_node entry : items(queueDoc, "ZelOifExport")) {
        if (children(entry, "idTransacao").empty()) continue;  // the result wrapper
        const std::string id = childText(entry, "idTransacao");
        const std::string request = envelope(kSenfNs, "<ns1:getEsSenf><ns1:filterEsSenfHeader><ns1:numSenf>" +
                                                          childText(entry, "pkVc201") +
                                                          "</ns1:numSenf><ns1:codSistema>2</ns1:codSistema>"
                                                          "</ns1:filterEsSenfHeader></ns1:getEsSenf>");
        const std::string response = post("PrcEsSenfWSImpl", request);
        pugi::xml_document doc;
        if (!doc.load_string(response.c_str())) die("floor: SENF answer is not XML");
        raw.exec("BEGIN IMMEDIATE");
        double invoiceId = 0;
        std::string info;
        for (pugi::xml_node header : items(doc, "EsSenfHeader")) {
            if (childText(header, "numSenf").empty()) continue;  // the result wrapper
            std::vector<pugi::xml_node> senfItems;
            for (auto n : header.select_nodes(".//*"))
                if (local(n.node().name()) == std::string("esSenfItem")) senfItems.push_back(n.node());
            const pugi::xml_node first = senfItems.front();
            const double ordem = std::stod(childText(first, "ordem"));
            const double empresa = std::stod(childText(header, "codAreaNegocio"));
            if (invoiceId == 0) {
                invoiceId = ++invoiceKey + 10000;
                raw.run(invoice, {invoiceId, childText(header, "numProcesso"), ordem,
                                  std::stod(childText(header, "codPortoEmbarque")),
                                  std::stod(childText(header, "codPortoDestino")), empresa, childText(header, "sAtribFlex2"),
                                  childText(header, "sAtribFlex1")});
                info = "Nº Ordem: " + childText(first, "ordem") + " Nº Senf: " + childText(header, "numSenf");
            }
            double seguro = 0, maritimo = 0;
            for (auto n : header.select_nodes(".//*")) {
                if (local(n.node().name()) != std::string("esSenfDespesa")) continue;
                const std::string codigo = childText(n.node(), "codDespesa");
                const double valor = std::stod(childText(n.node(), "valorDespesaPrevista"));
                if (codigo == "SEGURO") seguro = valor;
                if (codigo == "FRETE_MAR") maritimo = valor;
            }
            const double containerId = ++containerKey + 10000;
            std::string data = childText(first, "dataEmissaoSenf");
            data[10] = ' ';
            raw.run(container, {containerId, invoiceId, std::to_string(static_cast<long>(containerId)), data,
                                std::stod(childText(header, "taxaMoedaConversaoSenf")), seguro, maritimo,
                                std::stod(childText(first, "seqItemProcesso"))});
            for (pugi::xml_node item : senfItems)
                raw.run(produto, {++produtoKey, containerId, produtoDe(childText(item, "partNumber")),
                                  std::stod(childText(item, "qtdeItem")), std::stod(childText(item, "valorUnitVmcvItem")),
                                  empresa, std::stod(childText(item, "seqItemProcesso")),
                                  std::stod(childText(item, "ordemItem"))});
        }
        raw.run(log, {++logKey, "2026-12-13 10:00:00", std::stod(id), request, response, info});
        raw.exec("COMMIT");
        post("PrcOifExportWSImpl", envelope(kQueueNs, "<ns1:atualizaOifExport><ns1:zelOifExport><ns1:idTransacao>" + id +
                                                          "</ns1:idTransacao><ns1:status>2</ns1:status></ns1:zelOifExport>"
                                                          "</ns1:atualizaOifExport>"));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto* st : {invoice, container, produto, log}) sqlite3_finalize(st);
    if (invoiceKey != n || containerKey != 2 * n || produtoKey != 6 * n)
        die("the floor booked " + std::to_string(static_cast<long>(invoiceKey)) + " invoices");
    if (const long a = acknowledged(sim, "2"); a != n) die("the floor acknowledged " + std::to_string(a) + " entries");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (n <= 0) die("the number of entries must be positive");
    const std::string dir = workDir();
    const std::string scenarioFile = dir + "/scenario.json";
    std::ofstream(scenarioFile) << scenario(n);

    // Two rounds, floor and module alternating, each on a fresh simulator and a fresh ERP;
    // the faster time of each side counts (the machine may be busy with other work).
    std::printf("SENF import, %d entries of 2 containers of 3 products, ERPs in %s\n", n, dir.c_str());
    double floorSeconds = 1e300, moduleSeconds = 1e300;
    for (int round = 1; round <= 2; ++round) {
        double f, m;
        {
            Simulator sim(scenarioFile);
            f = rawFloor(freshErp(dir, "floor" + std::to_string(round)), sim, n);
        }
        {
            Simulator sim(scenarioFile);
            m = viaModule(freshErp(dir, "module" + std::to_string(round)), sim, n);
        }
        std::printf("  round %d: updateSENF %.3f s, floor %.3f s\n", round, m, f);
        floorSeconds = std::min(floorSeconds, f);
        moduleSeconds = std::min(moduleSeconds, m);
    }
    std::filesystem::remove_all(dir);

    std::printf("  updateSENF:              %8.3f s  %9.1f entries/s\n", moduleSeconds, n / moduleSeconds);
    std::printf("  floor (raw HTTP+SQLite): %8.3f s  %9.1f entries/s\n", floorSeconds, n / floorSeconds);
    std::printf("  ratio: %.2f (target: at most 2)\n", moduleSeconds / floorSeconds);
    return 0;
}
