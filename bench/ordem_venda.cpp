// Benchmark: updateOrdem_Venda with 5,000 pending sales orders (three items, two partners and
// an agent commission each) queued for two companies, called through REST on a running
// server, against the floor measured in the same run: the same rows read with raw SQLite, the
// same request elements written with pugixml and sent in one raw libcurl POST per company to
// the same simulator, and the same queue rows marked. Prints orders per second, the ratio
// (target: at most 2) and the flow's peak memory against the request's size (target: at
// most 2x, as the product export).
//
// Peak memory is the highest resident size sampled every millisecond during the first REST
// call (which runs in this process) less the resident size before it; the request's size is
// the larger of the two companies' requests as the log rows hold them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/sqlite_backend.h"
#include "http_client.h"

namespace {

// Orders alternate between the two companies through `n % 2`: n = 0 goes to company 1 and n = 1 to
// company 2, so 5,000 orders give 2,500 to each company.
constexpr int kOrders = 5000;  // half per company
// Order ids run from 100001 to 105000. Each order's items get id*10 + p (1000011, 1000012 and
// 1000013 for the first order), and its queue row reuses the order id as its key.
constexpr int kFirstOrder = 100001;
using namespace bench;

// The demo ERP with its own orders replaced by kOrders orders of companies 1 and 2: three
// items of the demo's export products, the representative as agent with a 3 % commission
// and no customer functions, so each order has two partners (agent and exporter).
void fillErp(const std::string& folder) {
    vel::db::createEmbeddedErp(folder, true, true);
    auto db = vel::db::openSqliteDatabase(folder, "bench");
    // All 5,000 orders, 15,000 items and 5,000 queue rows go in one transaction, committed at the
    // end of the loop.
    db->begin();
    // The demo's own queue rows, orders and items are removed first, so the queue holds exactly
    // kOrders pending rows. The count of rows marked "I" that main prints can then be set against
    // kOrders.
    db->exec("DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA");
    db->exec("DELETE FROM ARVEN_VEN.ORDEM_VENDA");
    db->exec("DELETE FROM ARVEN_VEN.ORDEM_VENDA_ITEM");
    auto o = db->prepare(
        "INSERT INTO ARVEN_VEN.ORDEM_VENDA (ID_ORDEM_VENDA, CODIGO_EMPRESA, DATA_CRIACAO, CODIGO_MOEDA, ID_INCOTERMS, "
        "ID_FORMA_PAGAMENTO_EXPORTACAO, ID_PROFORMA, TIPO_EXPORTACAO_KOVA, PAIS_DESTINO, CODIGO_AGENTE, "
        "PERCENTUAL_COMISSAO, TIPO_COMISSAO) VALUES (:O, :E, :D, 2, 1, 2, 1, 'DIRETA', 2, 5002, 3, 'P')");
    auto i = db->prepare(
        "INSERT INTO ARVEN_VEN.ORDEM_VENDA_ITEM (ID_ORDEM_VENDA_ITEM, ID_ORDEM_VENDA, SEQUENCIAL_PRODUTO, TIPO_UNIDADE, "
        "QUANTIDADE, VALOR_UNITARIO, PREVISAO_EMBARQUE) VALUES (:I, :O, :P, 'P', :Q, :V, :D)");
    auto k = db->prepare(
        "INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CODIGO_EMPRESA, TABELA, CHAVE, TIPO_TRANSACAO, "
        "STATUS_INTEGRACAO, DATA_TRANSACAO) VALUES (:K, :E, 'ORDEM_VENDA', :O, 'I', 'P', :D)");
    for (int n = 0; n < kOrders; ++n) {
        // empresa is 1 for even n and 2 for odd n.
        const double id = kFirstOrder + n, empresa = 1 + n % 2;
        o->bind("O", vel::db::Value::number(id));
        o->bind("E", vel::db::Value::number(empresa));
        o->bind("D", vel::db::Value::date({2026, 11, 25, 9, 0, 0}));
        o->execute();
        for (int p = 1; p <= 3; ++p) {
            i->bind("I", vel::db::Value::number(id * 10 + p));
            i->bind("O", vel::db::Value::number(id));
            i->bind("P", vel::db::Value::number(p));
            // Quantities cycle through 500..1199 (n = 700 wraps back to 500), so the orders do not
            // all carry the same figures.
            i->bind("Q", vel::db::Value::number(500 + n % 700));
            // Unit values are 6.25, 7.25 and 8.25 for products 1 to 3.
            i->bind("V", vel::db::Value::number(5.25 + p));
            i->bind("D", vel::db::Value::date({2027, 1, 15, 0, 0, 0}));
            i->execute();
        }
        k->bind("K", vel::db::Value::number(id));
        k->bind("E", vel::db::Value::number(empresa));
        k->bind("O", vel::db::Value::number(id));
        // The transaction date grows by 1/86400 of a serial unit per order. The dates therefore
        // rise with n, and the floor's ORDER BY DATA_TRANSACAO reads the orders in the order they
        // were inserted.
        k->bind("D", vel::db::Value::date(vel::db::DateTime::fromSerial(46000 + n / 86400.0)));
        k->execute();
    }
    db->commit();
}

// The floor: per company, read the pending orders and their items, commission and partners
// with raw SQLite, write the request with pugixml, POST it, mark the queue rows.
double floorRun(const std::string& folder, int simPort, size_t& largestRequest) {
    // The clock starts before the database is opened, so opening it and preparing the statements
    // count in the floor's time.
    auto t0 = Clock::now();
    sqlite3* db = openRawErp(folder, {"ARVEN_VEN", "ARVEN_FIS", "ARVEN_FIN"});
    auto prepare = [&](const char* sql) { return prepareOrDie(db, sql); };
    // One row per pending ORDEM_VENDA queue row of the bound company. The loop below reads its
    // columns by index: 0 is the order id, 1 the business area, 2 the date as dd-mm-yyyy, 10 the
    // queue row id and 11 the transaction type. The weight unit is taken from any single item of
    // the order (LIMIT 1), and the destination port falls back to the proforma's when the order
    // has none.
    sqlite3_stmt* orders = prepare(
        "SELECT O.ID_ORDEM_VENDA, E.CODIGO_AREA_NEG_KOVA, strftime('%d-%m-%Y', O.DATA_CRIACAO), IC.CODIGO_MOEDA, "
        "T.CODIGO_INCOTERMS, EX.CODIGO_FORMA_PAGAMENTO, O.TIPO_EXPORTACAO_KOVA, "
        "(SELECT P.CODIGO_UNIDADE_MEDIDA FROM ARVEN_VEN.ORDEM_VENDA_ITEM I, ARVEN_VEN.PRODUTO P "
        " WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA AND P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO LIMIT 1), "
        "PR.PORTO_ORIGEM, IFNULL(O.PORTO_DESTINO, PR.PORTO_DESTINO), KOVA.ID_INTEGRACAO_KOVA, KOVA.TIPO_TRANSACAO "
        "FROM ARVEN_VEN.INTEGRACAO_KOVA KOVA JOIN ARVEN_VEN.ORDEM_VENDA O ON KOVA.CHAVE = O.ID_ORDEM_VENDA "
        "JOIN ARVEN_FIS.EMPRESA E ON E.CODIGO_EMPRESA = O.CODIGO_EMPRESA "
        "LEFT JOIN ARVEN_FIN.INDICE IC ON IC.CODIGO_INDICE = O.CODIGO_MOEDA "
        "LEFT JOIN ARVEN_VEN.INCOTERMS T ON T.ID_INCOTERMS = O.ID_INCOTERMS "
        "LEFT JOIN ARVEN_VEN.FORMA_PAGAMENTO_EXPORTACAO EX ON EX.ID_FORMA_PAGAMENTO_EXPORTACAO = O.ID_FORMA_PAGAMENTO_EXPORTACAO "
        "LEFT JOIN ARVEN_VEN.PROFORMA PR ON PR.ID_PROFORMA = O.ID_PROFORMA "
        "WHERE KOVA.TABELA = 'ORDEM_VENDA' AND KOVA.STATUS_INTEGRACAO = 'P' AND O.CODIGO_EMPRESA = ? "
        "ORDER BY KOVA.DATA_TRANSACAO");
    // Items come back in item-id order, which is the order they were inserted in, so their XML
    // elements follow product sequence 1, 2, 3.
    sqlite3_stmt* items = prepare(
        "SELECT I.SEQUENCIAL_PRODUTO, P.CODIGO_PRODUTO, I.QUANTIDADE, P.CODIGO_UNIDADE_MEDIDA, "
        "REPLACE(F.CODIGO_NCM, '.', ''), I.VALOR_UNITARIO, UPPER(P.DESCRICAO), I.PREVISAO_EMBARQUE "
        "FROM ARVEN_VEN.ORDEM_VENDA_ITEM I JOIN ARVEN_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO "
        "JOIN ARVEN_FIS.CLASSIFICACAO_FISCAL F ON F.ID_CLASSIFICACAO_FISCAL = P.ID_CLASSIFICACAO_FISCAL "
        "WHERE I.ID_ORDEM_VENDA = ? ORDER BY I.ID_ORDEM_VENDA_ITEM");
    // At most one row is read per order. When the agent's relationship has no partner function,
    // 'EXAT' is used.
    sqlite3_stmt* commission = prepare(
        "SELECT O.CODIGO_AGENTE, O.PERCENTUAL_COMISSAO, IFNULL(R.FUNCAO_PARCEIRO_KOVA, 'EXAT') "
        "FROM ARVEN_VEN.ORDEM_VENDA O JOIN ARVEN_VEN.ENTIDADE E ON E.CODIGO_ENTIDADE = O.CODIGO_AGENTE "
        "JOIN ARVEN_VEN.RELACIONAMENTO_ENTIDADE R ON R.ID_ENTIDADE = E.ID_ENTIDADE AND R.ID_TIPO_ENTIDADE = 2 "
        "WHERE O.ID_ORDEM_VENDA = ?");
    // Two branches give the two partners: the agent, through a type-2 relationship, and the
    // exporter entity whose CPF_CNPJ matches the company's CGC, through a type-1 relationship and
    // labelled 'EXEX'. Both branches use ?1, so a single bind feeds both.
    sqlite3_stmt* partners = prepare(
        "SELECT IFNULL(R.FUNCAO_PARCEIRO_KOVA, 'EXAT'), E.CODIGO_ENTIDADE FROM ARVEN_VEN.ORDEM_VENDA O "
        "JOIN ARVEN_VEN.ENTIDADE E ON E.CODIGO_ENTIDADE = O.CODIGO_AGENTE "
        "JOIN ARVEN_VEN.RELACIONAMENTO_ENTIDADE R ON R.ID_ENTIDADE = E.ID_ENTIDADE AND R.ID_TIPO_ENTIDADE = 2 "
        "WHERE O.ID_ORDEM_VENDA = ?1 "
        "UNION ALL SELECT 'EXEX', E.CODIGO_ENTIDADE FROM ARVEN_VEN.ORDEM_VENDA O "
        "JOIN ARVEN_FIS.EMPRESA EM ON EM.CODIGO_EMPRESA = O.CODIGO_EMPRESA JOIN ARVEN_VEN.ENTIDADE E ON E.CPF_CNPJ = EM.CGC "
        "JOIN ARVEN_VEN.RELACIONAMENTO_ENTIDADE R ON R.ID_ENTIDADE = E.ID_ENTIDADE AND R.ID_TIPO_ENTIDADE = 1 "
        "WHERE O.ID_ORDEM_VENDA = ?1");
    // Matching on both the order key and the queue row id marks only the queue row that was read,
    // even if an order had several rows.
    sqlite3_stmt* mark = prepare(
        "UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'I', DATA_PROCESSAMENTO_FILA = datetime('now') "
        "WHERE CHAVE = ? AND TABELA = 'ORDEM_VENDA' AND ID_INTEGRACAO_KOVA = ?");

    // One curl handle serves both companies' POSTs.
    SoapCurl curl;
    curl.setUrl("http://127.0.0.1:" + std::to_string(simPort) + "/PrcEsOrdemWSImpl");

    // code selects the company's orders; organisation goes into each commission element, and
    // reference into each item and partner element.
    const struct {
        int code;
        const char *organisation, *reference;
    } companies[] = {{1, "1001", "ARVEN-MATRIZ"}, {2, "1002", "ARVEN-FILIAL-PR"}};
    for (const auto& company : companies) {
        // Each company gets a new document, so each POST carries only that company's orders.
        pugi::xml_document doc;
        auto env = doc.append_child("soap:Envelope");
        env.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
        env.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
        env.append_attribute("xmlns:ns1") = "urn:veltrano:PrcEsOrdemWSImpl";
        auto op = env.append_child("soap:Body").append_child("ns1:processaInterfaceAsync");
        // Pairs of (order id, queue row id). They are written back only after the company's POST
        // has been sent.
        std::vector<std::pair<long long, long long>> marks;
        sqlite3_bind_int(orders, 1, company.code);
        while (sqlite3_step(orders) == SQLITE_ROW) {
            // Queue type 'I' becomes "1"; any other value becomes "2".
            const std::string num = columnText(orders, 0), tipo = columnText(orders, 11) == "I" ? "1" : "2";
            marks.emplace_back(sqlite3_column_int64(orders, 0), sqlite3_column_int64(orders, 10));
            auto h = op.append_child("ns1:pPrcOrdemHeader");
            auto put = [](pugi::xml_node n, const char* name, const std::string& v) { n.append_child(name).text() = v.c_str(); };
            put(h, "ns1:piCodPortoEmbarqueOrdem", columnText(orders, 8));
            put(h, "ns1:piTipoTransacao", tipo);
            put(h, "ns1:piNumOrdem", num);
            put(h, "ns1:piCodMoedaOrdem", columnText(orders, 3));
            put(h, "ns1:piTpViaTranspOrdem", "01");
            put(h, "ns1:piCodUnidadeMedidaPesoOrd", columnText(orders, 7));
            put(h, "ns1:piDtEmissaoOrdem", columnText(orders, 2));
            put(h, "ns1:piCodTpExportacao", columnText(orders, 6));
            put(h, "ns1:piCodIncotermOrdem", columnText(orders, 4));
            // If the agent lookup finds no row, agent, pct and function stay empty, and every item
            // still gets a commission element with those fields empty.
            sqlite3_bind_int64(commission, 1, sqlite3_column_int64(orders, 0));
            std::string agent, pct, function;
            if (sqlite3_step(commission) == SQLITE_ROW) {
                agent = columnText(commission, 0);
                pct = columnText(commission, 1);
                function = columnText(commission, 2);
            }
            // Resetting after each order lets the same prepared statement be bound again for the
            // next order.
            sqlite3_reset(commission);
            sqlite3_bind_int64(items, 1, sqlite3_column_int64(orders, 0));
            while (sqlite3_step(items) == SQLITE_ROW) {
                // The product sequence serves as both the commission's sequence and the item's
                // sequence.
                const std::string seq = columnText(items, 0), unit = columnText(items, 3);
                auto it = h.append_child("ns1:prcOrdemItem");
                put(it, "ns1:piValorUnitVmleItemOrdem", "0");
                put(it, "ns1:piIdOrganizacao", company.reference);
                auto c = it.append_child("ns1:prcOrdemItemComissao");
                put(c, "ns1:piIdOrganizacao", company.organisation);
                put(c, "ns1:piIdParceiro", agent);
                put(c, "ns1:piTipoTransacao", tipo);
                put(c, "ns1:piSeqComissao", seq);
                put(c, "ns1:piNumOrdem", num);
                put(c, "ns1:piTipoComissaoAgente", "PERCENTUAL");
                put(c, "ns1:piPorcentagem", pct);
                put(c, "ns1:piCodFuncaoParceiro", function);
                put(c, "ns1:piSeqItemOrdem", seq);
                put(c, "ns1:piValorComissao", "0");
                put(c, "ns1:piIdComissao", "4");
                put(it, "ns1:piValorUnitExwItemOrdem", "0");
                put(it, "ns1:piCodAreaNeg", columnText(orders, 1));
                put(it, "ns1:piTipoTransacao", tipo);
                put(it, "ns1:piPesoBrutoUnitItemOrdem", "1");
                put(it, "ns1:piNumOrdem", num);
                put(it, "ns1:piPesoLiqUnitItemOrdem", "1");
                put(it, "ns1:piQtdeItemOrdem", columnText(items, 2));
                put(it, "ns1:piCodUmPesoItemOrdem", unit);
                put(it, "ns1:piDescItemOrdem", columnText(items, 6));
                put(it, "ns1:piDtPrevEmb", columnText(items, 7));
                put(it, "ns1:piValorUnitFobItemOrdem", columnText(items, 5));
                put(it, "ns1:piSeqItemOrdem", seq);
                put(it, "ns1:piIcSubItemItemOrdem", "N");
                put(it, "ns1:piAtribFlexVcString20", "S");
                put(it, "ns1:piCodNcmItemOrdem", columnText(items, 4));
                put(it, "ns1:piIdProdutoItemOrdem", columnText(items, 1));
                put(it, "ns1:piAtribFlexVcString1", "INTERFACE");
                put(it, "ns1:piCodUnidadeMedidaItemOrd", unit);
            }
            sqlite3_reset(items);
            // Elements appear in the order of these put calls. Payment condition, partners,
            // destination port, system and area come after the items, so moving a call changes the
            // request's element order.
            put(h, "ns1:piCodCondPagtoOrdem", columnText(orders, 5));
            sqlite3_bind_int64(partners, 1, sqlite3_column_int64(orders, 0));
            while (sqlite3_step(partners) == SQLITE_ROW) {
                auto p = h.append_child("ns1:prcOrdemParceiro");
                put(p, "ns1:piIdOrganizacao", company.reference);
                put(p, "ns1:piTipoTransacao", tipo);
                put(p, "ns1:piNumOrdem", num);
                put(p, "ns1:piIdParceiroOrdem", columnText(partners, 1));
                put(p, "ns1:piCodFuncaoParceiro", columnText(partners, 0));
            }
            sqlite3_reset(partners);
            put(h, "ns1:piCodPortoDestinoOrdem", columnText(orders, 9));
            put(h, "ns1:piCodSistema", "2");
            put(h, "ns1:piCodAreaOrdem", columnText(orders, 1));
        }
        // The reset frees the statement for the next company's bind.
        sqlite3_reset(orders);
        std::ostringstream os;
        // format_raw writes no indentation or line breaks, which keeps the size comparable with
        // the module's request as stored in JSON_ENVIO.
        doc.save(os, "", pugi::format_raw);
        const std::string body = os.str();
        // largestRequest is kept across companies and, because main passes the same variable each
        // time, across rounds too.
        largestRequest = std::max(largestRequest, body.size());
        curl.post(body);

        // The marks for one company are applied in a single transaction. The results of these
        // calls are not checked.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& [chave, id] : marks) {
            sqlite3_bind_int64(mark, 1, chave);
            sqlite3_bind_int64(mark, 2, id);
            sqlite3_step(mark);
            sqlite3_reset(mark);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    curl.close();
    // Statements are finalized before the connection is closed.
    for (auto* st : {orders, items, commission, partners, mark}) sqlite3_finalize(st);
    sqlite3_close(db);
    return seconds(t0);
}

}  // namespace

int main() {
    gProgram = "ordem_venda";
    const auto dir = tempWorkDir("ordem");
    const std::string erp = (dir / "erp").string();
    std::printf("preparing %d pending orders of two companies...\n", kOrders);
    // In a child process, so that the memory of building the ERP is not this process's.
    inChildProcess([&] { fillErp(erp); });
    Simulator sim(acceptingScenario(dir.string()));
    auto db = vel::db::openSqliteDatabase(erp, "bench");
    // Points the ERP's integration registry at the simulator, so the module's SOAP calls reach it.
    pointRegistryAt(*db, sim.url());
    auto count = [&](const std::string& sql) { return countOf(*db, sql); };
    // Puts every queue row back to pending and empties the log, so each run starts from the same
    // queue. It also makes the MAX(LENGTH(JSON_ENVIO)) read after a module call cover that call
    // alone.
    auto requeue = [&] {
        db->exec("UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'P', DATA_PROCESSAMENTO_FILA = NULL");
        db->exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
    };
    const std::string config = restConfig(dir, erp);

    RestServer server(config, dir.string());
    auto& c = server.client;

    // A first call logs in: the login's password hash (Argon2id, 64 MB on purpose) is checked
    // once per server, and is no part of the flow's memory.
    // The calls then run in that session, as a scheduler that keeps its session id does.
    auto w = c.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Invoice/0");
    if (!w || w->status != 200) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    const std::string pragma = w->get_header_value("Pragma");
    const vel::test::Headers session{{"Pragma", pragma.substr(0, pragma.find(','))}};

    // The machine is shared: each side runs three times, alternately, and the best time of
    // each counts. Memory is measured on the first call, before anything else has run here.
    constexpr int kRounds = 3;
    // The 1e9 starting values make the first round's times win the std::min calls.
    double ours = 1e9, floor = 1e9, requestMb = 0, peakMb = 0;
    size_t floorRequest = 0;
    for (int round = 0; round < kRounds; ++round) {
        const long rssBefore = rssKb();
        // Only round 0 samples memory, matching the comment above on measuring the first call.
        auto sampler = round == 0 ? std::make_unique<RssSampler>() : nullptr;
        // The statement and SOAP-call counters are read before and after the call, so gModuleCost
        // holds only this round's difference.
        const auto cost0 = restRunCost("updateOrdem_Venda");
        auto t0 = Clock::now();
        auto r = c.Get("/datasnap/rest/TSMVeltrano/updateOrdem_Venda/", session);
        ours = std::min(ours, seconds(t0));
        const auto cost1 = restRunCost("updateOrdem_Venda");
        gModuleCost = {cost1.statements - cost0.statements, cost1.soapCalls - cost0.soapCalls};
        // Peak growth is the sampler's highest resident size less the size just before the call.
        // For example, 300,000 KB before and 402,400 KB at peak gives 100.0 MB.
        if (sampler) peakMb = (sampler->stop() - rssBefore) / 1024.0;
        if (!r || r->status != 200) {
            std::fprintf(stderr, "updateOrdem_Venda failed: %s\n", r ? r->body.c_str() : "no answer");
            return 1;
        }
        // The marked count is only printed; the run does not stop on a shortfall.
        const double marked = count("SELECT COUNT(*) FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE STATUS_INTEGRACAO = 'I'");
        // The length is divided by 1,048,576 to give MB: a request of 3,145,728 characters reads
        // as 3.0 MB.
        requestMb = count("SELECT MAX(LENGTH(JSON_ENVIO)) FROM ARVEN_MAT.INTEGRACAO_LOG") / 1048576.0;
        if (round == 0)
            std::printf("updateOrdem_Venda answered: %s; queue rows marked \"I\": %.0f of %d\n", r->body.c_str(), marked,
                        kOrders);
        requeue();
        // With the variable set, the program returns right after the first module call and its
        // requeue, before the floor runs or the work directory is removed.
        if (std::getenv("VELTRANO_BENCH_ONE_CALL")) return 0;  // for memory profilers: our first call only
        // The floor runs after the module in every round, so the two sides alternate and each
        // keeps its best time.
        floor = std::min(floor, floorRun(erp, sim.port(), floorRequest));
        requeue();
    }
    server.host.stop();
    // The database handle is released before its folder is removed.
    db.reset();
    std::filesystem::remove_all(dir);

    std::printf("largest request: %.1f MB (floor's: %.1f MB)\n", requestMb, floorRequest / 1048576.0);
    std::printf("floor (raw SQLite + pugixml + one POST per company + marks), best of %d: %.2f s, %.0f orders/s\n",
                kRounds, floor, kOrders / floor);
    std::printf("updateOrdem_Venda through REST, best of %d:                            %.2f s, %.0f orders/s\n",
                kRounds, ours, kOrders / ours);
    // Below 1 means the module was faster. For example, 3.0 s for the module against 1.5 s for the
    // floor prints 2.00.
    std::printf("ratio: %.2f (target <= 2.00)\n", ours / floor);
    // The growth from the first call is divided by the largest logged request of the last round.
    std::printf("peak memory growth during the first call: %.1f MB = %.2fx the largest request (target <= 2x)\n",
                peakMb, peakMb / requestMb);
    std::printf("  floor's SOAP calls: one POST per company\n");
    printCostPerDocument(kOrders);
    return 0;
}
