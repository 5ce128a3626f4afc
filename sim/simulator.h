// The simulated Veltrano: answers the operations of the thirteen contracts, each on its own
// path, as the scenario says, after checking every request against the contract tables; keeps
// the export queue and applies acknowledgements to it; records every request; and offers the
// /_sim endpoints through which tests and the demo look at what it received.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "http/message.h"

#include "recorder.h"
#include "scenario.h"

namespace vel::sim {

class Simulator {
public:
    Simulator(Scenario scenario, Recorder& recorder);

    // Answers one request: the SOAP paths ("/<Contract>", after any path prefix, by POST) and
    // the /_sim endpoints (GET). Anything else is 404. May block (delayed answers, recording):
    // call it off the server's event loop.
    http::HttpResponse handle(http::HttpRequest req);

    // Ends the waits of delayed answers at once, so that the server can stop without waiting.
    void stop();

    // The queue entries as they stand and the acknowledgements applied, in arrival order.
    Json queueJson() const;

private:
    struct Reply {
        int status = 200;
        std::string body;
        std::string outcome;  // for the record
        std::string problem;
    };

    void handleSoap(http::HttpRequest& req, http::HttpResponse& res);
    Reply answer(const soap::Contract& contract, const soap::Operation& op,
                 const std::vector<pugi::xml_node>& params, long seq);
    std::vector<soap::Message> results(const soap::Contract& contract, const soap::Operation& op,
                                       const std::vector<pugi::xml_node>& params, long seq,
                                       const Answer& answer);
    // Applies an acknowledgement to the queue; returns the problem when no entry matches.
    std::string acknowledge(const soap::Message& ack, long seq);
    const Answer& pickAnswer(const soap::Contract& contract, const soap::Operation& op,
                             const std::vector<pugi::xml_node>& params);
    bool delay(int ms);
    void saveQueue() const;  // queue.json in the record folder, when there is one

    Scenario scenario_;
    Recorder& recorder_;

    mutable std::mutex state_;  // queue, acknowledgements and call counters
    std::vector<soap::Message> queue_;
    std::vector<Json> acknowledgements_;
    std::map<std::string, long> calls_;  // per "<Contract>" and "<Contract>.<operation>"

    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

// "Basic ..." credentials of an Authorization header: user and password; empty user when the
// header is absent or not Basic.
std::pair<std::string, std::string> basicCredentials(const std::string& authorization);

// A SOAP 1.1 fault envelope; `declared` adds the contracts' Exception type as detail.
std::string faultEnvelope(const std::string& code, const std::string& text, bool declared,
                          const std::string& serviceNamespace);

}  // namespace vel::sim
