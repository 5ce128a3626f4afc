// The flows dashboard's data over real HTTP (/api/flows and the rows a bulk reprocess takes)
// against an integration log of known rows placed at known hours.
#include <gtest/gtest.h>
#include "http_client.h"

#include <ctime>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "db/sqlite_backend.h"
#include "flows/method_table.h"
#include "free_port.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "test_support.h"

using json = nlohmann::json;
using vel::db::DateTime;
using vel::db::Value;

namespace {

// `hours` whole hours before the start of the current hour, plus `seconds`.
DateTime hourStart(int hoursBack, int seconds = 0) {
    // Drops the minutes and seconds of now by filling only year, month, day and hour, then does
    // the arithmetic in time_t so that day and month borrow correctly. For example, now 02:37:05
    // with hoursBack 5 and seconds 20 gives the previous day at 21:00:20. timegm and gmtime_r both
    // treat the fields as UTC, so the round trip keeps whatever clock DateTime::now() reports.
    const DateTime now = DateTime::now();
    std::tm tm{};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    // The 3600L literal makes the multiplication happen in long rather than int.
    std::time_t t = timegm(&tm) - hoursBack * 3600L + seconds;
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// A null pointer becomes an empty Value, so a row can be stored with a NULL SITUACAO or
// MENSAGEM_RETORNO.
Value text(const char* s) { return s ? Value::text(s) : Value(); }

// Each test gets a fresh embedded ERP and a config holding the REST login op/s3gredo. It also gets
// a second connection to the same SQLite file, used to insert log rows, and a host already
// listening on a free port. The server therefore reads exactly the rows the test writes through
// erp_.
class FlowsDashboard : public ::testing::Test {
protected:
    void SetUp() override {
        vel::db::createEmbeddedErp(dir_.file("erp"), true, false);
        config_ = dir_.file("config.ini");
        // The config file must exist before saveServerValue adds RestUser and RestPasswordHash to
        // it, and the host is built only afterwards so that it reads all of these keys.
        std::ofstream(config_) << "[Server]\nDatabase=sqlite:" << dir_.file("erp") << "\nUser=arven\n";
        vel::host::saveServerValue(config_, "RestUser", "op");
        vel::host::saveServerValue(config_, "RestPasswordHash", vel::host::hashRestPassword("s3gredo"));
        erp_ = vel::db::openDatabase({"sqlite:" + dir_.file("erp"), "arven", ""});
        host_ = std::make_unique<vel::host::ServiceHost>(vel::host::HostSettings{config_, dir_.path(), "", {}, ""});
        port_ = vel::test::freePort();
        host_->start(port_);
    }
    // Stops the host while the database file and temporary directory it uses still exist; members
    // are destroyed only after TearDown.
    void TearDown() override { host_->stop(); }

    // One log row; resource 112 and 12 are both the expense flow's (DESPESAS under the two APIs).
    void row(int id, int resource, const DateTime& at, int resolve, const char* situation, const char* message, int key) {
        // A key of 0 stores a NULL CHAVE, and IDENTIFICADOR is always the same fixed text.
        erp_->exec(
            "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, "
            "TIMESTAMP_LOG, IDENTIFICADOR, CHAVE, SITUACAO, MENSAGEM_RETORNO) VALUES (:ID, :REC, :RES, :TS, 'WSDL - x', "
            ":CHAVE, :SIT, :MSG)",
            {{"ID", Value::number(id)}, {"REC", Value::number(resource)}, {"RES", Value::number(resolve)},
             {"TS", Value::date(at)}, {"CHAVE", key ? Value::number(key) : Value()}, {"SIT", text(situation)},
             {"MSG", text(message)}});
    }

    // Each call opens a new authenticated client. A missing answer yields a null json after
    // recording the failure. Parsing with exceptions off returns a discarded value instead of
    // throwing when the body is not JSON.
    json get(const std::string& path, int expectStatus = 200) {
        vel::test::HttpClient c("127.0.0.1", port_);
        c.set_basic_auth("op", "s3gredo");
        auto r = c.Get(path);
        EXPECT_TRUE(r);
        if (!r) return json();
        EXPECT_EQ(r->status, expectStatus) << r->body;
        return json::parse(r->body, nullptr, false);
    }

    // Finds a flow by its "metodo" with a linear search. When none matches, it records a failure
    // and returns a static empty value so that a reference can still be returned.
    static const json& flow(const json& data, const std::string& method) {
        for (const auto& f : data["fluxos"])
            if (f["metodo"] == method) return f;
        static const json none;
        ADD_FAILURE() << "no flow " << method;
        return none;
    }

    vel::test::TempDir dir_;
    std::string config_;
    std::unique_ptr<vel::db::Database> erp_;
    std::unique_ptr<vel::host::ServiceHost> host_;
    int port_ = 0;
};

TEST_F(FlowsDashboard, CountsPerFlowAndPerHourFromTheLog) {
    const char* ok = "Executado";
    const char* failed = "Falha na Execução";
    const DateTime h0 = hourStart(0), h5 = hourStart(5), h30 = hourStart(30);
    // Expense flow: in the current hour two integrations and two failures needing attention
    // (one under each of its resource ids); five hours ago a failure already resolved; 30 hours
    // ago a success outside the window; a row with only a message needing attention.
    row(1, 112, hourStart(0, 10), 0, ok, "", 3001);
    // Row 1 and this row are the two successes of the current hour; row 2, at 20 seconds past the
    // hour, is the newest success within the window.
    row(2, 112, hourStart(0, 20), 0, ok, "", 3002);
    row(3, 112, hourStart(0, 30), 1, failed, "Conta Contábil não foi informada", 3003);
    row(4, 12, hourStart(0, 40), 1, failed, "Conta Contábil não foi informada", 3004);
    row(5, 112, h5, 0, failed, "resolvido", 3005);
    row(6, 112, h30, 0, ok, "", 3006);
    row(7, 112, h5, 1, nullptr, "Recurso sem endereço", 0);
    // Product flow: one success five hours ago. The queue's own row (no situation) counts nowhere.
    row(8, 101, h5, 0, ok, "", 0);
    row(9, 109, h0, 1, nullptr, nullptr, 0);

    const json data = get("/api/flows");
    // The window is 24 hourly buckets, and every per-hour array is indexed the same way as
    // "horas".
    ASSERT_EQ(data["horas"].size(), 24u);
    // Matches the first 16 characters of iso() against the labels in "horas" and gives -1 when the
    // hour is not among the 24.
    const auto hourIndex = [&](const DateTime& d) {
        const std::string h = d.iso().substr(0, 16);
        for (size_t i = 0; i < data["horas"].size(); ++i)
            if (data["horas"][i] == h) return static_cast<int>(i);
        return -1;
    };
    const int i0 = hourIndex(h0), i5 = hourIndex(h5);
    ASSERT_GE(i0, 0) << data["horas"];
    ASSERT_GE(i5, 0) << data["horas"];
    // Thirty hours back lies outside the 24-hour window, so row 6 lands in no bucket.
    EXPECT_EQ(hourIndex(h30), -1);

    // Every method of the table, in its order.
    ASSERT_EQ(data["fluxos"].size(), vel::flows::restMethods().size());
    // The flows come back in the order of the method table, not grouped by activity.
    for (size_t i = 0; i < vel::flows::restMethods().size(); ++i)
        EXPECT_EQ(data["fluxos"][i]["metodo"], std::string(vel::flows::restMethods()[i].name));

    const json& despesas = flow(data, "updateDespesas");
    // Five documents are rows 1 to 5. Row 7 has no situation, so it is no document, and row 6 is
    // too old.
    EXPECT_EQ(despesas["documentos_24h"], 5);
    // The three failures are rows 3, 4 and 5. Row 5 counts even though it was resolved later.
    EXPECT_EQ(despesas["falhas_24h"], 3);
    // Pending means RESOLVE_INTEGRACAO = 1: rows 3, 4 and the message-only row 7.
    EXPECT_EQ(despesas["pendentes"], 3);
    EXPECT_EQ(despesas["ultimo_sucesso"], hourStart(0, 20).iso());
    EXPECT_EQ(despesas["reprocessa"], true);
    // Per hour, the current bucket holds rows 1 to 4 (4 documents, 2 failed), and the bucket five
    // hours back holds row 5 (1 document, 1 failed). Every other bucket is zero.
    std::vector<long long> documents(24, 0), failures(24, 0);
    documents[i0] = 4;
    failures[i0] = 2;
    documents[i5] = 1;
    failures[i5] = 1;
    EXPECT_EQ(despesas["documentos"], json(documents));
    EXPECT_EQ(despesas["falhas"], json(failures));

    // Row 9, the queue row with no situation and no message, adds nothing to this flow or any
    // other.
    const json& produto = flow(data, "updateProduto");
    EXPECT_EQ(produto["documentos_24h"], 1);
    EXPECT_EQ(produto["falhas_24h"], 0);
    EXPECT_EQ(produto["pendentes"], 0);
    EXPECT_EQ(produto["ultimo_sucesso"], h5.iso());
    EXPECT_EQ(produto["reprocessa"], false);

    // A flow with no rows reports zero counts and a null last success.
    const json& senf = flow(data, "updateSENF");
    EXPECT_EQ(senf["documentos_24h"], 0);
    EXPECT_TRUE(senf["ultimo_sucesso"].is_null());

    // The last answer of a method on this server.
    vel::test::HttpClient c("127.0.0.1", port_);
    c.set_basic_auth("op", "s3gredo");
    // A real method call through this server; the dashboard then reports that call's status and
    // body as its last call.
    auto call = c.Get("/datasnap/rest/TSMVeltrano/updateAtualiza_Invoice/1");
    ASSERT_TRUE(call);
    ASSERT_EQ(call->status, 200);
    const json after = get("/api/flows");
    const json& invoice = flow(after, "updateAtualiza_Invoice");
    ASSERT_TRUE(invoice["ultima_chamada"].is_object()) << invoice;
    EXPECT_EQ(invoice["ultima_chamada"]["status"], 200);
    EXPECT_EQ(invoice["ultima_chamada"]["resposta"], "");
}

// Rows 1 and 2 fail for the same key 3001, so only the newer row 2 is listed. Row 3 is the same
// flow under resource 12. Row 4 is resolved, row 5 has no situation, row 6 succeeded and row 7
// belongs to resource 113, so none of these is taken.
TEST_F(FlowsDashboard, BulkReprocessTakesTheNewestFailureRowOfEachDocument) {
    const char* failed = "Falha na Execução";
    row(1, 112, hourStart(3), 1, failed, "primeira tentativa", 3001);
    row(2, 112, hourStart(2), 1, failed, "segunda tentativa", 3001);
    row(3, 12, hourStart(2), 1, failed, "falha", 3002);
    row(4, 112, hourStart(1), 0, failed, "já resolvida", 3003);
    row(5, 112, hourStart(1), 1, nullptr, "sem situação", 0);
    row(6, 112, hourStart(1), 0, "Executado", "", 3004);
    row(7, 113, hourStart(1), 1, failed, "outro fluxo", 3005);

    const json pending = get("/api/flows/pendentes?metodo=updateDespesas");
    std::vector<std::string> ids;
    for (const auto& r : pending["linhas"]) ids.push_back(r["id"]);
    // Ids come back as JSON strings, listed in the server's order with row 3 before row 2. "mais"
    // false means nothing was left out of the list.
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(pending["mais"], false);

    // A method that does not reprocess by log id, and no login.
    const json refused = get("/api/flows/pendentes?metodo=updateProduto", 400);
    EXPECT_NE(refused["error"].get<std::string>().find("does not reprocess"), std::string::npos);
    vel::test::HttpClient anonymous("127.0.0.1", port_);
    // A client with no Authorization header gets 401 on the dashboard, the pending list and the
    // check endpoint alike.
    for (const char* path : {"/api/flows", "/api/flows/pendentes?metodo=updateDespesas", "/api/check"}) {
        auto r = anonymous.Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401) << path;
    }
}

}  // namespace
