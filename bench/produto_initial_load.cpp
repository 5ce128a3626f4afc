// Benchmark: updateProduto initial load of 100,000 products (two descriptions each) for one
// company, called through REST on a running server, against the floor measured in the same
// run: the same rows read with raw SQLite, the same request bytes written with pugixml, and
// one raw libcurl POST of them to the same simulator. Prints the ratio (target: at most 2)
// and the flow's peak memory against the request's size (target: at most 3x).
//
// Peak memory is the growth of the process's resident high-water mark (ru_maxrss) during the
// REST call, which runs first, in this process; the request's size is the body the simulator
// recorded.
#include <cstdio>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "db/sqlite_backend.h"
#include "http_client.h"

namespace {

constexpr int kProducts = 100000;
using namespace bench;

void fillErp(const std::string& folder) {
    vel::db::createEmbeddedErp(folder, true, true);
    auto db = vel::db::openSqliteDatabase(folder, "bench");
    db->begin();
    db->exec("DELETE FROM ARVEN_FIS.EMPRESA WHERE CODIGO_EMPRESA <> 1");
    db->exec("DELETE FROM ARVEN_VEN.PRODUTO");
    db->exec("DELETE FROM ARVEN_VEN.PRODUTO_PCP");
    auto p = db->prepare(
        "INSERT INTO ARVEN_VEN.PRODUTO (SEQUENCIAL_PRODUTO, CODIGO_PRODUTO, DESCRICAO, CODIGO_UNIDADE_MEDIDA, PESO_BRUTO, "
        "PESO_LIQUIDO, ID_CLASSIFICACAO_FISCAL, ID_TIPO_CONSERVACAO, SEQUENCIAL_LINHA, DATA_CRIACAO, DATA_ALTERACAO) "
        "VALUES (:S, :C, :D, 'KG', :PB, :PL, 1, 1, 1, :DC, :DA)");
    auto d = db->prepare(
        "INSERT INTO ARVEN_VEN.PRODUTO_PCP (SEQUENCIAL_PRODUTO, ID_IDIOMA, DESCRICAO, DESCRICAO_MINISTERIO) VALUES (:S, :I, :D, :M)");
    for (int i = 1; i <= kProducts; ++i) {
        p->bind("S", vel::db::Value::number(i));
        p->bind("C", vel::db::Value::number(100000 + i));
        p->bind("D", vel::db::Value::text("Carne bovina congelada – corte " + std::to_string(i)));
        p->bind("PB", vel::db::Value::number(20 + (i % 100) / 10.0));
        p->bind("PL", vel::db::Value::number(19 + (i % 100) / 10.0));
        p->bind("DC", vel::db::Value::date({2026, 10, 1, 8, 0, 0}));
        p->bind("DA", vel::db::Value::date({2026, 11, 2, 8, 0, 0}));
        p->execute();
        for (int lang = 1; lang <= 2; ++lang) {
            d->bind("S", vel::db::Value::number(i));
            d->bind("I", vel::db::Value::number(lang));
            d->bind("D", vel::db::Value::text(lang == 1 ? "Corte bovino congelado" : "Frozen beef cut"));
            d->bind("M", vel::db::Value::text(lang == 1 ? "Carne bovina desossada congelada" : "Frozen boneless beef"));
            d->execute();
        }
    }
    db->commit();
}

// The floor: read the same rows with raw SQLite, write the same request with pugixml, POST it.
double floorRun(const std::string& folder, int simPort, size_t& requestBytes) {
    auto t0 = Clock::now();
    sqlite3* db = openRawErp(folder, {"ARVEN_VEN", "ARVEN_FIS", "ARVEN_PCP"});
    sqlite3_stmt* prod = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT P.CODIGO_PRODUTO, P.CODIGO_UNIDADE_MEDIDA, CF.CODIGO_NCM, P.PESO_BRUTO, P.PESO_LIQUIDO, "
                       "P.DESCRICAO, P.DATA_CRIACAO, T.DESCRICAO, P.SEQUENCIAL_PRODUTO FROM ARVEN_VEN.PRODUTO P, "
                       "ARVEN_VEN.LINHA L, ARVEN_VEN.TIPO_CONSERVACAO T, ARVEN_FIS.CLASSIFICACAO_FISCAL CF "
                       "WHERE P.ID_CLASSIFICACAO_FISCAL = CF.ID_CLASSIFICACAO_FISCAL AND L.SEQUENCIAL_LINHA = P.SEQUENCIAL_LINHA "
                       "AND T.ID_TIPO_CONSERVACAO = P.ID_TIPO_CONSERVACAO AND L.PRODUTO_EXPORTACAO = 1",
                       -1, &prod, nullptr);
    sqlite3_stmt* desc = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT I.CODIGO_INTEGRACAO_KOVA, PCP.DESCRICAO, PCP.DESCRICAO_MINISTERIO FROM ARVEN_VEN.PRODUTO_PCP PCP, "
                       "ARVEN_PCP.IDIOMA I WHERE PCP.ID_IDIOMA = I.ID_IDIOMA AND PCP.SEQUENCIAL_PRODUTO = ?",
                       -1, &desc, nullptr);
    const char* ns = "urn:veltrano:PrcProdutoWSImpl";
    pugi::xml_document doc;
    auto env = doc.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
    env.append_attribute("xmlns:v") = ns;
    auto op = env.append_child("soap:Body").append_child("v:processaInterfaceAsync");
    while (sqlite3_step(prod) == SQLITE_ROW) {
        auto p = op.append_child("v:pPrcProduto");
        const std::string part = columnText(prod, 0);
        p.append_child("v:PPartNumber").text() = part.c_str();
        sqlite3_bind_int64(desc, 1, sqlite3_column_int64(prod, 8));
        while (sqlite3_step(desc) == SQLITE_ROW) {
            auto d = p.append_child("v:PPrcDescricaoProduto");
            d.append_child("v:PCodOrganizacao").text() = "ARVEN-MATRIZ";
            d.append_child("v:PDescricaoDetalhada").text() = columnText(desc, 2).c_str();
            d.append_child("v:PCodIdioma").text() = columnText(desc, 0).c_str();
            d.append_child("v:PDescricaoResumida").text() = columnText(desc, 1).c_str();
            d.append_child("v:PDescricaoVenda").text() = columnText(desc, 1).c_str();
            d.append_child("v:PPartNumber").text() = part.c_str();
        }
        sqlite3_reset(desc);
        const std::string unit = columnText(prod, 1), ncm = columnText(prod, 2), desc0 = columnText(prod, 5);
        for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
                 {"v:PProcedencia", "N"}, {"v:PUnidadeEstoque", unit}, {"v:PPesoBruto", columnText(prod, 3)},
                 {"v:PDescricaoResumida", desc0}, {"v:PCodUnidadeQtde", unit}, {"v:PNcm", ncm}, {"v:PTipoProduto", "P"},
                 {"v:PUnidadePeso", unit}, {"v:PDataInicio", "20261001"}, {"v:PDescricaoDetalhada", desc0},
                 {"v:PPesoLiquido", columnText(prod, 4)}, {"v:PCodOrganizacao", "ARVEN-MATRIZ"}, {"v:PCodUnidadeVenda", unit},
                 {"v:pSLocField1", columnText(prod, 7)}})
            p.append_child(name).text() = value.c_str();
    }
    sqlite3_finalize(prod);
    sqlite3_finalize(desc);
    sqlite3_close(db);
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw);
    const std::string body = os.str();
    requestBytes = body.size();

    SoapCurl curl;
    curl.setUrl("http://127.0.0.1:" + std::to_string(simPort) + "/PrcProdutoWSImpl");
    curl.post(body);
    curl.close();
    return seconds(t0);
}

}  // namespace

