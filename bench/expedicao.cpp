// Benchmark: updateExpedicao with 1,000 pending shipments of three container products each
// (two packages per product; the shipped quantities below the loaded ones, so each shipment
// sends its invoice, its process and its packages). Company 1 sends its packages one per call,
// company 2 in one batch per shipment. Against the floor measured in the same run: the same
// reads with raw SQLite, the very request bytes that the flow sent (as the simulator recorded
// them) POSTed raw with libcurl to the same simulator, and the same writes (one log row per
// request, the queue mark of each shipment). Prints shipments per second and the ratio
// (target: at most 2). Each side runs three times, alternately; the best time of each counts.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/tsm_veltrano.h"
#include "db/sqlite_backend.h"
#include "flows/method_table.h"

namespace {

// Shipment n belongs to company 1 + n % 2, so each company gets 500; this count is also the
// divisor for every per-shipment rate.
constexpr int kShipments = 1000;  // half per company
// With these counts company 1 sends 2 + 3 × 2 = 8 requests per shipment and company 2 sends 3, the
// counts floorRun takes from the recorded list.
constexpr int kProducts = 3, kPackages = 2;
// Every id derives from the shipment's pedido: shipment 0 has pedido 200000, invoice 300000, queue
// id 500000, items 2000001 to 2000003 (pedido × 10 + p) and packages such as 20000011 (item × 10 +
// k).
constexpr long kFirstPedido = 200000;
using namespace bench;

// The demo ERP with its shipments replaced by kShipments shipments of one sales order per
// company (products 1 to 3), company 2 sending packages in batch.
void fillErp(const std::string& folder) {
    // Starts from the demo ERP, then replaces its queue and export parameters so only this
    // benchmark's data drives the flow.
    vel::db::createEmbeddedErp(folder, true, true);
    auto db = vel::db::openSqliteDatabase(folder, "bench");
    using vel::db::Value;
    db->begin();
    db->exec("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA");
    db->exec("DELETE FROM ARVEN_VEN.PARAMETRO_EXPORTACAO");
    // Only company 2 gets a parameter row, so the floor's parameter read finds nothing for company
    // 1.
    db->exec("INSERT INTO ARVEN_VEN.PARAMETRO_EXPORTACAO (CODIGO_EMPRESA, KOVA_ENVIO_EXPEDICAO, "
             "KOVA_ENVIO_EXPEDICAO_PACOTE) VALUES (2, 'A', 'U')");
    // One sales order per company, 9001 and 9002; item ids join order and product as text, so
    // order 9001 product 1 gives 90011.
    for (int e = 1; e <= 2; ++e) {
        const std::string ordem = std::to_string(9000 + e);
        db->exec("INSERT INTO ARVEN_VEN.ORDEM_VENDA (ID_ORDEM_VENDA, CODIGO_EMPRESA, DATA_CRIACAO) VALUES (" + ordem + ", " +
                 std::to_string(e) + ", TO_DATE('2026-11-25', 'YYYY-MM-DD'))");
        for (int p = 1; p <= kProducts; ++p)
            db->exec("INSERT INTO ARVEN_VEN.ORDEM_VENDA_ITEM (ID_ORDEM_VENDA_ITEM, ID_ORDEM_VENDA, SEQUENCIAL_PRODUTO, "
                     "TIPO_UNIDADE, QUANTIDADE, VALOR_UNITARIO) VALUES (" + ordem + std::to_string(p) + ", " + ordem + ", " +
                     std::to_string(p) + ", 'P', 100, 5.25)");
    }
    // Runs one statement with named values inside the single transaction begun above, which
    // commits once after every shipment is written.
    auto run = [&](const char* sql, const std::vector<std::pair<std::string, Value>>& params) { db->exec(sql, params); };
    for (int n = 0; n < kShipments; ++n) {
        const double pedido = kFirstPedido + n, empresa = 1 + n % 2, invoice = pedido + 100000;
        run("INSERT INTO ARVEN_VEN.INVOICE (ID_INVOICE, NUMERO_INVOICE, ID_ORDEM_VENDA, CODIGO_EMPRESA_FATURAMENTO) "
            "VALUES (:I, :N, :O, :E)",
            {{"I", Value::number(invoice)}, {"N", Value::text("INV-" + std::to_string(long(invoice)))},
             {"O", Value::number(9000 + empresa)}, {"E", Value::number(empresa)}});
        // The container reuses the pedido as its id, and every shipment shares romaneio 6201.
        run("INSERT INTO ARVEN_VEN.PEDIDO (SEQUENCIAL_PEDIDO, SEQUENCIAL_ROMANEIO, ID_CONTAINER) VALUES (:P, 6201, :P)",
            {{"P", Value::number(pedido)}});
        run("INSERT INTO ARVEN_VEN.CONTAINER (ID_CONTAINER, ID_INVOICE, SEQUENCIAL_PEDIDO, NUMERO_CONTAINER, "
            "TIPO_EMBALAGEM_KOVA) VALUES (:P, :I, :P, :N, 'CAIXA')",
            {{"P", Value::number(pedido)}, {"I", Value::number(invoice)}, {"N", Value::text("MSCU" + std::to_string(long(pedido)))}});
        // Each item has QUANTIDADE_PESO 90 against a container quantity of 100, so the floor's
        // quantity read yields 3 rows, 3 below and 0 above for every shipment.
        for (int p = 1; p <= kProducts; ++p) {
            const double item = pedido * 10 + p;
            run("INSERT INTO ARVEN_VEN.ITEM_PEDIDO (SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PEDIDO, SEQUENCIAL_PRODUTO, "
                "QUANTIDADE_PESO) VALUES (:T, :P, :S, 90)",
                {{"T", Value::number(item)}, {"P", Value::number(pedido)}, {"S", Value::number(p)}});
            run("INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, SEQUENCIAL_PEDIDO, "
                "SEQUENCIAL_ITEM_PEDIDO, SEQUENCIAL_PRODUTO, QUANTIDADE, QUANTIDADE_EXPEDIDO, PESO_EXPEDIDO, "
                "PESO_BRUTO_EXPEDIDO, VALOR, ITEM_INVOICE_KOVA, ORDEM_ITEM_KOVA) VALUES (:T, :P, :P, :T, :S, 100, 100, 100, "
                "102.5, 5.25, :S, :S)",
                {{"T", Value::number(item)}, {"P", Value::number(pedido)}, {"S", Value::number(p)}});
            // Each product gets kPackages packages, with box number CX followed by the package id.
            for (int k = 1; k <= kPackages; ++k) {
                const double lote = item * 10 + k;
                run("INSERT INTO ARVEN_VEN.ITEM_PEDIDO_LOTE (ID_ITEM_PEDIDO_LOTE, SEQUENCIAL_ITEM_PEDIDO, DATA_MOVIMENTACAO) "
                    "VALUES (:L, :T, TO_DATE('2026-12-08', 'YYYY-MM-DD'))",
                    {{"L", Value::number(lote)}, {"T", Value::number(item)}});
                run("INSERT INTO ARVEN_PCP.LOTE_ENTRADA (ID_ITEM_PEDIDO_LOTE, NUMERO_CAIXA, PESO, TARA_TOTAL) "
                    "VALUES (:L, :C, 50, 1.2)",
                    {{"L", Value::number(lote)}, {"C", Value::text("CX" + std::to_string(long(lote)))}});
            }
        }
        // Pending queue entry with id pedido + 300000; the floor reads entries in this id order,
        // which is the order they are inserted.
        run("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CODIGO_EMPRESA, TABELA, CHAVE, TIPO_TRANSACAO, "
            "STATUS_INTEGRACAO, DATA_TRANSACAO) VALUES (:K, :E, 'PEDIDO', :P, 'I', 'P', TO_DATE('2026-12-10', 'YYYY-MM-DD'))",
            {{"K", Value::number(pedido + 300000)}, {"E", Value::number(empresa)}, {"P", Value::number(pedido)}});
    }
    db->commit();
}

// One request the module sent: the service it went to and its body bytes as read back from the
// simulator.
struct Recorded {
    std::string service, xml;
};

// The floor: per company the pending shipments, per shipment the same reads as the chain
// (quantities, container products for the invoice and for the process, export parameters,
// products, packages of each product), the recorded requests of that shipment POSTed raw, one
// log row per request and the shipment's queue mark.
double floorRun(const std::string& folder, int simPort, const std::vector<Recorded>& requests) {
    // The timing also covers opening the ERP, preparing every statement, and the finalizing and
    // closing at the end.
    auto t0 = Clock::now();
    sqlite3* db = openRawErp(folder, {"ARVEN_VEN", "ARVEN_FIS", "ARVEN_MAT", "ARVEN_PCP"});
    auto prepare = [&](const char* sql) { return prepareOrDie(db, sql); };
    // One company's pending shipments with their invoice: columns pedido, queue id and invoice id.
    sqlite3_stmt* fila = prepare(
        "SELECT KOVA.CHAVE, KOVA.ID_INTEGRACAO_KOVA, O.ID_INVOICE FROM ARVEN_VEN.CONTAINER O "
        "JOIN ARVEN_VEN.INTEGRACAO_KOVA KOVA ON O.SEQUENCIAL_PEDIDO = KOVA.CHAVE WHERE KOVA.TABELA = 'PEDIDO' "
        "AND KOVA.CODIGO_EMPRESA = ? AND KOVA.STATUS_INTEGRACAO = 'P' ORDER BY KOVA.ID_INTEGRACAO_KOVA");
    sqlite3_stmt* quantidade = prepare(
        "SELECT COUNT(*), SUM(IP.QUANTIDADE_PESO < CP.QUANTIDADE), SUM(IP.QUANTIDADE_PESO > CP.QUANTIDADE) "
        "FROM ARVEN_VEN.CONTAINER C JOIN ARVEN_VEN.CONTAINER_PRODUTO CP ON CP.ID_CONTAINER = C.ID_CONTAINER "
        "JOIN ARVEN_VEN.ITEM_PEDIDO IP ON IP.SEQUENCIAL_ITEM_PEDIDO = CP.SEQUENCIAL_ITEM_PEDIDO WHERE C.ID_INVOICE = ?");
    sqlite3_stmt* produtos = prepare(
        "SELECT I.NUMERO_INVOICE, CP.PESO_EXPEDIDO, CP.PESO_BRUTO_EXPEDIDO, CP.QUANTIDADE, CP.QUANTIDADE_EXPEDIDO, "
        "CP.VALOR, EMP.REFERENCIA_KOVA, P.CODIGO_PRODUTO, C.NUMERO_CONTAINER, P.CODIGO_UNIDADE_MEDIDA, "
        "O.ID_ORDEM_VENDA, R.NUMERO_LACRE, SUM(CP.PESO_EXPEDIDO) OVER () "
        "FROM ARVEN_VEN.CONTAINER C JOIN ARVEN_VEN.CONTAINER_PRODUTO CP ON CP.ID_CONTAINER = C.ID_CONTAINER "
        "JOIN ARVEN_VEN.INVOICE I ON I.ID_INVOICE = C.ID_INVOICE JOIN ARVEN_VEN.ORDEM_VENDA O ON O.ID_ORDEM_VENDA = I.ID_ORDEM_VENDA "
        "JOIN ARVEN_VEN.ORDEM_VENDA_ITEM OVI ON OVI.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA AND OVI.SEQUENCIAL_PRODUTO = CP.SEQUENCIAL_PRODUTO "
        "JOIN ARVEN_FIS.EMPRESA EMP ON EMP.CODIGO_EMPRESA = O.CODIGO_EMPRESA "
        "JOIN ARVEN_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = CP.SEQUENCIAL_PRODUTO "
        "JOIN ARVEN_VEN.PEDIDO PD ON PD.SEQUENCIAL_PEDIDO = C.SEQUENCIAL_PEDIDO "
        "JOIN ARVEN_VEN.ROMANEIO R ON R.SEQUENCIAL_ROMANEIO = PD.SEQUENCIAL_ROMANEIO "
        "WHERE C.SEQUENCIAL_PEDIDO = ? ORDER BY OVI.ID_ORDEM_VENDA_ITEM");
    sqlite3_stmt* parametros =
        prepare("SELECT KOVA_ENVIO_EXPEDICAO, KOVA_ENVIO_EXPEDICAO_PACOTE FROM ARVEN_VEN.PARAMETRO_EXPORTACAO WHERE CODIGO_EMPRESA = ?");
    sqlite3_stmt* itens = prepare(
        "SELECT C.SEQUENCIAL_PRODUTO FROM ARVEN_VEN.CONTAINER_PRODUTO C JOIN ARVEN_VEN.CONTAINER CO ON CO.ID_CONTAINER = C.ID_CONTAINER "
        "JOIN ARVEN_VEN.INVOICE I ON I.ID_INVOICE = CO.ID_INVOICE "
        "JOIN ARVEN_VEN.ORDEM_VENDA_ITEM OVI ON OVI.ID_ORDEM_VENDA = I.ID_ORDEM_VENDA AND OVI.SEQUENCIAL_PRODUTO = C.SEQUENCIAL_PRODUTO "
        "WHERE C.SEQUENCIAL_PEDIDO = ?");
    sqlite3_stmt* pacotes = prepare(
        "SELECT LE.NUMERO_CAIXA, LE.PESO, LE.TARA_TOTAL, IPL.DATA_MOVIMENTACAO, PR.CODIGO_UNIDADE_MEDIDA, "
        "C.TIPO_EMBALAGEM_KOVA, I.NUMERO_INVOICE, CP.PESO_EXPEDIDO, LE.ID_ITEM_PEDIDO_LOTE "
        "FROM ARVEN_VEN.ITEM_PEDIDO IP JOIN ARVEN_VEN.ITEM_PEDIDO_LOTE IPL ON IPL.SEQUENCIAL_ITEM_PEDIDO = IP.SEQUENCIAL_ITEM_PEDIDO "
        "JOIN ARVEN_PCP.LOTE_ENTRADA LE ON LE.ID_ITEM_PEDIDO_LOTE = IPL.ID_ITEM_PEDIDO_LOTE "
        "JOIN ARVEN_VEN.PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = IP.SEQUENCIAL_PRODUTO "
        "JOIN ARVEN_VEN.CONTAINER_PRODUTO CP ON CP.SEQUENCIAL_ITEM_PEDIDO = IP.SEQUENCIAL_ITEM_PEDIDO "
        "JOIN ARVEN_VEN.CONTAINER C ON C.ID_CONTAINER = CP.ID_CONTAINER JOIN ARVEN_VEN.INVOICE I ON I.ID_INVOICE = C.ID_INVOICE "
        "WHERE IP.SEQUENCIAL_PEDIDO = ? AND CP.SEQUENCIAL_PRODUTO = ?");
    sqlite3_stmt* log = prepare(
        "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, "
        "TIMESTAMP_LOG, IDENTIFICADOR, CHAVE, SITUACAO, MENSAGEM_RETORNO, JSON_ENVIO, INFORMACOES) "
        "VALUES (?, 105, 0, datetime('now'), 'WSDL - Expedição', ?, 'Executado', 'Success', ?, 'floor')");
    sqlite3_stmt* mark = prepare(
        "UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I', DATA_PROCESSAMENTO_FILA = datetime('now') "
        "WHERE CHAVE = ? AND TABELA = 'PEDIDO' AND ID_INTEGRACAO_KOVA = ?");
    // Steps every row and reads every column as text so the results are produced and converted,
    // not only planned, then resets the statement for its next binding.
    auto drain = [](sqlite3_stmt* st) {
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); ++i) sqlite3_column_text(st, i);
        sqlite3_reset(st);
    };

    SoapCurl curl;
    const std::string base = "http://127.0.0.1:" + std::to_string(simPort) + "/";

    // Position in the recorded requests, advanced across all shipments; the floor takes them in
    // recorded order, company 1's shipments first, then company 2's, each in queue order.
    size_t next = 0;
    long logId = 900000000;
    for (int empresa = 1; empresa <= 2; ++empresa) {
        sqlite3_bind_int(fila, 1, empresa);
        // Pending rows are gathered first, and the queue statement reset, before the per-shipment
        // statements run.
        std::vector<std::array<sqlite3_int64, 3>> rows;
        while (sqlite3_step(fila) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(fila, 0), sqlite3_column_int64(fila, 1), sqlite3_column_int64(fila, 2)});
        sqlite3_reset(fila);
        for (const auto& [pedido, kova, invoice] : rows) {
            sqlite3_bind_int64(quantidade, 1, invoice);
            drain(quantidade);
            for (int twice = 0; twice < 2; ++twice) {  // the invoice and the process read them each
                sqlite3_bind_int64(produtos, 1, pedido);
                drain(produtos);
            }
            sqlite3_bind_int(parametros, 1, empresa);
            drain(parametros);
            sqlite3_bind_int64(itens, 1, pedido);
            std::vector<sqlite3_int64> seqs;
            while (sqlite3_step(itens) == SQLITE_ROW) seqs.push_back(sqlite3_column_int64(itens, 0));
            sqlite3_reset(itens);
            for (const auto s : seqs) {
                sqlite3_bind_int64(pacotes, 1, pedido);
                sqlite3_bind_int64(pacotes, 2, s);
                drain(pacotes);
            }
            // This shipment's requests: invoice, process and its packages (one call each, or one batch).
            const size_t count = empresa == 1 ? 2 + kProducts * kPackages : 3;
            // Takes this shipment's share of the recording, stopping early if it runs out; with
            // 500 shipments per company a full recording holds 500 × 8 + 500 × 3 = 5500 requests.
            for (size_t r = 0; r < count && next < requests.size(); ++r, ++next) {
                const Recorded& req = requests[next];
                const std::string url = base + req.service;
                curl.setUrl(url);
                curl.post(req.xml);
                sqlite3_bind_int64(log, 1, ++logId);
                sqlite3_bind_int64(log, 2, pedido);
                // SQLITE_STATIC holds here because requests, and so req.xml, outlives the step
                // that uses it.
                sqlite3_bind_text(log, 3, req.xml.data(), static_cast<int>(req.xml.size()), SQLITE_STATIC);
                sqlite3_step(log);
                sqlite3_reset(log);
            }
            sqlite3_bind_int64(mark, 1, pedido);
            sqlite3_bind_int64(mark, 2, kova);
            sqlite3_step(mark);
            sqlite3_reset(mark);
        }
    }
    // Closed inside the timed part, as SoapCurl::close expects of the floors.
    curl.close();
    for (auto* st : {fila, quantidade, produtos, parametros, itens, pacotes, log, mark}) sqlite3_finalize(st);
    sqlite3_close(db);
    return seconds(t0);
}

}  // namespace

