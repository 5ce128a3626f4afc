// The export queue as the dispatcher uses it: a normal read returns the waiting entries of an
// event, a reprocessing read the one failed transaction; acknowledgements change the entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim_messages.h"
#include "sim_process.h"
#include "soap/errors.h"
#include "soap/service.h"

using namespace vel::soap;
using namespace vel::sim::test;
using namespace vel::test;

namespace {

// Checks the simulator's export queue through the client, the way a dispatcher reads and
// acknowledges it. kQueue seeds four entries: three waiting with status 1, two of them for event
// 6004, and one failed with status 4 that keeps an earlier reason in pkVc209. QueueTest starts a
// simulator with a record folder and binds the queue service; read returns the idTransacao values
// of a getZelOifExport answer in order, acknowledge sends atualizaOifExport, and entry finds an
// entry in the state that /_sim/queue reports. The tests compare reads before and after
// acknowledgements and check that a fault leaves entries as they were.
const char* kQueue = R"({
  "queue": [
    {"idTransacao": 201, "idEvento": 6004, "status": 1, "pkVc201": "S-1"},
    {"idTransacao": 202, "idEvento": 6004, "status": 1, "pkVc201": "S-2"},
    {"idTransacao": 203, "idEvento": 6045, "status": 1, "pkVc201": "1001"},
    {"idTransacao": 204, "idEvento": 6004, "status": 4, "pkVc201": "S-4", "pkVc209": "falha anterior"}
  ]
})";

// Members are set up in declaration order: records must come before sim, which uses its folder,
// and sim before queue, which uses its URL.
class QueueTest : public ::testing::Test {
protected:
    vel::test::TempDir records;
    SimProcess sim{SimOptions{.scenarioJson = kQueue, .record = records.file("rec")}};
    HttpCaller caller{"HttpRIO"};
    Service queue = bindService(contract("PrcOifExportWSImpl"), sim.url("PrcOifExportWSImpl"), caller, {});

    // The read of the dispatcher: status "1" with an empty idTransacao for a normal run, "4"
    // with the transaction for a reprocessing run.
    std::vector<std::string> read(const std::string& event, const std::string& status,
                                  const std::string& transaction = "") {
        Message filter = message("PrcOifExportWSImpl", "filterZelOifExport");
        // Each filter element is set through assign from text; transaction defaults to empty, the
        // normal-run form.
        assign(filter, "idEvento", event);
        assign(filter, "status", status);
        assign(filter, "idTransacao", transaction);
        return texts(queue.call("getZelOifExport", filter), "idTransacao");
    }
    void acknowledge(const std::string& transaction, const std::string& status,
                     const std::string& reason = {}, const std::string& document = {}) {
        Message ack = message("PrcOifExportWSImpl", "zelOifExport");
        ack.setDecimal("idTransacao", std::string_view(transaction)).setDecimal("status", std::string_view(status));
        // A reason and a document are sent together, and only when a reason is given.
        if (!reason.empty()) ack.set("pkVc209", reason).set("pkVc210", document);
        // An acknowledgement answer carries no items.
        EXPECT_TRUE(queue.call("atualizaOifExport", ack).items.empty());
    }
    // Entry of the queue as /_sim/queue shows it.
    nlohmann::json entry(const std::string& transaction) {
        const auto state = sim.queue();
        for (const auto& e : state["entries"])
            if (e["idTransacao"] == transaction) return e;
        // A null JSON value when no entry has that idTransacao.
        return nullptr;
    }
};

