// The answers a scenario gives (accept, reject, fault, malformed, delay, by service, operation
// and call number) as the project's SOAP client receives them, and HTTP Basic credentials.
#include <gtest/gtest.h>

#include "sim_messages.h"
#include "sim_process.h"
#include "soap/errors.h"
#include "soap/service.h"
#include "soap/status.h"

using namespace vel::soap;
using namespace vel::sim::test;
using namespace vel::test;
using namespace std::chrono_literals;

namespace {

// Calls the simulator through the project's SOAP client (bindService, Service::call, readStatus)
// under a scenario and checks how each kind of answer reaches the caller: a ProcessingStatus for
// accepts and rejects, RemoteError for faults, ResponseError for malformed answers, and
// TransportError for time-outs and HTTP errors. kOutcomes gives PrcParceiroWSImpl a default answer
// and overrides keyed by call number, and gives PrcCondPagtoWSImpl both a service rule and a
// Service.operation rule. After the calls, the simulator's request list is compared with what the
// client saw. The last test checks Basic credentials against the scenario's auth block.
const char* kOutcomes = R"({
  "answers": {
    "PrcParceiroWSImpl": {
      "default": {"status": "Success"},
      "calls": {
        "2": {"mensagemErro": "Parceiro sem CNPJ", "status": "Erro"},
        "3": {"message": "Serviço de parceiros indisponível"},
        "4": {"outcome": "fault", "message": "Parceiro bloqueado", "declared": true},
        "5": {"form": "not-xml"},
        "6": {"form": "truncated"},
        "7": {"form": "wrong-operation"},
        "8": {"form": "not-soap"},
        "9": {"delayMs": 5000}
      }
    },
    "PrcCondPagtoWSImpl": {"status": "Serviço"},
    "PrcCondPagtoWSImpl.processaInterfaceAsync": {"status": "Operação"}
  }
})";

TEST(ScenarioOutcomes, EachCallNumberGetsItsAnswerAndTheClientTellsThemApart) {
    // Which branch each call must land in: the returned status, or one of the three caught error
    // types.
    enum class Expect { Accepted, Rejected, Remote, BadAnswer, Timeout };
    const struct {
        long call;
        Expect expect;
        const char* text;  // status, mensagemErro or a piece of the error message
    } cases[] = {
        {1, Expect::Accepted, "Success"},
        {2, Expect::Rejected, "Parceiro sem CNPJ"},
        {3, Expect::Remote, "Serviço de parceiros indisponível"},
        {4, Expect::Remote, "Parceiro bloqueado"},
        {5, Expect::BadAnswer, "not XML"},
        {6, Expect::BadAnswer, "not XML"},
        {7, Expect::BadAnswer, "instead of <processaInterfaceResponse>"},
        {8, Expect::BadAnswer, "not a SOAP envelope"},
        {9, Expect::Timeout, "within 1 s (time-out)"},
        {10, Expect::Accepted, "Success"},  // past the numbered calls: the default again
    };
    SimProcess sim(SimOptions{.scenarioJson = kOutcomes});
    Settings settings;
    // A one-second time-out against the 5000 ms delay of call 9 makes that call time out, well
    // inside the three-second bound checked on each call.
    settings.soapTimeoutSeconds = 1;
    HttpCaller caller("HttpRIO");
    Service service = bindService(contract("PrcParceiroWSImpl"), sim.url("PrcParceiroWSImpl"), caller, settings);
    Message partner = message("PrcParceiroWSImpl", "prcParceiro");
    partner.set("PNotificar", "S");

    // The simulator numbers calls in the order they arrive, so rows run in order and each row's
    // call field is its place in the list; row 10 lies past the numbered calls and gets the
    // default answer.
    for (const auto& c : cases) {
        SCOPED_TRACE("call " + std::to_string(c.call));
        const auto start = std::chrono::steady_clock::now();
        try {
            const ProcessingStatus s = readStatus(service.call("processaInterface", partner));
            ASSERT_TRUE(c.expect == Expect::Accepted || c.expect == Expect::Rejected);
            EXPECT_TRUE(s.answered);
            EXPECT_EQ(s.accepted(), c.expect == Expect::Accepted);
            // An accept is checked by its status text and a reject by its mensagemErro, and a
            // reject must also carry status "Erro".
            EXPECT_EQ(c.expect == Expect::Accepted ? s.status : s.mensagemErro, c.text);
            if (c.expect == Expect::Rejected) {
                EXPECT_EQ(s.status, "Erro");
            }
        } catch (const RemoteError& e) {
            EXPECT_EQ(c.expect, Expect::Remote) << e.what();
            EXPECT_STREQ(e.what(), c.text);
            // Only call 4 sets "declared" in the scenario, so only it may report a declared
            // exception; call 3 is also a fault but not declared.
            EXPECT_EQ(e.declaredException(), c.call == 4);
        } catch (const ResponseError& e) {
            EXPECT_EQ(c.expect, Expect::BadAnswer) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        } catch (const TransportError& e) {
            EXPECT_EQ(c.expect, Expect::Timeout) << e.what();
            EXPECT_EQ(e.kind(), TransportError::Kind::Timeout) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        // Holds for every row, the timed-out one included, so no call waits for the full simulated
        // delay.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
    // The simulator answered each call as the record says (the delayed one still waits).
    const auto records = sim.requestList();
    ASSERT_EQ(records.size(), std::size(cases));
    // Calls 3 and 4 are both recorded as faults and calls 5 to 8 as malformed, while call 9 is
    // still "pending" because the simulator is still holding its answer.
    const char* outcomes[] = {"accept", "reject", "fault", "fault", "malformed",
                              "malformed", "malformed", "malformed", "pending", "accept"};
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]["outcome"], outcomes[i]) << i;

    // A stop while an answer is delayed ends at once, cleanly.
    std::chrono::milliseconds took{};
    // Stopping with SIGTERM while that delayed answer is still held must exit with code 0 in under
    // two seconds.
    EXPECT_EQ(sim.stop(SIGTERM, &took), 0);
    EXPECT_LT(took, 2s);
}

