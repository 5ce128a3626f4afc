// The veltrano-sim program itself: scenarios refused at start, the example scenario of the
// README, the record folder, HTTPS with a self-signed certificate, and stopping on signals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim_messages.h"
#include "sim_process.h"
#include "tls_certificate.h"
#include "soap/errors.h"
#include "soap/service.h"
#include "soap/status.h"

using namespace vel::soap;
using namespace vel::sim::test;
using namespace vel::test;
using namespace std::chrono_literals;

namespace {

// Runs the simulator as a child process through SimProcess and checks what it does as a program
// rather than as a SOAP endpoint. A scenario with an error must end it with exit code 2 and a
// message that gives the file and the JSON path of the problem. The README's example scenario must
// serve a queue read, the SENF read named by the first queue entry, and a product send. A record
// folder must hold each request's XML byte for byte plus one index line per request. SIGINT and
// SIGTERM must end it with code 0 in under two seconds, and over HTTPS a self-signed certificate
// must be refused unless it is given as the CA file.
TEST(Program, BadScenariosStopItAtStartSayingWhereTheProblemIs) {
    const struct {
        const char* what;
        std::string json;
        const char* message;
    } cases[] = {
        {"unknown element in a document",
         R"({"documents": {"getEsSenf": [{"numSenf": "S-1", "esSenfItemCollection": [{"partNumbr": "X"}]}]}})",
         "documents.getEsSenf[0].esSenfItemCollection[0].partNumbr: type esSenfItem has no element partNumbr"},
        {"decimal that is not a number", R"({"queue": [{"idTransacao": "12a"}]})",
         "queue[0].idTransacao: \"12a\" is not a decimal number"},
        {"array for a single element", R"({"documents": {"getLivrosFiscais": [{"numNf": ["1", "2"]}]}})",
         "documents.getLivrosFiscais[0].numNf: element numNf of esLivrosFiscais is single"},
        {"queue entry without its transaction", R"({"queue": [{"idEvento": 6004}]})",
         "queue[0]: every queue entry needs its idTransacao"},
        {"unknown read operation", R"({"documents": {"getSenf": []}})", "no read operation called getSenf"},
        {"unknown service in the answers", R"({"answers": {"PrcFooWSImpl": {"status": "x"}}})",
         "answers.PrcFooWSImpl: no service called PrcFooWSImpl"},
        {"unknown operation in the answers", R"({"answers": {"PrcProdutoWSImpl.processa": {}}})",
         "PrcProdutoWSImpl has no operation processa"},
        {"a reject without its message", R"({"answers": {"PrcProdutoWSImpl": {"outcome": "reject"}}})",
         "a reject needs \"mensagemErro\""},
        {"unknown malformed form", R"({"answers": {"PrcProdutoWSImpl": {"form": "garbled"}}})",
         "\"garbled\" is not not-xml, not-soap, truncated, wrong-operation, empty, no-result or nil-result"},
        {"bad call number", R"({"answers": {"PrcProdutoWSImpl": {"calls": {"first": {}}}}})",
         "\"first\" is not a call number"},
        {"misspelt top-level key", R"({"answer": {}})", "unknown key \"answer\""},
        {"not JSON", "{queue: []}", "not valid JSON"},
    };
    // Every row writes to the same scenario file, overwriting the one before.
    vel::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("scenario.json");
        std::ofstream(path) << c.json;
        // --port is always given, so only the scenario can cause the exit; each message must read
        // "scenario error: <path>: " followed by the row's text.
        const SimExit run = SimProcess::runToExit({"--port", "0", "--scenario", path});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.errors.find("scenario error: " + path + ": "), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
    // A missing --port is a usage error and also ends with code 2.
    const SimExit usage = SimProcess::runToExit({"--scenario", dir.file("scenario.json")});
    EXPECT_EQ(usage.code, 2);
    EXPECT_NE(usage.errors.find("--port is required"), std::string::npos) << usage.errors;
}

TEST(Program, TheExampleScenarioOfTheReadmeServesEveryService) {
    // The example is read from the source tree, so it must stay valid against the contracts this
    // test calls.
    SimProcess sim(SimOptions{.scenario = std::string(VELTRANO_SOURCE_DIR) + "/sim/scenarios/example.json"});
    HttpCaller caller;
    caller.setCredentials("veltrano", "veltrano");

    Message filter = message("PrcOifExportWSImpl", "filterZelOifExport");
    filter.setDecimal("idEvento", 6004.0).setDecimal("status", 1.0);
    Service queue = bindService(contract("PrcOifExportWSImpl"), sim.url("PrcOifExportWSImpl"), caller, {});
    const Result entries = queue.call("getZelOifExport", filter);
    ASSERT_FALSE(entries.items.empty());

    // The SENF the first entry names is among the documents.
    Message senf = message("PrcEsSenfWSImpl", "filterEsSenfHeader");
    // pkVc201 of the first queue entry becomes the SENF filter, so the example's queue and
    // documents must agree for exactly one match.
    senf.set("numSenf", entries.items[0].text("pkVc201"));
    Service senfs = bindService(contract("PrcEsSenfWSImpl"), sim.url("PrcEsSenfWSImpl"), caller, {});
    EXPECT_EQ(senfs.call("getEsSenf", senf).items.size(), 1u);

    Service products = bindService(contract("PrcProdutoWSImpl"), sim.url("PrcProdutoWSImpl"), caller, {});
    Message product = message("PrcProdutoWSImpl", "prcProduto");
    EXPECT_TRUE(readStatus(products.call("processaInterfaceAsync", product)).accepted());
}

TEST(Program, TheRecordFolderHoldsEachRequestAndAnIndexLine) {
    vel::test::TempDir dir;
    const std::string folder = dir.file("records");
    std::vector<std::string> sent;
    {
        // Inner scope: the simulator is stopped and destroyed before its files are read.
        SimProcess sim(SimOptions{.scenarioJson = R"({"auth": {"user": "erp", "password": "pw"}})", .record = folder});
        HttpCaller caller;
        caller.setCredentials("erp", "pw");
        // The hook keeps each XML body as sent, so the files can be compared with it byte for
        // byte.
        caller.setBeforeExecute([&](std::string_view, const std::string& xml) { sent.push_back(xml); });
        Service terms = bindService(contract("PrcCondPagtoWSImpl"), sim.url("PrcCondPagtoWSImpl"), caller, {});
        Message m = message("PrcCondPagtoWSImpl", "prcCondPagto");
        // A non-ASCII value checks that the recorded file keeps the encoded bytes unchanged.
        m.set("piCodCondPagto", "À VISTA");
        terms.call("processaInterface", m);
        Service books = bindService(contract("PrcEsLivrosFiscaisWSImpl"), sim.url("PrcEsLivrosFiscaisWSImpl"), caller, {});
        Message f = message("PrcEsLivrosFiscaisWSImpl", "filterEsLivrosFiscais");
        f.set("numNf", "1");
        EXPECT_TRUE(books.call("getLivrosFiscais", f).items.empty());
        EXPECT_EQ(sim.stop(), 0);
    }
    // Record files are named by a six-digit sequence number, then the service, then the operation.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"000001-PrcCondPagtoWSImpl-processaInterface.xml", "processaInterface"},
        {"000002-PrcEsLivrosFiscaisWSImpl-getLivrosFiscais.xml", "getLivrosFiscais"},
    };
    ASSERT_EQ(sent.size(), expected.size());
    std::ifstream index(folder + "/requests.jsonl");
    std::string line;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        // Opened in binary mode so the bytes are compared without any line-ending translation.
        std::ifstream file(folder + "/" + expected[i].first, std::ios::binary);
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), sent[i]);
        ASSERT_TRUE(std::getline(index, line));
        const auto record = nlohmann::json::parse(line);
        // seq starts at 1 and follows the order of the requests.
        EXPECT_EQ(record["seq"], i + 1);
        EXPECT_EQ(record["file"], expected[i].first);
        EXPECT_EQ(record["operation"], expected[i].second);
        EXPECT_EQ(record["user"], "erp");
        EXPECT_EQ(record["outcome"], "accept");
        // Only the length is checked: a UTC timestamp with milliseconds and a trailing Z, whatever
        // the time.
        EXPECT_EQ(record["time"].get<std::string>().size(), std::string("2026-01-31T14:05:00.123Z").size());
    }
    // Exactly one index line per request, with nothing after the last one.
    EXPECT_FALSE(std::getline(index, line));
}

