// Benchmark: 1,000 bill-payment entries (queue event 5054), three lines each, imported by
// TSMVeltrano::updatePagamento_Contas (the module's REST method called directly, no HTTP
// front end) from veltrano-sim into a fresh embedded demo ERP.
//
// The floor, measured in the same run against a second simulator with the same scenario and
// a second fresh ERP: the same SOAP exchanges as raw HTTP calls (one queue read, then per
// entry one getPagamento and one acknowledgement, with the answers parsed), and the same rows
// written with raw SQLite prepared statements, one transaction per entry (payable, three cost
// shares, entry note, maturity, invoice link, three note cost shares, the log row).
//
// Two rounds, floor and module alternating; the faster time of each side counts. Prints
// entries per second for both and their ratio (target: at most 2).
//
//   inbound_pagamento_contas [entries]        (VELTRANO_BENCH_DIR: where the ERPs go)
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/tsm_veltrano.h"
#include "flows/method_table.h"

namespace {

using namespace bench;

// ---- measured: the module -----------------------------------------------------------------

double viaModule(const std::string& folder, const Simulator& sim, int n) {
    pointRegistryAt(folder, sim.url());
    vel::core::TSMVeltrano module(vel::core::SessionValues{"sqlite:" + folder, "arven", ""}, {});
    const auto t0 = Clock::now();
    const std::string answer = vel::flows::callMethod(module, "updatePagamento_Contas", {});
    gModuleCost = module.LastRun;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (answer != vel::flows::kTextoSucesso) die("the module answered: " + answer);
    auto db = vel::db::openSqliteDatabase(folder, "ARVEN");
    auto st = db->prepare("SELECT COUNT(*) FROM ARVEN_FIN.TITULO_PAGAR");
    st->execute();
    st->next();
    if (st->column(0).asNumber() != n) die("the module booked " + st->column(0).asText() + " payables");
    if (acknowledged(sim, "2") != n) die("the module's entries were not all acknowledged as integrated");
    return seconds;
}

// ---- floor: raw HTTP and raw SQLite --------------------------------------------------------

double rawFloor(const std::string& folder, const Simulator& sim, int n) {
    Raw raw(folder);
    sqlite3_stmt* titulo = raw.prepare(
        "INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, DATA_EMISSAO, DATA_VENCIMENTO_ORIGINAL, "
        "DATA_VENCIMENTO, VALOR, NUMERO_TITULO, SEQUENCIAL_ESPECIE_TITULO, ORIGEM, CODIGO_EMPRESA, CODIGO_INDICE, "
        "CODIGO_EMPRESA_LOCAL, NUMERO_TITULO_BANCO) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 'M', 3, 1, 3, '.')");
    sqlite3_stmt* custo = raw.prepare(
        "INSERT INTO ARVEN_FIN.CUSTO_TITULO_PAGAR (ID_CUSTO_TITULO_PAGAR, SEQUENCIAL_TITULO_PAGAR, CODIGO_EMPENHO, VALOR, ORIGEM) "
        "VALUES (?, ?, ?, ?, 'A')");
    sqlite3_stmt* nota = raw.prepare(
        "INSERT INTO ARVEN_MAT.NOTA_ENTRADA (SEQUENCIAL_NOTA_ENTRADA, CODIGO_FORNECEDOR, CODIGO_EMPRESA, NOTA_ENTRADA, SERIE, "
        "ESPECIE, DATA_EMISSAO, DATA_ENTRADA, DATA_LIVRO, VALOR_TOTAL, TOTAL_PRODUTOS, SEQUENCIAL_CATEGORIA_ENTRADA, ORIGEM, "
        "CODIGO_INDICE) VALUES (?, ?, 3, ?, ' ', ?, ?, ?, ?, ?, ?, 11, 'M', 1)");
    sqlite3_stmt* vencimento = raw.prepare(
        "INSERT INTO ARVEN_MAT.VENCIMENTOS_NOTA (DATA_VENCIMENTO, SEQUENCIAL_NOTA_ENTRADA, VALOR, CODIGO_FORNECEDOR, "
        "SEQUENCIAL_TITULO_PAGAR, VALOR_PAGO) VALUES (?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* invoice = raw.prepare(
        "INSERT INTO ARVEN_MAT.NOTA_ENTRADA_INVOICE (ID_NOTA_ENTRADA_INVOICE, SEQUENCIAL_NOTA_ENTRADA, ID_INVOICE, VALOR) "
        "VALUES (?, ?, 7001, ?)");
    sqlite3_stmt* notaCusto = raw.prepare(
        "INSERT INTO ARVEN_MAT.NOTA_ENTRADA_CUSTO (ID_NOTA_ENTRADA_CUSTO, SEQUENCIAL_NOTA_ENTRADA, VALOR, CODIGO_EMPENHO, "
        "ORIGEM, CODIGO_CONTA_CONTABIL) VALUES (?, ?, ?, ?, 'A', 5101)");
    sqlite3_stmt* log = raw.prepare(
        "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, TIMESTAMP_LOG, "
        "IDENTIFICADOR, CHAVE, SITUACAO, JSON_ENVIO, JSON_RETORNO, INFORMACOES) VALUES (?, 114, 0, ?, 'WSDL - Pagamento "
        "Despesas', ?, 'Executado', ?, ?, ?)");

    SoapClient soap(sim.port());
    const char* kDespesaNs = "urn:veltrano:PrcEsDespesaWSImpl";

    const auto t0 = Clock::now();
    pugi::xml_document queueDoc;
    const std::string queueXml = soap.post(kQueueService, queueReadRequest(5054));
    if (!queueDoc.load_string(queueXml.c_str())) die("floor: queue answer is not XML");
    double key = 0, logKey = 0;
    for (pugi::xml_node entry : items(queueDoc, "ZelOifExport")) {
        if (children(entry, "idTransacao").empty()) continue;  // the result wrapper
        const std::string id = childText(entry, "idTransacao");
        const std::string request = envelope(kDespesaNs, "<ns1:getPagamento><ns1:filterEsPagamento><ns1:idSp>" +
                                                             childText(entry, "pkNumber01") +
                                                             "</ns1:idSp><ns1:codSistema>2</ns1:codSistema>"
                                                             "</ns1:filterEsPagamento></ns1:getPagamento>");
        const std::string response = soap.post("PrcEsDespesaWSImpl", request);
        pugi::xml_document doc;
        if (!doc.load_string(response.c_str())) die("floor: payment answer is not XML");
        raw.exec("BEGIN IMMEDIATE");
        for (pugi::xml_node req : items(doc, "EsPagamento")) {
            if (childText(req, "credor").empty()) continue;  // the result wrapper
            const double fornecedor = std::stod(childText(req, "credor"));
            const double valor = std::stod(childText(req, "valorPagar"));
            const std::string numero = childText(req, "numDocumento");
            const double chave = ++key;
            raw.run(titulo, {chave, fornecedor, "2026-12-01 00:00:00", "2026-12-20 00:00:00", "2026-12-20 00:00:00", valor,
                             numero});
            auto lines = items(doc, "esAdiantDespesasDetalhes");
            double lineKey = chave * 10;
            for (pugi::xml_node line : lines)
                raw.run(custo, {++lineKey, chave, std::stod(childText(line, "atribFlexVcString1")),
                                std::stod(childText(line, "valorPagar"))});
            raw.run(nota, {chave, fornecedor, std::stod(numero), childText(req, "sAtribFlexVcString2").substr(0, 4),
                           "2026-12-01 00:00:00", "2026-12-01 00:00:00", "2026-12-05 00:00:00", valor, valor});
            raw.run(vencimento, {"2026-12-20 14:00:00", chave, valor, fornecedor, chave, valor});
            raw.run(invoice, {chave, chave, valor});
            for (pugi::xml_node line : lines)
                raw.run(notaCusto, {++lineKey, chave, std::stod(childText(line, "valorPagar")),
                                    std::stod(childText(line, "atribFlexVcString1"))});
            raw.run(log, {++logKey, "2026-12-13 10:00:00", std::stod(id), request, response,
                          "Nº Pagamento Despesas: " + childText(lines.front(), "seqAdiantamento")});
        }
        raw.exec("COMMIT");
        soap.post(kQueueService, acknowledgeRequest(id));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto* st : {titulo, custo, nota, vencimento, invoice, notaCusto, log}) sqlite3_finalize(st);
    if (key != n) die("the floor booked " + std::to_string(static_cast<long>(key)) + " payables");
    if (const long a = acknowledged(sim, "2"); a != n) die("the floor acknowledged " + std::to_string(a) + " entries");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    gProgram = "inbound_pagamento_contas";
    const InboundRun run = prepareInbound(argc, argv, "pagamento", [](int n) { return billPaymentScenario(n); });
    const int n = run.n;
    std::printf("bill-payment import, %d entries of 3 lines, ERPs in %s\n", n, run.dir.c_str());
    runInboundRounds(
        "updatePagamento_Contas", run,
        [n](const std::string& folder, const Simulator& sim) { return rawFloor(folder, sim, n); },
        [n](const std::string& folder, const Simulator& sim) { return viaModule(folder, sim, n); });
    return 0;
}
