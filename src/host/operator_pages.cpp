/*
 * Answers the operator's JSON and text endpoints: health, integration log rows and their XML, the
 * flows dashboard, pending reprocess rows, the self-check and metrics. Each handler opens its own
 * ERP connection through openErp from the config current at the time of the call, runs fixed SQL
 * texts with named binds, and answers through answerJson. serveLogRows builds its statement by
 * appending condition fragments to kLogRows as the request's filters ask, with the ordering clause
 * always last. serveHealth and serveMetrics check the login themselves when they need it.
 */
#include "host/operator_pages.h"

#include <pugixml.hpp>

#include <nlohmann/json.hpp>
#include <ctime>
#include <sstream>

#include "core/sql.h"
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

// The ERP answers at all; its API registry has resources.
const core::SqlText kErpAnswers{R"sql(SELECT 1 FROM DUAL)sql"};
// Counts resources joined to their API; serveHealth treats no row or a count of zero as a failed
// registry.
const core::SqlText kRegistryResources{R"sql(SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_API API, ARVEN_MAT.INTEGRACAO_RECURSO IR
WHERE IR.ID_INTEGRACAO_API = API.ID_INTEGRACAO_API)sql"};
// The log page's rows: the statement, then the conditions a request's filters add, in order.
const core::SqlText kLogRows{R"sql(SELECT L.ID_INTEGRACAO_LOG, TO_CHAR(L.TIMESTAMP_LOG, 'YYYY-MM-DD HH24:MI:SS') DATA_LOG, L.IDENTIFICADOR,
L.CHAVE, L.SITUACAO, L.MENSAGEM_RETORNO, L.INFORMACOES, L.RESOLVE_INTEGRACAO, IR.NOME_RECURSO
FROM ARVEN_MAT.INTEGRACAO_LOG L, ARVEN_MAT.INTEGRACAO_RECURSO IR
WHERE IR.ID_INTEGRACAO_RECURSO(+) = L.ID_INTEGRACAO_RECURSO)sql"};
// Each fragment starts with a space and AND, so it can be appended straight after the WHERE of
// kLogRows in any combination; kLogRowsOrder must be appended after all of them.
const core::SqlText kLogRowsBefore{R"sql( AND L.ID_INTEGRACAO_LOG < :ANTES)sql"};
const core::SqlText kLogRowsFrom{R"sql( AND L.TIMESTAMP_LOG >= :DE)sql"};
const core::SqlText kLogRowsTo{R"sql( AND L.TIMESTAMP_LOG <= :ATE)sql"};
const core::SqlText kLogRowsFlow{R"sql( AND UPPER(L.IDENTIFICADOR) LIKE UPPER(:FLUXO))sql"};
const core::SqlText kLogRowsDone{R"sql( AND L.SITUACAO = :SITUACAO)sql"};
// kLogRowsDone and kLogRowsFailed both bind :SITUACAO to the executed value; NVL turns a NULL
// situation into a blank so such a row counts as failed instead of dropping out of the <>
// comparison.
const core::SqlText kLogRowsFailed{R"sql( AND NVL(L.SITUACAO, ' ') <> :SITUACAO)sql"};
// Rows that need attention; a row with neither situation nor message (the queue read's own
// row) records no problem, whatever its flag says.
const core::SqlText kLogRowsPending{
    R"sql( AND L.RESOLVE_INTEGRACAO = 1 AND (L.SITUACAO IS NOT NULL OR L.MENSAGEM_RETORNO IS NOT NULL))sql"};
const core::SqlText kLogRowsOrder{R"sql( ORDER BY L.ID_INTEGRACAO_LOG DESC)sql"};
const core::SqlText kLogXml{R"sql(SELECT JSON_ENVIO, JSON_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_LOG = :ID)sql"};

void answerJson(http::HttpResponse& res, int status, const json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', true, json::error_handler_t::replace), "application/json");
}

// The config is read on every call, so a changed config.ini applies to the next request. The throw
// on an empty Database is caught by serveHealth; the other handlers let it propagate out of them.
std::unique_ptr<db::Database> openErp(RestService& rest) {
    const auto cfg = rest.currentConfig();
    if (cfg->database.empty()) throw std::runtime_error("no Database is set in config.ini");
    return core::TSMVeltrano::OpenConnection(sessionValuesFrom(*cfg), moduleSettingsFrom(*cfg));
}

// gmtime_r fills a local tm, so concurrent handlers on the worker pool do not share gmtime's
// static buffer; the result has the form YYYY-MM-DDTHH:MM:SSZ.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