TEST(Program, StopsCleanlyOnSigintAndSigterm) {
    for (int signal : {SIGINT, SIGTERM}) {
        SimProcess sim;
        // A request first, so the server is serving when the signal comes.
        sim.get("/_sim/requests");
        std::chrono::milliseconds took{};
        EXPECT_EQ(sim.stop(signal, &took), 0) << signal;
        EXPECT_LT(took, 2s) << signal;
    }
}

TEST(Program, ASelfSignedCertificateIsRefusedByDefaultAndAcceptedWithItsCaFile) {
    SelfSignedCertificate tls;
    SimProcess sim(SimOptions{.tlsCert = tls.cert, .tlsKey = tls.key});
    const std::string url = sim.url("PrcParceiroWSImpl");
    // Given a certificate and key, the simulator serves https, which this checks before any call.
    ASSERT_EQ(url.rfind("https://", 0), 0u);
    Message partner = message("PrcParceiroWSImpl", "prcParceiro");

    HttpCaller strict;
    try {
        bindService(contract("PrcParceiroWSImpl"), url, strict, {}).call("processaInterface", partner);
        ADD_FAILURE() << "self-signed certificate accepted by default";
    } catch (const TransportError& e) {
        // The refusal must be reported as a TLS error, not as an HTTP or time-out error.
        EXPECT_EQ(e.kind(), TransportError::Kind::Tls) << e.what();
    }
    // The handshake fails before any HTTP request, so the simulator records nothing.
    EXPECT_TRUE(sim.requestList().empty()) << "nothing sent over an untrusted connection";

    Settings withCa;
    // A self-signed certificate is its own issuer, so its file serves as the CA file.
    withCa.tlsCaFile = tls.cert;
    HttpCaller trusting;
    EXPECT_EQ(readStatus(bindService(contract("PrcParceiroWSImpl"), url, trusting, withCa)
                             .call("processaInterface", partner))
                  .status,
              "Success");
    // Only the trusted call reaches the simulator.
    EXPECT_EQ(sim.requestList().size(), 1u);
}

}  // namespace