TEST_F(QueueTest, NormalReadsGiveTheWaitingEntriesOfTheEventAndReprocessingTheFailedOne) {
    // Only waiting entries of the event come back, in queue order; 204 is left out because its
    // status is 4.
    EXPECT_EQ(read("6004", "1"), (std::vector<std::string>{"201", "202"}));
    EXPECT_EQ(read("6045", "1"), (std::vector<std::string>{"203"}));
    EXPECT_EQ(read("6004", "4", "204"), (std::vector<std::string>{"204"}));
    // A reprocessing read must match both the transaction and status 4, so the waiting 201 and the
    // unknown 0 give nothing.
    EXPECT_TRUE(read("6004", "4", "201").empty()) << "a waiting entry is not reprocessed";
    EXPECT_TRUE(read("6004", "4", "0").empty()) << "no log row: idTransacao 0";
    EXPECT_TRUE(read("6014", "1").empty());
}

TEST_F(QueueTest, AcknowledgementsChangeTheQueueAndTheNextReads) {
    // 201 is marked done, 202 failed with a reason, and 204 put back to waiting.
    acknowledge("201", "2");
    acknowledge("202", "4", "NF sem CFOP", "NF 123");
    acknowledge("204", "1");

    EXPECT_EQ(entry("201")["status"], "2");
    EXPECT_EQ(entry("202")["status"], "4");
    EXPECT_EQ(entry("202")["pkVc209"], "NF sem CFOP");
    EXPECT_EQ(entry("202")["pkVc210"], "NF 123");
    EXPECT_EQ(entry("204")["status"], "1");
    EXPECT_EQ(entry("204")["pkVc209"], "falha anterior") << "elements not sent are kept";
    EXPECT_EQ(entry("203")["status"], "1") << "untouched";

    // Acknowledgements are kept in the order they arrive, so index 1 is the one for 202.
    const auto acks = sim.queue()["acknowledgements"];
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_EQ(acks[1]["acknowledgement"],
              (nlohmann::json{{"idTransacao", "202"}, {"status", "4"}, {"pkVc209", "NF sem CFOP"},
                              {"pkVc210", "NF 123"}}));

    // Second reads see the new state.
    EXPECT_EQ(read("6004", "1"), (std::vector<std::string>{"204"}));
    EXPECT_EQ(read("6004", "4", "202"), (std::vector<std::string>{"202"}));

    // The queue file of the record folder holds the same state as /_sim/queue.
    std::ifstream file(records.file("rec") + "/queue.json");
    ASSERT_TRUE(file);
    // The record folder's queue.json must equal the live state after the acknowledgements.
    EXPECT_EQ(nlohmann::json::parse(file), sim.queue());
}

TEST_F(QueueTest, AnAcknowledgementOfAnUnknownTransactionIsAFault) {
    Message ack = message("PrcOifExportWSImpl", "zelOifExport");
    ack.setDecimal("idTransacao", 999.0).setDecimal("status", 2.0);
    try {
        queue.call("atualizaOifExport", ack);
        FAIL() << "accepted";
    } catch (const RemoteError& e) {
        EXPECT_STREQ(e.what(), "no queue entry with idTransacao 999");
    }
    // A refused acknowledgement leaves no trace in the list.
    EXPECT_TRUE(sim.queue()["acknowledgements"].empty());
}

TEST(Queue, AFaultAnswerLeavesTheEntryAsItWas) {
    SimProcess sim(SimOptions{.scenarioJson = R"({
      "queue": [{"idTransacao": 1, "idEvento": 6065, "status": 1}],
      "answers": {"PrcOifExportWSImpl.atualizaOifExport": {"message": "fila bloqueada"}}
    })"});
    HttpCaller caller;
    Service queue = bindService(contract("PrcOifExportWSImpl"), sim.url("PrcOifExportWSImpl"), caller, {});
    Message ack = message("PrcOifExportWSImpl", "zelOifExport");
    ack.setDecimal("idTransacao", 1.0).setDecimal("status", 2.0);
    // The operation rule turns every atualizaOifExport into a fault, and the entry keeps status
    // "1", shown as text even though the scenario gave a number.
    EXPECT_THROW(queue.call("atualizaOifExport", ack), RemoteError);
    EXPECT_EQ(sim.queue()["entries"][0]["status"], "1");
}

}  // namespace