int main() {
    gProgram = "expedicao";
    // Also records the folder in gWorkDir, so die removes it on any failure.
    const auto dir = tempWorkDir("expedicao");
    const std::string erp = (dir / "erp").string();
    std::printf("preparing %d pending shipments of two companies...\n", kShipments);
    fillErp(erp);

    // A single simulator serves every round of both sides, so its request list keeps growing
    // across runs.
    Simulator sim(acceptingScenario(dir.string()));
    auto db = vel::db::openSqliteDatabase(erp, "bench");
    pointRegistryAt(*db, sim.url());
    auto count = [&](const std::string& sql) { return countOf(*db, sql); };
    // Puts every shipment back to pending and empties both log tables, so each run, module or
    // floor, starts from the same 1000 pending shipments; the item rows are deleted before the log
    // rows.
    auto requeue = [&] {
        db->exec("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'P', DATA_PROCESSAMENTO_FILA = NULL");
        db->exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM");
        db->exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
    };
    vel::core::TSMVeltrano module(vel::core::SessionValues{"sqlite:" + erp, "bench", ""}, {});

    constexpr int kRounds = 3;
    double ours = 1e9, floor = 1e9;
    std::vector<Recorded> requests;
    for (int round = 0; round < kRounds; ++round) {
        // The requests the simulator already holds, so that round 0's own requests are those from
        // this index on.
        const size_t before = sim.requestList().size();
        auto t0 = Clock::now();
        const std::string answer = vel::flows::callMethod(module, "updateExpedicao", {std::string()});
        ours = std::min(ours, seconds(t0));
        // Copied every round, so printCostPerDocument reports the module's last round.
        gModuleCost = module.LastRun;
        const double marked = count("SELECT COUNT(*) FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE STATUS_INTEGRACAO = 'I'");
        // The requests are recorded only in round 0; later floor rounds resend those same bytes.
        if (round == 0) {
            std::printf("updateExpedicao answered: %s; shipments marked \"I\": %.0f of %d\n", answer.c_str(), marked,
                        kShipments);
            // The request bytes the floor sends: exactly those of this run, as received.
            const auto list = sim.requestList();
            for (size_t i = before; i < list.size(); ++i)
                requests.push_back({list[i].value("service", ""), sim.get("/_sim/requests/" + std::to_string(list[i].value("seq", 0L)))});
            std::printf("requests sent: %zu\n", requests.size());
        }
        // Requeued before the floor and again after it, so the module's next round finds every
        // shipment pending.
        requeue();
        floor = std::min(floor, floorRun(erp, sim.port(), requests));
        requeue();
    }
    // Closes this handle before the folder holding the ERP is removed.
    db.reset();
    std::filesystem::remove_all(dir);

    std::printf("floor (raw SQLite reads + the same request bytes POSTed raw + log rows and marks), best of %d: %.2f s, "
                "%.0f shipments/s\n",
                kRounds, floor, kShipments / floor);
    std::printf("updateExpedicao, best of %d:                                                          %.2f s, %.0f shipments/s\n",
                kRounds, ours, kShipments / ours);
    std::printf("ratio: %.2f (target <= 2.00)\n", ours / floor);
    // Requests sent per shipment: 5500 recorded requests over 1000 shipments gives 5.5.
    std::printf("  floor's SOAP calls per shipment: %.1f (the recorded requests, sent raw)\n", requests.size() / double(kShipments));
    // The floor's statement count comes from the counter openRawErp installed, from the last floor
    // round.
    printCostPerDocument(kShipments);
    return 0;
}
