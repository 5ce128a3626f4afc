#include "host/operator_pages.h"

#include <pugixml.hpp>

#include <nlohmann/json.hpp>
#include <ctime>
#include <sstream>

#include "core/tsm_veltrano.h"
#include "db/database.h"
#include "db/value.h"
#include "flows/method_table.h"
#include "host/flows_dashboard.h"
#include "host/pages.h"
#include "host/self_check.h"
#include "ops/last_calls.h"
#include "ops/metrics.h"
#include "ops/server_log.h"

namespace vel::host {

namespace {

using json = nlohmann::json;

void answerJson(HttpResponse& res, int status, const json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', true, json::error_handler_t::replace), "application/json");
}

std::unique_ptr<db::Database> openErp(RestService& rest) {
    const auto cfg = rest.currentConfig();
    if (cfg->database.empty()) throw std::runtime_error("no Database is set in config.ini");
    return core::TSMVeltrano::OpenConnection(sessionValuesFrom(*cfg), moduleSettingsFrom(*cfg));
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Anonymous callers learn only whether the server works and its time; what was checked and
// why it failed (folders, hosts, the driver's texts) only with the REST login.
void serveHealth(RestService& rest, const HttpRequest& req, HttpResponse& res) {
    const bool details = req.has_header("Authorization");
    if (details && !rest.checkLogin(req, res, false)) return;
    json checks = json::object();
    bool ok = true;
    std::unique_ptr<db::Database> erp;
    try {
        erp = openErp(rest);
        auto st = erp->prepare("SELECT 1 FROM DUAL");
        st->execute();
        if (!st->next()) throw std::runtime_error("SELECT 1 FROM DUAL returned no row");
        checks["erp"] = "ok";
    } catch (const std::exception& e) {
        ok = false;
        // The connection's errors name the database, never its password (an ODBC connection
        // string may hold one, so the setting itself is not repeated here).
        checks["erp"] = std::string("failed: ERP database: ") + e.what();
    }
    if (erp) {
        try {
            auto st = erp->prepare("SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_API API, ARVEN_MAT.INTEGRACAO_RECURSO IR "
                                   "WHERE IR.ID_INTEGRACAO_API = API.ID_INTEGRACAO_API");
            st->execute();
            if (!st->next() || st->column(0).asNumber() <= 0)
                throw std::runtime_error("the API registry (ARVEN_MAT.INTEGRACAO_API / INTEGRACAO_RECURSO) has no resource");
            checks["registry"] = "ok";
        } catch (const std::exception& e) {
            ok = false;
            checks["registry"] = std::string("failed: ") + e.what();
        }
    } else {
        checks["registry"] = "not checked: no ERP connection";
    }
    if (!ok) ops::serverLog(ops::LogLevel::Warn, "health", checks.dump());
    if (details) answerJson(res, ok ? 200 : 503, {{"status", ok ? "ok" : "failed"}, {"checks", checks}, {"time", utcNow()}});
    else answerJson(res, ok ? 200 : 503, {{"status", ok ? "ok" : "failed"}, {"time", utcNow()}});
}

// The XML as an indented document; a text that is not XML comes back as it is.
std::string prettyXml(const std::string& text) {
    if (text.empty()) return text;
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration)) return text;
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

std::optional<db::DateTime> dateParam(const HttpRequest& req, const char* name, bool endOfDay) {
    const std::string text = req.get_param_value(name);
    if (text.empty()) return std::nullopt;
    auto d = db::DateTime::parseIso(text.size() == 10 ? text + (endOfDay ? "T23:59:59" : "T00:00:00") : text);
    if (!d) throw std::invalid_argument(std::string("\"") + name + "\" is not a date (YYYY-MM-DD): " + text);
    return d;
}

// The log page's rows: newest first, at most `limit` rows older than `before`. The query walks
// the primary key (or the RESOLVE_INTEGRACAO / TIMESTAMP_LOG indexes) downwards and stops
// after one row more than a page, so a page costs the same on a log of millions of rows.
void serveLogRows(RestService& rest, const HttpRequest& req, HttpResponse& res) {
    int limit = 50;
    if (auto n = db::parseNumber(req.get_param_value("limite"))) limit = std::clamp(static_cast<int>(*n), 1, kMaxLogPage);
    std::string sql =
        "SELECT L.ID_INTEGRACAO_LOG, TO_CHAR(L.TIMESTAMP_LOG, 'YYYY-MM-DD HH24:MI:SS') DATA_LOG, L.IDENTIFICADOR, "
        "L.CHAVE, L.SITUACAO, L.MENSAGEM_RETORNO, L.INFORMACOES, L.RESOLVE_INTEGRACAO, IR.NOME_RECURSO "
        "FROM ARVEN_MAT.INTEGRACAO_LOG L, ARVEN_MAT.INTEGRACAO_RECURSO IR "
        "WHERE IR.ID_INTEGRACAO_RECURSO(+) = L.ID_INTEGRACAO_RECURSO";
    std::vector<std::pair<std::string, db::Value>> binds;
    if (auto before = db::parseNumber(req.get_param_value("antes"))) {
        sql += " AND L.ID_INTEGRACAO_LOG < :ANTES";
        binds.emplace_back("ANTES", db::Value::number(*before));
    }
    if (auto from = dateParam(req, "de", false)) {
        sql += " AND L.TIMESTAMP_LOG >= :DE";
        binds.emplace_back("DE", db::Value::date(*from));
    }
    if (auto to = dateParam(req, "ate", true)) {
        sql += " AND L.TIMESTAMP_LOG <= :ATE";
        binds.emplace_back("ATE", db::Value::date(*to));
    }
    if (const std::string flow = req.get_param_value("fluxo"); !flow.empty()) {
        sql += " AND UPPER(L.IDENTIFICADOR) LIKE UPPER(:FLUXO)";
        binds.emplace_back("FLUXO", db::Value::text("%" + flow + "%"));
    }
    const std::string situation = req.get_param_value("situacao");
    if (situation == "executado") {
        sql += " AND L.SITUACAO = :SITUACAO";
        binds.emplace_back("SITUACAO", db::Value::text(core::kExecutado));
    } else if (situation == "falha") {
        sql += " AND NVL(L.SITUACAO, ' ') <> :SITUACAO";
        binds.emplace_back("SITUACAO", db::Value::text(core::kExecutado));
    }
    // Rows that need attention; a row with neither situation nor message (the queue read's
    // own row) records no problem, whatever its flag says.
    if (req.get_param_value("pendentes") == "1")
        sql += " AND L.RESOLVE_INTEGRACAO = 1 AND (L.SITUACAO IS NOT NULL OR L.MENSAGEM_RETORNO IS NOT NULL)";
    sql += " ORDER BY L.ID_INTEGRACAO_LOG DESC";

    auto erp = openErp(rest);
    auto st = erp->prepare(sql);
    for (const auto& [name, value] : binds) st->bind(name, value);
    st->execute();
    json rows = json::array();
    bool more = false;
    while (st->next()) {
        if (static_cast<int>(rows.size()) == limit) {
            more = true;
            break;
        }
        auto text = [&](int i) { return st->column(i).isNull() ? json(nullptr) : json(st->column(i).asText()); };
        json row = {{"id", st->column(0).asText()},       {"data", text(1)},     {"identificador", text(2)},
                    {"chave", text(3)},                   {"situacao", text(4)}, {"mensagem", text(5)},
                    {"informacoes", text(6)},             {"resolve", text(7)},  {"recurso", text(8)}};
        const bool open = !st->column(7).isNull() && st->column(7).asNumber() != 0;
        const flows::MethodRow* method = st->column(8).isNull() ? nullptr : flows::reprocessMethodFor(st->column(8).asText());
        // A document's failure row can be sent through its flow again by its log id.
        if (open && method && !st->column(4).isNull() && st->column(4).asText() != core::kExecutado)
            row["reprocessar"] = std::string(method->name);
        rows.push_back(std::move(row));
    }
    st->close();
    answerJson(res, 200, {{"linhas", rows}, {"mais", more}});
}

void serveLogXml(RestService& rest, const HttpRequest& req, HttpResponse& res) {
    auto id = db::parseNumber(req.get_param_value("id"));
    if (!id) return answerJson(res, 400, {{"error", "id is not a number"}});
    auto erp = openErp(rest);
    auto st = erp->prepare("SELECT JSON_ENVIO, JSON_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_LOG = :ID");
    st->bind("ID", db::Value::number(*id));
    st->execute();
    if (!st->next()) return answerJson(res, 404, {{"error", "no log row " + req.get_param_value("id")}});
    const std::string request = st->column(0).isNull() ? "" : st->column(0).asText();
    const std::string response = st->column(1).isNull() ? "" : st->column(1).asText();
    st->close();
    answerJson(res, 200, {{"envio", prettyXml(request)}, {"retorno", prettyXml(response)}});
}

void serveFlows(RestService& rest, HttpResponse& res) {
    auto erp = openErp(rest);
    answerJson(res, 200, flowsSummary(*erp, db::DateTime::now(), ops::lastCalls()));
}

void servePendingForReprocess(RestService& rest, const HttpRequest& req, HttpResponse& res) {
    auto erp = openErp(rest);
    answerJson(res, 200, pendingForReprocess(*erp, req.get_param_value("metodo")));
}

void serveSelfCheck(RestService& rest, HttpResponse& res) {
    const auto lines = runSelfCheck(rest.configPath());
    json out = json::array();
    for (const auto& l : lines) out.push_back({{"verificacao", l.what}, {"ok", l.ok}, {"texto", l.text}});
    answerJson(res, 200, {{"ok", allPassed(lines)}, {"linhas", out}});
}

// The paths that need the REST login, with what answers them.
struct LoginRoute {
    std::string_view path;
    void (*serve)(RestService&, const HttpRequest&, HttpResponse&);
};
constexpr LoginRoute kLoginRoutes[] = {
    {"/Integracoes/dados", serveLogRows},
    {"/Integracoes/xml", serveLogXml},
    {"/api/flows", [](RestService& r, const HttpRequest&, HttpResponse& res) { serveFlows(r, res); }},
    {"/api/flows/pendentes", servePendingForReprocess},
    {"/api/check", [](RestService& r, const HttpRequest&, HttpResponse& res) { serveSelfCheck(r, res); }},
};

const LoginRoute* loginRoute(std::string_view path) {
    for (const auto& r : kLoginRoutes)
        if (equalsNoCase(path, r.path)) return &r;
    return nullptr;
}

}  // namespace

bool isOperatorPath(std::string_view path) {
    return equalsNoCase(path, "/health") || equalsNoCase(path, "/metrics") || loginRoute(path) != nullptr;
}

void serveOperatorRequest(RestService& rest, const HttpRequest& req, HttpResponse& res) {
    const std::string_view path = req.path;
    try {
        if (equalsNoCase(path, "/health")) return serveHealth(rest, req, res);
        if (equalsNoCase(path, "/metrics")) {
            if (!allowServerFunctionInvoker(req.remote_addr) && !rest.checkLogin(req, res, true)) return;
            res.status = 200;
            res.set_content(ops::metricsText(static_cast<double>(rest.openSessionCount())),
                            "text/plain; version=0.0.4; charset=utf-8");
            return;
        }
        // The log holds the ERP's data: only with the REST login, answered to the page's
        // script (no browser prompt).
        if (!rest.checkLogin(req, res, false)) return;
        return loginRoute(path)->serve(rest, req, res);
    } catch (const std::invalid_argument& e) {
        answerJson(res, 400, {{"error", e.what()}});
    } catch (const std::exception& e) {
        ops::serverLog(ops::LogLevel::Error, "pages", std::string(path) + ": " + e.what());
        answerJson(res, 500, {{"error", e.what()}});
    }
}

}  // namespace vel::host
