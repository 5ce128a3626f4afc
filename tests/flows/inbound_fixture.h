// What the tests of an inbound flow share: entries of the flow's event in veltrano-sim's export
// queue, the documents it reads served under its read operation, the flow run by its method,
// and its own log rows and change pointer read back from the ERP.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "flow_fixture.h"
#include "flows/method_table.h"

namespace vel::test {

// What tells one inbound flow from another.
struct InboundFlow {
    const char* method;     // the module method that runs it, e.g. "updateDespesas"
    int event;              // the export-queue event of its entries
    const char* operation;  // the operation that reads its documents
    int resource;           // ID_INTEGRACAO_RECURSO of its log rows
    const char* resourceName;  // the resource its change pointer is kept under
};

class InboundFlowTest : public FlowTest {
protected:
    // `chain`: the statements reading the tables the flow books into, one text per table.
    explicit InboundFlowTest(InboundFlow flow, std::vector<const char*> chain = {})
        : flow_(flow), chain_(std::move(chain)) {}

    // The columns log() shows: identifier|key|situation|message|information.
    static constexpr const char* kLogColumns = "IDENTIFICADOR, NVL(CHAVE, -1), SITUACAO, MENSAGEM_RETORNO, INFORMACOES";

    // A waiting entry of the flow's event naming document number `pk`, or the document's keys.
    json entry(long id, double pk) const { return queueEntry(id, flow_.event, pk); }
    json entry(long id, const json& keys) const { return queueEntry(id, flow_.event, keys); }

    // The simulator's scenario: `documents` are served by the flow's read operation.
    json scenario(json queue, json documents, json answers = json::object()) const {
        return simScenario(std::move(queue), {{flow_.operation, std::move(documents)}}, std::move(answers));
    }

    // Runs the flow: the waiting entries, or with a failure row's id the entry it names.
    std::string run(const std::string& failureRow = "") { return flows::callMethod(*module_, flow_.method, {failureRow}); }

    // The flow's own log rows, as kLogColumns, or as the given columns.
    Rows log() { return logOf(kLogColumns); }
    Rows logOf(const std::string& columns) { return FlowTest::logOf(flow_.resource, columns); }
    // The id of the flow's latest log row.
    std::string lastLogId() {
        return q("SELECT MAX(ID_INTEGRACAO_LOG) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = " +
                 std::to_string(flow_.resource))
            .at(0);
    }

    // The day of the flow's change pointer, "nenhum" when it has none.
    std::string pointer() { return FlowTest::pointer(flow_.resourceName); }

    // How many document reads the simulator received.
    int reads() { return readsOf(flow_.operation); }

    // An entry whose document read answers nothing fails with log row `row`; reprocessing that
    // row reads the document again and fails the same way. Each row keeps the XML of its own
    // document read, not that of the queue read before it.
    void expectEmptyAnswerReadAgain(const json& waiting, const std::string& row) {
        start(scenario({waiting}, json::array()));
        EXPECT_EQ(run(), flows::kTextoFalha);
        const Rows failure = logOf("ID_INTEGRACAO_LOG");
        ASSERT_EQ(failure.size(), 1u);
        EXPECT_EQ(run(failure[0]), flows::kTextoFalha);
        EXPECT_EQ(reads(), 2);
        EXPECT_EQ(log(), (Rows{row, row}));
        EXPECT_EQ(acks().size(), 2u);
        const Rows sent = logOf("JSON_ENVIO");
        ASSERT_EQ(sent.size(), 2u);
        for (const auto& xml : sent) {
            EXPECT_NE(xml.find(flow_.operation), std::string::npos) << xml;
            EXPECT_EQ(xml.find("getZelOifExport"), std::string::npos) << xml;
        }
    }

    // The tables the flow books into, and whether they are all empty.
    std::vector<Rows> chain() { return tables(chain_); }
    bool chainEmpty() { return tablesEmpty(chain_); }

    const InboundFlow flow_;
    const std::vector<const char*> chain_;
};

}  // namespace vel::test
