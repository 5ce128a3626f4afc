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
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/tsm_veltrano.h"
#include "flows/method_table.h"

namespace {

using namespace bench;

constexpr long kFirstTransaction = 700001;
constexpr long kFirstSenf = 100001;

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

// ---- measured: the module -----------------------------------------------------------------

// As in a real site, the SENFs' sales order 4501 holds the products shipped and has a
// language, so the module finds each product's FOB value, freight and description (the
// floor knows them).
void orderHoldsTheProducts(const std::string& folder) {
    auto db = vel::db::openSqliteDatabase(folder, "ARVEN");
    db->exec("UPDATE ARVEN_VEN.ORDEM_VENDA SET ID_IDIOMA = 2 WHERE ID_ORDEM_VENDA = 4501");
    for (int produto = 1; produto <= 3; ++produto)
        db->exec("INSERT INTO ARVEN_VEN.ORDEM_VENDA_ITEM (ID_ORDEM_VENDA_ITEM, ID_ORDEM_VENDA, SEQUENCIAL_PRODUTO, "
                 "VALOR_UNITARIO_FOB, VALOR_FRETE) VALUES (" + std::to_string(45010 + produto) + ", 4501, " +
                 std::to_string(produto) + ", 5.6, 0.35)");
}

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
    gModuleCost = module.LastRun;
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
        "ORDEM_ITEM_KOVA) VALUES (?, ?, ?, ?, ?, ?, 'L', 0.35, 5.6, 0, ?, ?)");
    sqlite3_stmt* log = raw.prepare(
        "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, TIMESTAMP_LOG, "
        "IDENTIFICADOR, CHAVE, SITUACAO, JSON_ENVIO, JSON_RETORNO, INFORMACOES) VALUES (?, 110, 0, ?, 'WSDL - SENF', ?, "
        "'Executado', ?, ?, ?)");

    SoapClient soap(sim.port());
    const char* kSenfNs = "urn:veltrano:PrcEsSenfWSImpl";

    const auto t0 = Clock::now();
    pugi::xml_document queueDoc;
    const std::string queueXml = soap.post(kQueueService, queueReadRequest(6004));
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
        const std::string response = soap.post("PrcEsSenfWSImpl", request);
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
        soap.post(kQueueService, acknowledgeRequest(id));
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
    gProgram = "inbound_senf";
    const InboundRun run = prepareInbound(argc, argv, "senf", scenario);
    const int n = run.n;
    std::printf("SENF import, %d entries of 2 containers of 3 products, ERPs in %s\n", n, run.dir.c_str());
    runInboundRounds(
        "updateSENF", run,
        [n](const std::string& folder, const Simulator& sim) {
            orderHoldsTheProducts(folder);
            return rawFloor(folder, sim, n);
        },
        [n](const std::string& folder, const Simulator& sim) {
            orderHoldsTheProducts(folder);
            return viaModule(folder, sim, n);
        });
    return 0;
}
