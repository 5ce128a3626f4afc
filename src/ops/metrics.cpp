/*
 * Holds the server's Prometheus metrics in one lazily built registry whose families are shared by
 * every caller. Each count or observe call finds or adds the series for its labels and updates it.
 * The REST path caches its two per-method series once, so later calls skip the family lookup.
 * RunScope keeps a per-thread chain of runs, so SOAP calls made on a thread are counted to its
 * current run and labelled with that run's flow. metricsText sets the session gauge from the
 * caller's figure and then serializes the whole registry.
 */
#include "ops/metrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vel::ops {

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;

// Seconds: REST calls and SOAP exchanges range from milliseconds to the SOAP time-out.
const prometheus::Histogram::BucketBoundaries& buckets() {
    // Upper bounds in seconds, with cumulative counts: an exchange of 0.03 s is counted in the
    // 0.05 bucket and in every higher one. One above 300 s is counted only in the implicit +Inf
    // bucket.
    static const prometheus::Histogram::BucketBoundaries b{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                           1,     2.5,  5,     10,   30,  60,   300};
    return b;
}

// Members are initialized in declaration order. The registry must come first, because every family
// below registers itself into *registry as it is built.
struct Metrics {
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    prometheus::Family<prometheus::Counter>& restCalls =
        BuildCounter().Name("veltrano_rest_calls_total").Help("REST calls answered, by method").Register(*registry);
    prometheus::Family<prometheus::Counter>& restErrors = BuildCounter()
                                                              .Name("veltrano_rest_errors_total")
                                                              .Help("REST calls answered with an error, by method")
                                                              .Register(*registry);
    prometheus::Family<prometheus::Histogram>& restDuration = BuildHistogram()
                                                                  .Name("veltrano_rest_call_duration_seconds")
                                                                  .Help("Time to answer a REST call, by method")
                                                                  .Register(*registry);
    prometheus::Family<prometheus::Counter>& documents =
        BuildCounter()
            .Name("veltrano_documents_total")
            .Help("Documents by flow and outcome (sent, accepted, refused, failed)")
            .Register(*registry);
    prometheus::Family<prometheus::Counter>& queueAcks =
        BuildCounter()
            .Name("veltrano_queue_acknowledged_total")
            .Help("Export-queue entries acknowledged, by event and status (2 processed, 4 failed, 1 waiting)")
            .Register(*registry);
    prometheus::Family<prometheus::Counter>& soapCalls =
        BuildCounter()
            .Name("veltrano_soap_calls_total")
            .Help("SOAP exchanges with Veltrano, by flow (REST method), service and outcome")
            .Register(*registry);
    prometheus::Family<prometheus::Counter>& erpStatements =
        BuildCounter()
            .Name("veltrano_erp_statements_total")
            .Help("ERP statements run (commits and rollbacks included), by flow (REST method)")
            .Register(*registry);
    prometheus::Family<prometheus::Histogram>& soapDuration = BuildHistogram()
                                                                  .Name("veltrano_soap_call_duration_seconds")
                                                                  .Help("Duration of a SOAP exchange, by service")
                                                                  .Register(*registry);
    prometheus::Family<prometheus::Gauge>& sessions =
        BuildGauge().Name("veltrano_open_sessions").Help("REST sessions open now").Register(*registry);
};

Metrics& metrics() {
    static Metrics m;  // families are thread-safe for Add and for the metrics' updates
    return m;
}

}  // namespace

// One method's REST metrics, looked up once: a family's Add builds a metric (a histogram with
// its buckets) and searches by labels on every call, which a busy server should not pay.
struct RestMethodMetrics {
    prometheus::Counter* calls;
    prometheus::Histogram* duration;
};

// Finds a method's entry by its name as given, without making a string of it first.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The mutex covers the whole find-or-add, so two first calls for one method add its series only
// once. The returned reference stays valid after later insertions, because unordered_map rehashing
// does not move its elements. Nothing here removes metrics, so the stored pointers stay in use for
// the life of the process.
RestMethodMetrics& restMethodMetrics(std::string_view method) {
    static std::mutex mutex;
    static std::unordered_map<std::string, RestMethodMetrics, NameHash, std::equal_to<>> byMethod;
    std::lock_guard lock(mutex);
    auto it = byMethod.find(method);
    if (it == byMethod.end()) {
        auto& m = metrics();
        // Uses the same "method" label as the error counter, so calls, errors and durations of one
        // method line up on /metrics.
        const prometheus::Labels labels{{"method", std::string(method)}};
        it = byMethod.emplace(std::string(method), RestMethodMetrics{&m.restCalls.Add(labels), &m.restDuration.Add(labels, buckets())})
                 .first;
    }
    return it->second;
}

void countRestCall(std::string_view method, bool error, double seconds) {
    RestMethodMetrics& m = restMethodMetrics(method);
    // Every call is counted and timed, errors included. The error counter is an extra series on
    // top of these, not a split of them.
    m.calls->Increment();
    m.duration->Observe(seconds);
    // The error series of a method appears with its first error.
    if (error) metrics().restErrors.Add({{"method", std::string(method)}}).Increment();
}

// Unlike the REST path, this looks up the flow and outcome series on every call. `n` adds several
// documents at once.
void countDocument(std::string_view flow, std::string_view outcome, double n) {
    metrics().documents.Add({{"flow", std::string(flow)}, {"outcome", std::string(outcome)}}).Increment(n);
}

void countQueueAck(int event, std::string_view status) {
    metrics().queueAcks.Add({{"event", std::to_string(event)}, {"status", std::string(status)}}).Increment();
}

namespace {
// Head of this thread's stack of runs. The stack is linked through each scope's and each Join's
// saved previous_ pointer.
thread_local RunScope* tRun = nullptr;
}

// Pushes this run onto the thread's stack, and the destructor pops it. Scopes on one thread must
// therefore end in the reverse order of their creation.
RunScope::RunScope(std::string flow) : flow_(std::move(flow)), previous_(tRun) { tRun = this; }
RunScope::~RunScope() { tRun = previous_; }
RunScope* RunScope::current() { return tRun; }
// Makes a run created on another thread current here for this Join's lifetime without owning it.
// Its SOAP count is atomic because several threads may add to it.
RunScope::Join::Join(RunScope* run) : previous_(tRun) { tRun = run; }
RunScope::Join::~Join() { tRun = previous_; }

void countErpStatements(std::string_view flow, double n) {
    metrics().erpStatements.Add({{"flow", std::string(flow)}}).Increment(n);
}

void observeSoapCall(std::string_view service, std::string_view outcome, double seconds) {
    auto& m = metrics();
    // tRun is read once, so the count and the flow label come from the same run.
    RunScope* run = tRun;
    if (run) run->countSoapCall();
    m.soapCalls
        .Add({{"flow", run ? run->flow() : std::string("-")}, {"service", std::string(service)},
              {"outcome", std::string(outcome)}})
        .Increment();
    // Durations are labelled by service alone, so exchanges of every flow and outcome share one
    // histogram per service.
    m.soapDuration.Add({{"service", std::string(service)}}, buckets()).Observe(seconds);
}

std::string metricsText(double openSessions) {
    auto& m = metrics();
    // The gauge has an empty label set and is overwritten on each request for the text, so it
    // shows the caller's figure at that moment.
    m.sessions.Add({}).Set(openSessions);
    return prometheus::TextSerializer().Serialize(m.registry->Collect());
}

}  // namespace vel::ops