TEST(ScenarioOutcomes, AnOperationRuleWinsOverItsServiceRule) {
    SimProcess sim(SimOptions{.scenarioJson = kOutcomes});
    HttpCaller caller;
    Service service = bindService(contract("PrcCondPagtoWSImpl"), sim.url("PrcCondPagtoWSImpl"), caller, {});
    Message terms = message("PrcCondPagtoWSImpl", "prcCondPagto");
    terms.set("piCodCondPagto", "30DD");
    // The first and third calls show that the operation rule for processaInterfaceAsync does not
    // affect processaInterface.
    EXPECT_EQ(readStatus(service.call("processaInterface", terms)).status, "Serviço");
    EXPECT_EQ(readStatus(service.call("processaInterfaceAsync", terms)).status, "Operação");
    EXPECT_EQ(readStatus(service.call("processaInterface", terms)).status, "Serviço");
}

TEST(ScenarioOutcomes, WithoutScenarioEverySendIsAcceptedWithSuccess) {
    SimProcess sim;
    HttpCaller caller;
    Service service = bindService(contract("PrcProdutoWSImpl"), sim.url("PrcProdutoWSImpl"), caller, {});
    const ProcessingStatus s =
        readStatus(service.call("processaInterfaceAsync", message("PrcProdutoWSImpl", "prcProduto")));
    EXPECT_TRUE(s.accepted());
    EXPECT_EQ(s.status, "Success");
    // With no scenario, the first call gets the processing id "SIM-1".
    EXPECT_EQ(s.idProcessamento, "SIM-1");
}

TEST(ScenarioOutcomes, BasicCredentialsAreCheckedWhenTheScenarioSetsThem) {
    // The password holds a colon, so credentials must survive a value that contains the Basic
    // user:password separator.
    SimProcess sim(SimOptions{.scenarioJson = R"({"auth": {"user": "veltrano", "password": "s3cr:et"}})"});
    const struct {
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {
        {"veltrano", "s3cr:et", true},
        {"veltrano", "wrong", false},
        {"other", "s3cr:et", false},
        {"", "", false},  // no credentials sent
    };
    Message terms = message("PrcCondPagtoWSImpl", "prcCondPagto");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + ":" + c.password);
        // A new caller for each row, so credentials set for one row never reach the next.
        HttpCaller caller;
        caller.setCredentials(c.user, c.password);
        Service service = bindService(contract("PrcCondPagtoWSImpl"), sim.url("PrcCondPagtoWSImpl"), caller, {});
        try {
            EXPECT_EQ(readStatus(service.call("processaInterface", terms)).status, "Success");
            EXPECT_TRUE(c.accepted);
        } catch (const TransportError& e) {
            EXPECT_FALSE(c.accepted) << e.what();
            // A credential the simulator refuses reaches the client as an HTTP 401 transport
            // error, not as a SOAP fault.
            EXPECT_EQ(e.kind(), TransportError::Kind::HttpStatus) << e.what();
            EXPECT_EQ(e.httpStatus(), 401);
        }
        const auto record = sim.lastRequest();
        // The record names the user that was sent, an empty one when no credentials went out, and
        // counts refused calls as "unauthorized".
        EXPECT_EQ(record["user"], c.user);
        EXPECT_EQ(record["outcome"], c.accepted ? "accept" : "unauthorized");
    }
}

}  // namespace
