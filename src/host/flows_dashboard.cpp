/*
 * Builds the flows dashboard's JSON from the ARVEN_MAT integration log. Resource names map to one
 * or more registry ids. flowsSummary runs one grouped query for the window's per-hour counts,
 * buckets them by id, and then, for each REST method, adds up the counts, last success and pending
 * rows of every id registered under its resource name. pendingForReprocess collects the failure
 * rows of every such id, orders them newest first across ids, keeps one row per key and stops at
 * kMaxBulkRows.
 */
#include "host/flows_dashboard.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/sql.h"
#include "core/tsm_veltrano.h"
#include "flows/method_table.h"

namespace vel::host {

namespace {

// The registry's resources with their ids.
const core::SqlText kResourceIds{R"sql(SELECT ID_INTEGRACAO_RECURSO, NOME_RECURSO FROM ARVEN_MAT.INTEGRACAO_RECURSO)sql"};
// The per-resource statements walk the log's index on (ID_INTEGRACAO_RECURSO,
// RESOLVE_INTEGRACAO, SITUACAO, TIMESTAMP_LOG): the last success is one probe, the rows that
// need attention a count of index entries; neither reads the log's older history.
const core::SqlText kLastSuccess{R"sql(SELECT MAX(L.TIMESTAMP_LOG) FROM ARVEN_MAT.INTEGRACAO_LOG L
WHERE L.ID_INTEGRACAO_RECURSO = :ID AND L.RESOLVE_INTEGRACAO = 0 AND L.SITUACAO = :EXECUTADO)sql"};
// Rows with a situation (counted from the index alone), then the few without one that carry a
// message.
const core::SqlText kNeedsAttention{R"sql(SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG L
WHERE L.ID_INTEGRACAO_RECURSO = :ID AND L.RESOLVE_INTEGRACAO = 1 AND L.SITUACAO IS NOT NULL)sql"};
// Pending rows are the sum of this count and kNeedsAttention's. SITUACAO IS NULL against IS NOT
// NULL keeps the two sets disjoint, so no row is counted twice.
const core::SqlText kNeedsAttentionNoSituation{R"sql(SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG L
WHERE L.ID_INTEGRACAO_RECURSO = :ID AND L.RESOLVE_INTEGRACAO = 1 AND L.SITUACAO IS NULL
AND L.MENSAGEM_RETORNO IS NOT NULL)sql"};
// The last hours' documents by resource and hour, through the TIMESTAMP_LOG index: the cost
// follows the rows of those hours, not the log's size.
const core::SqlText kPerHour{R"sql(SELECT L.ID_INTEGRACAO_RECURSO, TRUNC(L.TIMESTAMP_LOG, 'HH24') HORA, COUNT(*) DOCUMENTOS,
SUM(CASE WHEN L.SITUACAO = :EXECUTADO THEN 0 ELSE 1 END) FALHAS
FROM ARVEN_MAT.INTEGRACAO_LOG L
WHERE L.TIMESTAMP_LOG >= :DESDE AND L.TIMESTAMP_LOG < :ATE AND L.SITUACAO IS NOT NULL
GROUP BY L.ID_INTEGRACAO_RECURSO, TRUNC(L.TIMESTAMP_LOG, 'HH24'))sql"};
// The failure rows that need attention (the rows the Reprocess button is offered on), newest
// first.
const core::SqlText kPendingRows{R"sql(SELECT L.ID_INTEGRACAO_LOG, L.CHAVE, L.SITUACAO, L.MENSAGEM_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG L
WHERE L.ID_INTEGRACAO_RECURSO = :ID AND L.RESOLVE_INTEGRACAO = 1 AND L.SITUACAO IS NOT NULL
AND L.SITUACAO <> :EXECUTADO ORDER BY L.ID_INTEGRACAO_LOG DESC)sql"};


using json = nlohmann::json;

// Seconds since the epoch of a date-time taken as UTC: only used to step hours and compare.
long long epochOf(const db::DateTime& d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    // timegm reads the fields as UTC, so stepping by 3600 seconds is never shifted by a local
    // clock change.
    return static_cast<long long>(timegm(&tm));
}

// The inverse of epochOf, also in UTC, so fromEpoch(epochOf(d)) gives back d.
db::DateTime fromEpoch(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

json textOrNull(const db::Value& v) { return v.isNull() ? json(nullptr) : json(v.asText()); }

// Registry resource ids by name (a name may be registered under several APIs; the log rows
// carry one of them).
std::map<std::string, std::vector<double>> resourceIds(db::Database& erp) {
    // A name may collect several ids. Rows with a null id or name are skipped.
    std::map<std::string, std::vector<double>> ids;
    auto st = erp.prepare(kResourceIds.text);
    st->execute();
    while (st->next())
        if (!st->column(0).isNull() && !st->column(1).isNull())
            ids[st->column(1).asText()].push_back(st->column(0).asNumber());
    st->close();
    return ids;
}

// The statement is closed after each use so the same prepared statement can be bound again for the
// next id. No row, or a null count, gives 0.
long long count(db::Statement& st, double id) {
    st.bind("ID", db::Value::number(id));
    st.execute();
    const long long n = st.next() ? static_cast<long long>(st.column(0).numberOr().value_or(0)) : 0;
    st.close();
    return n;
}

}  // namespace

json flowsSummary(db::Database& erp, const db::DateTime& now, const std::map<std::string, ops::LastCall>& lastCalls) {
    // Cuts `now` down to its hour. For now = 14:37, lastHour is 14:00 and first is 15:00 of the
    // day before, so the 24 slots run from 15:00 to 14:00.
    const long long lastHour = epochOf({now.year, now.month, now.day, now.hour, 0, 0});
    const long long first = lastHour - (kDashboardHours - 1) * 3600LL;
    json hours = json::array();
    for (int h = 0; h < kDashboardHours; ++h) hours.push_back(fromEpoch(first + h * 3600LL).iso().substr(0, 16));

    const auto ids = resourceIds(erp);
    const db::Value executado = db::Value::text(core::kExecutado);

    // Per resource id: documents and failures per hour.
    struct Hours {
        std::vector<long long> documents = std::vector<long long>(kDashboardHours, 0);
        std::vector<long long> failures = std::vector<long long>(kDashboardHours, 0);
    };
    std::map<double, Hours> perId;
    {
        auto st = erp.prepare(kPerHour.text);
        st->bind("EXECUTADO", executado);
        st->bind("DESDE", db::Value::date(fromEpoch(first)));
        // The bound is exclusive and one hour past lastHour, so rows of the current hour up to
        // `now` are counted.
        st->bind("ATE", db::Value::date(fromEpoch(lastHour + 3600)));
        st->execute();
        while (st->next()) {
            if (st->column(0).isNull() || st->column(1).isNull()) continue;
            const auto hour = db::DateTime::parseIso(st->column(1).asText());
            if (!hour) continue;
            // HORA is cut to the hour, so the difference is a whole number of hours. For example,
            // first + 2 h gives slot 2. Rows outside the window are skipped.
            const long long index = (epochOf(*hour) - first) / 3600;
            if (index < 0 || index >= kDashboardHours) continue;
            // Buckets are keyed by resource id. Each method's totals are added up later over the
            // ids of its resource name.
            Hours& h = perId[st->column(0).asNumber()];
            h.documents[index] += static_cast<long long>(st->column(2).numberOr().value_or(0));
            h.failures[index] += static_cast<long long>(st->column(3).numberOr().value_or(0));
        }
        st->close();
    }

    auto lastSuccess = erp.prepare(kLastSuccess.text);
    auto attention = erp.prepare(kNeedsAttention.text);
    auto attentionNoSituation = erp.prepare(kNeedsAttentionNoSituation.text);
    json flowsOut = json::array();
    for (const auto& m : flows::restMethods()) {
        json flow = {{"metodo", std::string(m.name)},
                     {"recurso", m.resource.empty() ? json(nullptr) : json(std::string(m.resource))},
                     {"reprocessa", !m.resource.empty() && flows::reprocessMethodFor(m.resource) == &m}};
        if (auto call = lastCalls.find(std::string(m.name)); call != lastCalls.end())
            flow["ultima_chamada"] = {{"hora", call->second.time}, {"status", call->second.status},
                                      {"resposta", call->second.text}};
        else
            flow["ultima_chamada"] = nullptr;

        std::vector<long long> documents(kDashboardHours, 0), failures(kDashboardHours, 0);
        long long pending = 0;
        std::optional<std::string> success;
        // A method with no resource, or whose name is not in the registry, keeps zero counts, a
        // null last success and 0 pending.
        const auto found = m.resource.empty() ? ids.end() : ids.find(std::string(m.resource));
        if (found != ids.end()) {
            for (const double id : found->second) {
                lastSuccess->bind("ID", db::Value::number(id));
                lastSuccess->bind("EXECUTADO", executado);
                lastSuccess->execute();
                if (lastSuccess->next() && !lastSuccess->column(0).isNull()) {
                    const std::string t = lastSuccess->column(0).asText();
                    // Across the resource's ids, the greatest timestamp text is kept.
                    if (!success || t > *success) success = t;
                }
                lastSuccess->close();
                pending += count(*attention, id) + count(*attentionNoSituation, id);
                if (auto h = perId.find(id); h != perId.end()) {
                    for (int i = 0; i < kDashboardHours; ++i) {
                        documents[i] += h->second.documents[i];
                        failures[i] += h->second.failures[i];
                    }
                }
            }
        }
        // The 24-hour totals are the sums of the per-hour slots, so they always match the charts.
        long long documents24 = 0, failures24 = 0;
        for (int i = 0; i < kDashboardHours; ++i) {
            documents24 += documents[i];
            failures24 += failures[i];
        }
        flow["ultimo_sucesso"] = success ? json(*success) : json(nullptr);
        flow["pendentes"] = pending;
        flow["documentos_24h"] = documents24;
        flow["falhas_24h"] = failures24;
        flow["documentos"] = documents;
        flow["falhas"] = failures;
        flowsOut.push_back(std::move(flow));
    }
    return {{"agora", now.iso()}, {"horas", hours}, {"fluxos", flowsOut}};
}

json pendingForReprocess(db::Database& erp, std::string_view method) {
    const flows::MethodRow* m = flows::findRestMethod(method);
    // Only the method that reprocessMethodFor returns for its resource is accepted. This is the
    // same test that sets "reprocessa" in flowsSummary.
    if (!m || m->resource.empty() || flows::reprocessMethodFor(m->resource) != m)
        throw std::invalid_argument("method " + std::string(method) + " does not reprocess failures by log id");
    const auto ids = resourceIds(erp);
    const auto found = ids.find(std::string(m->resource));
    struct Row {
        double id;
        json out;
    };
    std::vector<Row> rows;
    bool more = false;
    if (found != ids.end()) {
        // The failure rows that need attention (the rows the Reprocess button is offered on),
        // newest first; a document's older rows are cleared with its newest.
        auto st = erp.prepare(kPendingRows.text);
        // One prepared statement serves every id. It is rebound and closed on each pass.
        for (const double id : found->second) {
            st->bind("ID", db::Value::number(id));
            st->bind("EXECUTADO", db::Value::text(core::kExecutado));
            st->execute();
            while (st->next()) {
                rows.push_back({st->column(0).asNumber(),
                                {{"id", st->column(0).asText()},
                                 {"chave", textOrNull(st->column(1))},
                                 {"situacao", st->column(2).asText()},
                                 {"mensagem", textOrNull(st->column(3))}}});
            }
            st->close();
        }
    }
    // Each id's query is ordered on its own, so the merged rows are sorted again to be newest
    // first across all ids.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id > b.id; });
    json out = json::array();
    std::set<std::string> keys;
    for (const Row& r : rows) {
        // Rows arrive newest first, so each key keeps only its newest row. Rows with a null key
        // are never merged.
        if (!r.out["chave"].is_null() && !keys.insert(r.out["chave"].get<std::string>()).second) continue;
        // The cap is checked only when one more distinct row is waiting, so "mais" means rows were
        // really left out. 1001 distinct rows give 1000 and true; exactly 1000 give false.
        if (static_cast<int>(out.size()) == kMaxBulkRows) {
            more = true;
            break;
        }
        out.push_back(r.out);
    }
    return {{"metodo", std::string(method)}, {"linhas", out}, {"mais", more}};
}

}  // namespace vel::host