int main() {
    gProgram = "produto_initial_load";
    const auto dir = tempWorkDir("produto");
    const std::string erp = (dir / "erp").string();
    std::printf("preparing %d products with two descriptions each...\n", kProducts);
    fillErp(erp);
    Simulator sim(acceptingScenario(dir.string()));
    pointRegistryAt(*vel::db::openSqliteDatabase(erp, "bench"), sim.url());
    const std::string config = restConfig(dir, erp);

    // Our flow, through REST.
    RestServer server(config, dir.string());
    auto& c = server.client;
    const long rssBefore = maxRssKb();
    const auto cost0 = restRunCost("updateProduto");
    auto t0 = Clock::now();
    auto r = c.Get("/datasnap/rest/TSMVeltrano/updateProduto/S/0");
    const double ours = seconds(t0);
    const auto cost1 = restRunCost("updateProduto");
    gModuleCost = {cost1.statements - cost0.statements, cost1.soapCalls - cost0.soapCalls};
    const long rssPeak = maxRssKb();
    server.host.stop();
    if (!r || r->status != 200) {
        std::fprintf(stderr, "updateProduto failed: %s\n", r ? r->body.c_str() : "no answer");
        return 1;
    }
    std::printf("updateProduto answered: %s\n", r->body.c_str());

    size_t requestBytes = 0;
    const double floor = floorRun(erp, sim.port(), requestBytes);
    std::filesystem::remove_all(dir);

    const double peakMb = (rssPeak - rssBefore) / 1024.0, requestMb = requestBytes / 1048576.0;
    std::printf("request size: %.1f MB\n", requestMb);
    std::printf("floor (raw SQLite + pugixml + one POST): %.2f s\n", floor);
    std::printf("updateProduto through REST:              %.2f s\n", ours);
    std::printf("ratio: %.2f (target <= 2.00)\n", ours / floor);
    std::printf("peak memory growth during the call: %.1f MB = %.2fx the request (target <= 3x)\n", peakMb, peakMb / requestMb);
    std::printf("  floor's SOAP calls: one POST\n");
    printCostPerDocument(kProducts);
    return 0;
}
