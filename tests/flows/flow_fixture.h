// What every flow test starts from: the embedded demo ERP, veltrano-sim playing a scenario
// with the ERP's API registry pointed at it, and a TSMVeltrano session on the ERP.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/tsm_veltrano.h"
#include "db/value.h"
#include "flows/method_table.h"
#include "sim_process.h"
#include "test_support.h"

namespace vel::test {

// A waiting entry of the export queue for an event, naming its document by `keys` (pkNumber01,
// pkVc201, ...).
inline nlohmann::json queueEntry(long id, int event, const nlohmann::json& keys) {
    nlohmann::json e = {{"idTransacao", id}, {"idEvento", event}, {"status", 1}, {"tipoTransacao", 1},
                        {"dataTransacao", "2026-12-01T08:00:00"}};
    for (const auto& [k, v] : keys.items()) e[k] = v;
    return e;
}
// A waiting entry of the export queue for an event, naming document number `pk`.
inline nlohmann::json queueEntry(long id, int event, double pk) { return queueEntry(id, event, {{"pkNumber01", pk}}); }

// What veltrano-sim plays: the user it accepts, its export queue, the documents it serves keyed
// by read operation, and its answers keyed by service.
inline nlohmann::json simScenario(nlohmann::json queue = nlohmann::json::array(),
                                  nlohmann::json documents = nlohmann::json::object(),
                                  nlohmann::json answers = nlohmann::json::object()) {
    return {{"auth", {{"user", "veltrano"}, {"password", "veltrano"}}},
            {"queue", std::move(queue)},
            {"documents", std::move(documents)},
            {"answers", std::move(answers)}};
}

// A run that moves its change pointer to its start moves it to one second before that start.
// The run started between the server times `before` and `after` (whole seconds), read just before
// and just after it: the pointer must lie one second before a time between them.
inline void ExpectPointerBeforeRunStart(const std::string& pointer, const std::string& before, const std::string& after) {
    const auto when = db::DateTime::parseIso(pointer);
    const auto from = db::DateTime::parseIso(before), to = db::DateTime::parseIso(after);
    ASSERT_TRUE(when && from && to) << pointer << ", " << before << ", " << after;
    const double second = 1.0 / 86400.0;
    EXPECT_GE(when->serial(), from->serial() - second - 1e-9) << pointer << " vs " << before;
    EXPECT_LE(when->serial(), to->serial() - second + 1e-9) << pointer << " vs " << after;
}

class FlowTest : public ::testing::Test {
protected:
    using json = nlohmann::json;
    using Rows = std::vector<std::string>;

    // Starts a simulator with the scenario and a new module on the ERP.
    void start(const std::string& scenarioJson, core::ModuleSettings settings = {}) {
        module_.reset();  // closes its connections to the previous simulator first
        sim_ = std::make_unique<SimProcess>(scenarioJson);
        erp_.db().exec("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = :URL WHERE NOME = 'VELTRANO'",
                       {{"URL", db::Value::text(sim_->baseUrl())}});
        module_ = newModule(std::move(settings));
    }
    void start(const json& scenario, core::ModuleSettings settings = {}) { start(scenario.dump(), std::move(settings)); }

    // Another session on the same ERP.
    std::unique_ptr<core::TSMVeltrano> newModule(core::ModuleSettings settings = {}) {
        return std::make_unique<core::TSMVeltrano>(core::SessionValues{"sqlite:" + erp_.folder(), "arven", ""},
                                                   std::move(settings));
    }

    Rows q(const std::string& sql) { return rows(erp_.db(), sql); }

    // The rows of each statement, one entry per statement (the tables a flow books into).
    std::vector<Rows> tables(const std::vector<const char*>& sqls) {
        std::vector<Rows> out;
        for (const char* sql : sqls) out.push_back(q(sql));
        return out;
    }
    bool tablesEmpty(const std::vector<const char*>& sqls) {
        for (const auto& t : tables(sqls))
            if (!t.empty()) return false;
        return true;
    }
    // The given columns of the log rows of a resource, in the order they were written.
    Rows logOf(int resource, const std::string& columns) {
        return q("SELECT " + columns + " FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = " +
                 std::to_string(resource) + " ORDER BY ID_INTEGRACAO_LOG");
    }
    // The change pointer of a resource as `format` shows it, "nenhum" when it has none.
    std::string pointer(const std::string& resource, const std::string& format = "YYYY-MM-DD") {
        return q("SELECT NVL(TO_CHAR(ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', '" + resource + "'), '" +
                 format + "'), 'nenhum') FROM DUAL")
            .at(0);
    }
    // The XML of every request of `operation` the simulator received, in order.
    std::vector<std::string> recordedXml(const std::string& operation) {
        std::vector<std::string> out;
        for (auto& r : sim_->requests())
            if (r.operation == operation) out.push_back(r.xml);
        return out;
    }
    // How many requests of `operation` the simulator received.
    int readsOf(const std::string& operation) {
        int n = 0;
        for (const auto& r : sim_->requestList()) n += r.value("operation", "") == operation;
        return n;
    }

    // The simulator's export queue, and the acknowledgements it received in order.
    json queueState() { return json::parse(sim_->get("/_sim/queue")); }
    json acks() {
        json out = json::array();
        const json state = queueState();
        for (const auto& a : state["acknowledgements"]) out.push_back(a["acknowledgement"]);
        return out;
    }

    ErpFixture erp_{true};
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<core::TSMVeltrano> module_;
};

}  // namespace vel::test
