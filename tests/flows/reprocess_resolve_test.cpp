// Reprocessing a failed queue entry by the log id of its failure row: once the document is
// integrated, that failure row no longer needs attention (RESOLVE_INTEGRACAO 0); a reprocess
// that fails again leaves it, and the failure rows of other entries, as they were.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "flow_fixture.h"
#include "flows/method_table.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;

namespace {

json line(int seq, const char* account, const char* value) {
    return {{"seqAdiantamento", seq}, {"valorPrevisto", value}, {"atribFlexVcString2", "4501"},
            {"atribFlexVcString1", account}};
}

// Expense document `doc` on the demo invoice INV-2026-0077; account 31107 is not in the demo ERP.
json request(long idSp, long doc, const char* account) {
    return {{"idSp", idSp}, {"numAdiantamento", doc}, {"codArea", "3"}, {"numDocumento", "INV-2026-0077"},
            {"dtEmissao", "2026-12-01T10:30:00"}, {"dataVencimento", "2026-12-20T15:00:00"},
            {"esAdiantDespesasDetalhesCollection", json::array({line(1, account, "10")})}};
}

class ReprocessResolve : public vel::test::FlowTest {
protected:
    // id of the flow's failure row for queue transaction `chave`.
    std::string failureRow(int chave) {
        return q("SELECT ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 112 AND CHAVE = " +
                 std::to_string(chave) + " AND SITUACAO = 'Falha na Execução' ORDER BY 1")
            .at(0);
    }
    // Read on a connection of its own: the fixture's long-lived connection can be left on an
    // older snapshot of the log.
    Rows needsAttention() {
        return vel::test::rows(*erp_.connect(), "SELECT CHAVE, SITUACAO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 112 "
                 "AND RESOLVE_INTEGRACAO = 1 ORDER BY ID_INTEGRACAO_LOG");
    }
};

TEST_F(ReprocessResolve, OnlyTheRowOfAReprocessThatIntegratesStopsNeedingAttention) {
    // Two documents fail for the same missing account; each is then reprocessed by its row.
    start(vel::test::simScenario({vel::test::queueEntry(2001, 6065, 3001), vel::test::queueEntry(2002, 6065, 3002)},
                                 {{"getDespesas", {request(9001, 3001, "31107"), request(9002, 3002, "31107")}}}));
    ASSERT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoFalha);
    const std::string row1 = failureRow(2001), row2 = failureRow(2002);
    ASSERT_EQ(needsAttention(), (Rows{"2001|Falha na Execução", "2002|Falha na Execução"}));

    struct Case {
        const char* what;
        bool fixErp;  // set the missing account up first
        const std::string& row;
        const char* answer;
        Rows stillOpen;
    };
    const Case cases[] = {
        {"still broken: a new failure row, the old one stays open", false, row1, kTextoFalha.data(),
         {"2001|Falha na Execução", "2002|Falha na Execução", "2001|Falha na Execução"}},
        // Both failure rows of document 2001 are solved, the other document's row is not.
        {"fixed: the document's rows are solved", true, row1, kTextoSucesso.data(), {"2002|Falha na Execução"}},
        {"the second document reprocessed by its own row", false, row2, kTextoSucesso.data(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fixErp)
            erp_.db().exec(
                "INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, "
                "POSSUI_CENTRO_CUSTO) VALUES (5107, 1, 31107, 0)");
        EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {c.row}), c.answer);
        EXPECT_EQ(needsAttention(), c.stillOpen);
    }
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = 112 AND "
                "SITUACAO = 'Executado' AND RESOLVE_INTEGRACAO = 0").at(0), "2");
}

}  // namespace
