// Counters and timings of the running server, written in the Prometheus text format for
// /metrics (prometheus-cpp's registry and serializer). Process-wide: every session adds to
// the same numbers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::ops {

// One run of a flow (a REST method), for counting what it costs. While a RunScope is alive on
// a thread it is that thread's run: the SOAP calls made there are counted to it and labelled
// with its flow on /metrics. A thread that works for a run (reading documents ahead, sending
// acknowledgements) takes part in it with RunScope::Join.
class RunScope {
public:
    explicit RunScope(std::string flow);
    ~RunScope();  // the thread's earlier run, if any, is its run again
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    const std::string& flow() const { return flow_; }
    std::uint64_t soapCalls() const { return soapCalls_.load(); }
    void countSoapCall() { ++soapCalls_; }

    // The run of this thread, or nullptr.
    static RunScope* current();

    class Join {
    public:
        explicit Join(RunScope* run);
        ~Join();
        Join(const Join&) = delete;
        Join& operator=(const Join&) = delete;

    private:
        RunScope* previous_;
    };

private:
    std::string flow_;
    std::atomic<std::uint64_t> soapCalls_{0};
    RunScope* previous_;
};

// `n` ERP statements (commits and rollbacks included) run by a run of `flow`.
void countErpStatements(std::string_view flow, double n);

// A REST call of `method` (a method of the table, or "unknown") that took `seconds`;
// `error` when it was not answered with a result.
void countRestCall(std::string_view method, bool error, double seconds);

// A document of `flow` (its registry resource name): "sent", "accepted", "refused" or
// "failed". Outbound documents are sent then accepted, refused or failed (fault, no answer);
// inbound documents are accepted (booked into the ERP) or failed.
void countDocument(std::string_view flow, std::string_view outcome, double n = 1);

// An acknowledgement of Veltrano's export queue taken by the queue: `status` "2" processed,
// "4" failed, "1" waiting again, for entries of `event`.
void countQueueAck(int event, std::string_view status);

// One SOAP exchange with `service` (contract name); `outcome` "ok", "fault", "http_error",
// "no_answer" or "unreadable". Counted to the thread's run, and labelled with its flow ("-"
// outside a run).
void observeSoapCall(std::string_view service, std::string_view outcome, double seconds);

// The Prometheus text of every metric, with the open REST sessions given by the caller.
std::string metricsText(double openSessions);

}  // namespace vel::ops
