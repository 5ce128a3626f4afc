// Queue runs over a slow network: the next documents of a run are read from Veltrano while the
// current one is booked, and acknowledgements go out while the next document is booked.
//
// Booking itself does not change: one document after another in queue order, one transaction
// each, on the module's connection. What moves off the booking thread are SOAP exchanges only,
// each on a caller of its own (the module's callers serve one thread):
//  - ReadAhead reads the documents of the entries after the one being booked, up to a
//    depth. How an entry's document is read is found by running its flow up to its read
//    (PlanRead), which writes nothing. When the flow then books the entry, the dispatcher hands
//    it the read made ahead (QueueTurn), and its read takes the answer read ahead (with the request and response XML captured, as a read in turn would);
//    a read that does not match what was read ahead goes to Veltrano as usual.
//  - AckSender sends the acknowledgements, started in queue order, on threads of their own;
//    after a failed one it starts no more, and the dispatcher stops before the next booking.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/tsm_veltrano.h"
#include "ops/metrics.h"
#include "flows/inbound/queue_entry.h"
#include "flows/method_table.h"
#include "soap/message.h"
#include "soap/parser.h"
#include "soap/service.h"

namespace vel::flows {

// The read a document flow makes for an entry: the service (bound to a module caller), the
// operation and its parameter.
struct PlannedRead {
    soap::Service service;
    std::string operation;
    soap::Message filter;
    std::string request;  // the request envelope, to check that the booking makes this read
};

// Runs `document` for `entry` up to its read and gives that read; nullopt when the flow would
// not reach a read from what the entry holds (it then reads in turn). Nothing is written to
// the ERP and nothing is sent. Only resources already found in this run are used.
std::optional<PlannedRead> PlanRead(core::TSMVeltrano& m, const MethodRow& method, const QueueEntry& entry);

// A document read ahead: filled by a reader thread, taken by the booking thread.
struct PrefetchedRead {
    std::string address, operation, request;  // the read made
    std::mutex mutex;
    std::condition_variable doneCv;
    bool done = false;
    soap::Result result;
    std::exception_ptr error;               // what the call raised, when it did
    soap::Exchange xml;                     // the XML of the read
};

// The read made ahead for the entry being booked, when it is the read of `operation` with
// `request` on `service`'s address: taken once (`read` is cleared, so a second read of the same
// document goes to Veltrano) and waited for until it is done. nullptr when it is not that read.
PrefetchedRead* TakeMatching(PrefetchedRead*& read, const soap::Service& service, const std::string& operation,
                             const std::string& request);

// Raised by InboundDocument::Read when planning: the flow has reached its read.
struct ReadReached {};
// Raised when planning reaches something that is not a read (a transaction): no plan.
struct NoPlan {};

// Reads the planned documents on `depth` threads, never more than `depth` entries past the
// one being booked. The destructor stops the readers and waits for reads under way.
class ReadAhead {
public:
    ReadAhead(core::TSMVeltrano& m, std::vector<std::optional<PlannedRead>> plans, size_t first, int depth);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Entry `index` is being booked: the readers may go up to index + depth. Its read, or
    // nullptr when it has none.
    PrefetchedRead* Booking(size_t index);
    // No further reads start.
    void Stop();

private:
    void Reader(soap::HttpCaller caller);

    std::vector<std::optional<PlannedRead>> plans_;
    std::vector<PrefetchedRead> reads_;
    const size_t depth_;
    std::mutex mutex_;
    std::condition_variable cv_;
    size_t next_, windowEnd_;
    bool stop_ = false;
    ops::RunScope* run_;  // the run the readers work for
    std::vector<std::thread> readers_;
};

// The acknowledgements of a run, started in queue order. With senders, they are sent by
// threads of their own, each on its own caller: one after another while the queue answers
// quickly, and several at once while it is slow to answer (a remote Veltrano), so a slow queue
// does not set the pace of the run. Without senders they are sent at once on the queue
// service's caller (a module caller, captured as usual). After a failed one no further one is
// started.
class AckSender {
public:
    AckSender(core::TSMVeltrano& m, const soap::Service& queue, int event, int senders);
    ~AckSender();
    AckSender(const AckSender&) = delete;
    AckSender& operator=(const AckSender&) = delete;

    void Send(const std::string& idTransacao, const char* status, soap::Message ack);
    // Waits until every acknowledgement given is answered or dropped after a failure.
    void Finish();

    // The first acknowledgement that failed: its entry, status, reason and exchanged XML.
    struct Failure {
        std::string idTransacao, status, reason;
        soap::Exchange xml;
    };
    std::optional<Failure> failure();

private:
    struct Pending {
        std::string idTransacao;
        const char* status;
        soap::Message ack;
    };
    // How long one acknowledgement is in flight before the next one may start beside it.
    static constexpr std::chrono::milliseconds kStagger{5};
    bool SendOne(const soap::Service& service, Pending& p);
    void Run(soap::HttpCaller caller);

    soap::Service queue_;
    int event_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Pending> pending_;
    std::multiset<std::chrono::steady_clock::time_point> inFlightSince_;  // when each one in flight started
    bool stop_ = false;
    std::optional<Failure> failure_;
    ops::RunScope* run_;  // the run the senders work for
    std::vector<std::thread> threads_;
};

}  // namespace vel::flows