// Anonymous callers learn only whether the server works and its time; what was checked and
// why it failed (folders, hosts, the driver's texts) only with the REST login.
void serveHealth(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res) {
    // Any Authorization header, even a malformed one, asks for details; a failed login then ends
    // here with checkLogin's refusal (a 401 without challenge) instead of the anonymous answer.
    const bool details = req.has_header("Authorization");
    if (details && !rest.checkLogin(req, res, false)) return;
    json checks = json::object();
    bool ok = true;
    std::unique_ptr<db::Database> erp;
    try {
        erp = openErp(rest);
        auto st = erp->prepare(kErpAnswers.text);
        st->execute();
        if (!st->next()) throw std::runtime_error("SELECT 1 FROM DUAL returned no row");
        checks["erp"] = "ok";
    } catch (const std::exception& e) {
        ok = false;
        // The connection's errors name the database, never its password (an ODBC connection
        // string may hold one, so the setting itself is not repeated here).
        checks["erp"] = std::string("failed: ERP database: ") + e.what();
    }
    // The registry is queried only over an open connection; without one it is reported as not
    // checked, and ok is already false from the ERP check.
    if (erp) {
        try {
            auto st = erp->prepare(kRegistryResources.text);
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
    // The full checks go to the server log on failure, so an anonymous caller's bare "failed" can
    // be matched with its reason there.
    if (!ok) ops::serverLog(ops::LogLevel::Warn, "health", checks.dump());
    if (details) answerJson(res, ok ? 200 : 503, {{"status", ok ? "ok" : "failed"}, {"checks", checks}, {"time", utcNow()}});
    else answerJson(res, ok ? 200 : 503, {{"status", ok ? "ok" : "failed"}, {"time", utcNow()}});
}

namespace {

// The XML as an indented document; a text that is not XML comes back as it is.
std::string prettyXml(const std::string& text) {
    if (text.empty()) return text;
    pugi::xml_document doc;
    // A text that does not parse is returned unchanged. parse_declaration keeps an existing XML
    // declaration as a node, so it is written back, while format_no_declaration stops save from
    // adding one where none was.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration)) return text;
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// An absent or empty parameter means no filter. A 10-character value is taken as a bare date and
// gets the start of the day for "de" or the end for "ate", so both bounds include the whole named
// day; a value parseIso rejects throws invalid_argument.
std::optional<db::DateTime> dateParam(const http::HttpRequest& req, const char* name, bool endOfDay) {
    const std::string text = req.get_param_value(name);
    if (text.empty()) return std::nullopt;
    auto d = db::DateTime::parseIso(text.size() == 10 ? text + (endOfDay ? "T23:59:59" : "T00:00:00") : text);
    if (!d) throw std::invalid_argument(std::string("\"") + name + "\" is not a date (YYYY-MM-DD): " + text);
    return d;
}

}  // namespace

// The log page's rows: newest first, at most `limit` rows older than `before`. The query walks
// the primary key (or the RESOLVE_INTEGRACAO / TIMESTAMP_LOG indexes) downwards and stops
// after one row more than a page, so a page costs the same on a log of millions of rows.
void serveLogRows(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res) {
    int limit = 50;
    // The page size defaults to 50 and is clamped to 1..kMaxLogPage: limite=0 gives 1, limite=500
    // gives 200, and a non-number keeps 50.
    if (auto n = db::parseNumber(req.get_param_value("limite"))) limit = std::clamp(static_cast<int>(*n), 1, kMaxLogPage);
    std::string sql = kLogRows.text;
    std::vector<std::pair<std::string, db::Value>> binds;
    // antes is the page cursor, the lowest id the caller already has; only rows with smaller ids
    // form the next page.
    if (auto before = db::parseNumber(req.get_param_value("antes"))) {
        sql += kLogRowsBefore.text;
        binds.emplace_back("ANTES", db::Value::number(*before));
    }
    if (auto from = dateParam(req, "de", false)) {
        sql += kLogRowsFrom.text;
        binds.emplace_back("DE", db::Value::date(*from));
    }
    if (auto to = dateParam(req, "ate", true)) {
        sql += kLogRowsTo.text;
        binds.emplace_back("ATE", db::Value::date(*to));
    }
    if (const std::string flow = req.get_param_value("fluxo"); !flow.empty()) {
        sql += kLogRowsFlow.text;
        binds.emplace_back("FLUXO", db::Value::text("%" + flow + "%"));
    }
    const std::string situation = req.get_param_value("situacao");
    if (situation == "executado") {
        sql += kLogRowsDone.text;
        binds.emplace_back("SITUACAO", db::Value::text(core::kExecutado));
    } else if (situation == "falha") {
        sql += kLogRowsFailed.text;
        binds.emplace_back("SITUACAO", db::Value::text(core::kExecutado));
    }
    if (req.get_param_value("pendentes") == "1") sql += kLogRowsPending.text;
    sql += kLogRowsOrder.text;

    auto erp = openErp(rest);
    auto st = erp->prepare(sql);
    for (const auto& [name, value] : binds) st->bind(name, value);
    st->execute();
    json rows = json::array();
    bool more = false;
    // At most limit+1 rows are read. The extra row only sets "mais" and is not returned, so with
    // limit 50 and 51 matching rows the answer has 50 rows and mais true.
    while (st->next()) {
        if (static_cast<int>(rows.size()) == limit) {
            more = true;
            break;
        }
        auto text = [&](int i) { return st->column(i).isNull() ? json(nullptr) : json(st->column(i).asText()); };
        json row = {{"id", st->column(0).asText()},       {"data", text(1)},     {"identificador", text(2)},
                    {"chave", text(3)},                   {"situacao", text(4)}, {"mensagem", text(5)},
                    {"informacoes", text(6)},             {"resolve", text(7)},  {"recurso", text(8)}};
        // A row gets "reprocessar" only when RESOLVE_INTEGRACAO is non-NULL and nonzero, its
        // resource has a reprocess method, and its situation is non-NULL and differs from the
        // executed value.
        const bool open = !st->column(7).isNull() && st->column(7).asNumber() != 0;
        const flows::MethodRow* method = st->column(8).isNull() ? nullptr : flows::reprocessMethodFor(st->column(8).asText());
        // A document's failure row can be sent through its flow again by its log id.
        if (open && method && !st->column(4).isNull() && st->column(4).asText() != core::kExecutado)
            row["reprocessar"] = std::string(method->name);
        rows.push_back(std::move(row));
    }
    // Closing here leaves any rows beyond the page unread.
    st->close();
    answerJson(res, 200, {{"linhas", rows}, {"mais", more}});
}

void serveLogXml(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res) {
    auto id = db::parseNumber(req.get_param_value("id"));
    // A non-number id answers 400 and an unknown id 404; NULL XML columns become empty strings,
    // which prettyXml returns as they are.
    if (!id) return answerJson(res, 400, {{"error", "id is not a number"}});
    auto erp = openErp(rest);
    auto st = erp->prepare(kLogXml.text);
    st->bind("ID", db::Value::number(*id));
    st->execute();
    if (!st->next()) return answerJson(res, 404, {{"error", "no log row " + req.get_param_value("id")}});
    const std::string request = st->column(0).isNull() ? "" : st->column(0).asText();
    const std::string response = st->column(1).isNull() ? "" : st->column(1).asText();
    st->close();
    answerJson(res, 200, {{"envio", prettyXml(request)}, {"retorno", prettyXml(response)}});
}

void serveFlows(RestService& rest, const http::HttpRequest&, http::HttpResponse& res) {
    auto erp = openErp(rest);
    answerJson(res, 200, flowsSummary(*erp, db::DateTime::now(), ops::lastCalls()));
}

void servePendingForReprocess(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res) {
    auto erp = openErp(rest);
    answerJson(res, 200, pendingForReprocess(*erp, req.get_param_value("metodo")));
}

void serveSelfCheck(RestService& rest, const http::HttpRequest&, http::HttpResponse& res) {
    // The self-check reads the config file itself. The answer is 200 even when checks fail; the
    // outcome is carried only by "ok" in the body.
    const auto lines = runSelfCheck(rest.configPath());
    json out = json::array();
    for (const auto& l : lines) out.push_back({{"verificacao", l.what}, {"ok", l.ok}, {"texto", l.text}});
    answerJson(res, 200, {{"ok", allPassed(lines)}, {"linhas", out}});
}

void serveMetrics(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res) {
    // Loopback callers, as allowServerFunctionInvoker defines them, read metrics without a login;
    // others must pass checkLogin with a challenge, so its 401 carries WWW-Authenticate. The open
    // session count is handed to metricsText as a number.
    if (!allowServerFunctionInvoker(req.remote_addr) && !rest.checkLogin(req, res, true)) return;
    res.status = 200;
    res.set_content(ops::metricsText(static_cast<double>(rest.openSessionCount())), "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace vel::host
