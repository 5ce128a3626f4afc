// Benchmark: 1,000 payment-order entries (queue event 5504), three items each, imported by
// TSMVeltrano::updateOrdem_Pagamento (the module's REST method called directly, no HTTP front
// end) from veltrano-sim into a fresh embedded demo ERP.
//
// The floor, measured in the same run against a second simulator with the same scenario and
// a second fresh ERP: the same SOAP exchanges as raw HTTP calls (one queue read, then per
// entry one getContabilizacao and one acknowledgement, with the answers parsed), and the same
// rows written with raw SQLite prepared statements, one transaction per entry (the payment
// order, its three items, the log row).
//
// Two rounds, floor and module alternating; the faster time of each side counts. Prints
// entries per second for both and their ratio (target: at most 2).
//
//   inbound_ordem_pagamento [entries]        (VELTRANO_BENCH_DIR: where the ERPs go)
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/tsm_veltrano.h"
#include "flows/method_table.h"

namespace {

using namespace bench;

constexpr long kFirstTransaction = 700001;
constexpr long kFirstRequest = 100001;

// The scenario: `n` waiting entries of event 5504, each naming its own payment launch (its
// own order number) of three items for the demo ERP's branch and bank.
std::string scenario(int n) {
    json queue = json::array(), launches = json::array();
    for (int i = 0; i < n; ++i) {
        const long id = kFirstRequest + i;
        queue.push_back({{"idTransacao", kFirstTransaction + i}, {"idEvento", 5504}, {"status", 1}, {"tipoTransacao", 1},
                         {"pkNumber01", id}, {"dataTransacao", "2026-12-10T09:00:00"}});
        json items = json::array();
        for (const char* ordem : {"4501", "4502", "4503"})
            items.push_back({{"chaveLancamento", "CR"}, {"flex2", ordem}, {"flex5", "341"}, {"idLancamento", id},
                             {"valorMe", "100.25"}});
        launches.push_back({{"idLancamento", id}, {"dtEmissaoDoc", "2026-12-10T08:30:00"}, {"empresa", "9003"},
                            {"flex2", "300.75"}, {"moeda", "USD"}, {"referencia1", "OP-" + std::to_string(id)},
                            {"tipoDoc", "AN"}, {"ceCtbItemCollection", items}});
    }
    return json{{"auth", {{"user", "veltrano"}, {"password", "veltrano"}}},
                {"queue", queue},
                {"documents", {{"getContabilizacao", launches}}}}
        .dump();
}

// ---- measured: the module -----------------------------------------------------------------

double viaModule(const std::string& folder, const Simulator& sim, int n) {
    pointRegistryAt(folder, sim.url());
    vel::core::TSMVeltrano module(vel::core::SessionValues{"sqlite:" + folder, "arven", ""}, {});
    const auto t0 = Clock::now();
    const std::string answer = vel::flows::callMethod(module, "updateOrdem_Pagamento", {});
    gModuleCost = module.LastRun;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (answer != vel::flows::kTextoSucesso) die("the module answered: " + answer);
    auto db = vel::db::openSqliteDatabase(folder, "ARVEN");
    auto st = db->prepare("SELECT COUNT(*) FROM ARVEN_FIN.ORDEM_PAGAMENTO_ITEM");
    st->execute();
    st->next();
    if (st->column(0).asNumber() != 3.0 * n) die("the module booked " + st->column(0).asText() + " payment-order items");
    if (acknowledged(sim, "2") != n) die("the module's entries were not all acknowledged as integrated");
    return seconds;
}

// ---- floor: raw HTTP and raw SQLite --------------------------------------------------------

double rawFloor(const std::string& folder, const Simulator& sim, int n) {
    Raw raw(folder);
    sqlite3_stmt* ordem = raw.prepare(
        "INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO (ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, DATA, NUMERO_ORDEM_PAGAMENTO, CODIGO_BANCO, "
        "CODIGO_INDICE, VALOR) VALUES (?, 1, ?, ?, ?, 2, ?)");
    sqlite3_stmt* item = raw.prepare(
        "INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_ITEM (ID_ORDEM_PAGAMENTO_ITEM, ID_ORDEM_PAGAMENTO, ID_ORDEM_VENDA, ID_INVOICE, "
        "VALOR_VINCULADO, TIPO) VALUES (?, ?, ?, NULL, ?, 'A')");
    sqlite3_stmt* log = raw.prepare(
        "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, TIMESTAMP_LOG, "
        "IDENTIFICADOR, CHAVE, SITUACAO, JSON_ENVIO, JSON_RETORNO, INFORMACOES) VALUES (?, 116, 0, ?, 'WSDL - Ordem de "
        "Pagamento', ?, 'Executado', ?, ?, ?)");

    SoapClient soap(sim.port());
    const char* kCtbNs = "urn:veltrano:PrcCeContabilizacaoWSImpl";

    const auto t0 = Clock::now();
    pugi::xml_document queueDoc;
    const std::string queueXml = soap.post(kQueueService, queueReadRequest(5504));
    if (!queueDoc.load_string(queueXml.c_str())) die("floor: queue answer is not XML");
    double key = 0, itemKey = 0, logKey = 0;
    for (pugi::xml_node entry : items(queueDoc, "ZelOifExport")) {
        if (children(entry, "idTransacao").empty()) continue;  // the result wrapper
        const std::string id = childText(entry, "idTransacao");
        const std::string request =
            envelope(kCtbNs, "<ns1:getContabilizacao><ns1:filterCeCtbHeader><ns1:idLancamento>" +
                                 childText(entry, "pkNumber01") +
                                 "</ns1:idLancamento><ns1:codSistema>2</ns1:codSistema></ns1:filterCeCtbHeader>"
                                 "</ns1:getContabilizacao>");
        const std::string response = soap.post("PrcCeContabilizacaoWSImpl", request);
        pugi::xml_document doc;
        if (!doc.load_string(response.c_str())) die("floor: launch answer is not XML");
        raw.exec("BEGIN IMMEDIATE");
        for (pugi::xml_node header : items(doc, "CeCtbHeader")) {
            if (childText(header, "referencia1").empty()) continue;  // the result wrapper
            const double chave = ++key;
            const auto lines = items(doc, "ceCtbItem");
            raw.run(ordem, {chave, "2026-12-10 00:00:00", childText(header, "referencia1"),
                            std::stod(childText(lines.front(), "flex5")), std::stod(childText(header, "flex2"))});
            for (pugi::xml_node line : lines)
                raw.run(item, {++itemKey, chave, std::stod(childText(line, "flex2")), std::stod(childText(line, "valorMe"))});
            raw.run(log, {++logKey, "2026-12-13 10:00:00", std::stod(id), request, response,
                          "Id. Lançamento: " + childText(header, "idLancamento") +
                              " Nº Ordem Pagamento: " + childText(header, "referencia1")});
        }
        raw.exec("COMMIT");
        soap.post(kQueueService, acknowledgeRequest(id));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto* st : {ordem, item, log}) sqlite3_finalize(st);
    if (itemKey != 3.0 * n) die("the floor booked " + std::to_string(static_cast<long>(itemKey)) + " items");
    if (const long a = acknowledged(sim, "2"); a != n) die("the floor acknowledged " + std::to_string(a) + " entries");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    gProgram = "inbound_ordem_pagamento";
    const InboundRun run = prepareInbound(argc, argv, "ordem-pagamento", scenario);
    const int n = run.n;
    std::printf("payment-order import, %d entries of 3 items, ERPs in %s\n", n, run.dir.c_str());
    runInboundRounds(
        "updateOrdem_Pagamento", run,
        [n](const std::string& folder, const Simulator& sim) { return rawFloor(folder, sim, n); },
        [n](const std::string& folder, const Simulator& sim) { return viaModule(folder, sim, n); });
    return 0;
}
