// The scenario the simulator plays (a JSON file; its format is described in sim/README.md):
// HTTP credentials, target namespaces, the answer to give per service or operation and call
// number, the export-queue entries and the documents of the read services. Everything is
// checked when the file is loaded, so a bad scenario stops the simulator at start.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json_message.h"
#include "soap/contract.h"
#include "soap/message.h"

namespace vel::sim {

// How one call is answered.
struct Answer {
    enum class Outcome { Accept, Reject, Fault, Malformed };
    enum class Form { NotXml, NotSoap, Truncated, WrongOperation, Empty, NoResult, NilResult };

    Outcome outcome = Outcome::Accept;
    std::string status;              // statusProcessamento.status; accept: "Success" when not given
    bool statusGiven = false;
    std::string mensagemErro;        // reject
    std::string idProcessamento;     // empty: "SIM-<request number>"
    std::string faultString;         // fault
    std::string faultCode = "soap:Server";
    bool declaredException = false;  // fault detail carries the contracts' Exception type
    Form form = Form::NotXml;        // malformed
    int delayMs = 0;                 // wait before answering (any outcome)
    int httpStatus = 0;              // 0: 200, or 500 for a fault
};

const char* outcomeName(Answer::Outcome outcome);

// The answers of one service or operation: a default and exceptions by call number (1 = the
// first call counted under the same key).
struct AnswerRule {
    Answer fallback;
    std::map<long, Answer> calls;
    // Answers for requests whose parameter has an element holding this text (a document's
    // number): chosen by what is asked, not by arrival order, so they hold for concurrent reads.
    std::map<std::string, Answer> forValue;
    const Answer& forCall(long number) const;
};

struct Scenario {
    std::string user, password;                  // HTTP Basic; no check when user is empty
    std::map<std::string, std::string> namespaces;  // contract name -> target namespace
    // Keyed by "<Contract>" or "<Contract>.<operation>"; the more precise key wins.
    std::map<std::string, AnswerRule> answers;
    std::vector<soap::Message> queue;            // zelOifExport entries
    // Documents of the read operations, keyed by operation name ("getEsSenf", ...).
    std::map<std::string, std::vector<soap::Message>> documents;
    // Every SOAP answer waits this long first (a remote Veltrano), on top of its own delayMs.
    int latencyMs = 0;

    std::string namespaceOf(const soap::Contract& contract) const;
};

// Reads and checks a scenario file; throws ScenarioError naming the file and the problem.
Scenario loadScenario(const std::string& path);
// The same from JSON text (`origin` names it in error messages).
Scenario parseScenario(const std::string& text, const std::string& origin);

// The read operations whose documents a scenario may give: operation name -> its contract.
const std::map<std::string, const soap::Contract*>& documentOperations();

}  // namespace vel::sim
