/*
 * Binds a contract's operations to an HTTP caller and runs each SOAP exchange. The parameter
 * entries are checked against the operation's table, written as request text by the serializer and
 * posted; the answer comes back as a Result or is thrown as an error. Every path ends in callWith:
 * call with a list, call with a moved list, and the startRequest / add / send sequence. callWith
 * times the exchange and writes one metric sample and one log line, however it ends. A Service
 * keeps only pointers to its contract and caller, so both must outlive it and every copy made by
 * on().
 */
#include "soap/service.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "ops/metrics.h"
#include "ops/server_log.h"

#include "soap/errors.h"
#include "soap/serializer.h"

namespace vel::soap {

// Only pointers are stored: the contract and the caller are not owned and must stay alive as long
// as this Service and its copies.
Service::Service(const Contract& contract, std::string address, std::string serviceNamespace,
                 HttpCaller& caller)
    : contract_(&contract),
      address_(std::move(address)),
      namespace_(std::move(serviceNamespace)),
      caller_(&caller) {}

namespace {

// Builds the "Contract.operation" prefix of the logic_error messages, for example
// "PrcProdutoWSImpl.processaInterface".
std::string whereOf(const Contract& contract, std::string_view operation) {
    return std::string(contract.name) + "." + std::string(operation);
}

// A parameter entry of `op` of a wrong type, or nil where the parameter is not nillable, is a
// programming error.
void checkEntry(const std::string& where, const Operation& op, const Message& p) {
    // Types are compared by name, not by table pointer, so any message whose type carries the
    // parameter type's name passes.
    if (p.type().name != op.paramType->name)
        throw std::logic_error(where + " takes " + std::string(op.paramType->name) + ", not " +
                               std::string(p.type().name));
    // A nil entry is refused unless the operation's paramFlags include kNillable. In the contracts
    // only processaInterfaceAsync sets that flag.
    if (p.isNil() && !(op.paramFlags & kNillable))
        throw std::logic_error(where + ": the parameter is not nillable");
}

}  // namespace

const Operation& Service::operation(std::string_view name) const {
    const Operation* op = contract_->find(name);
    const std::string where = whereOf(*contract_, name);
    if (!op) throw std::logic_error(std::string(contract_->name) + " has no operation " +
                                    std::string(name));
    // An operation that names a result element but has no result table is refused here, before any
    // request is written or sent, because its answer could not be read.
    if (!op->resultName.empty() && !op->resultType)
        throw std::logic_error(where + ": the result type has no element table");
    return *op;
}

const Operation& Service::operation(std::string_view name,
                                    const std::vector<Message>& params) const {
    const Operation& op = operation(name);
    const std::string where = whereOf(*contract_, name);
    // An empty list is accepted even without a parameter table; the envelope then holds the
    // operation element with no parameter element.
    if (!params.empty() && !op.paramType)
        throw std::logic_error(where + ": the parameter type has no element table");
    // Without kUnbounded, three entries fail with "<where> takes one parameter, not 3"; a single
    // entry always passes this check.
    if (params.size() > 1 && !(op.paramFlags & kUnbounded))
        throw std::logic_error(where + " takes one parameter, not " +
                               std::to_string(params.size()));
    for (const auto& p : params) checkEntry(where, op, p);
    return op;
}

OutgoingRequest::OutgoingRequest(std::string where, const Operation& operation,
                                 std::string_view serviceNamespace)
    : where_(std::move(where)), writer_(operation, serviceNamespace) {}

void OutgoingRequest::add(const Message& entry) {
    const Operation& op = writer_.operation();
    if (!op.paramType) throw std::logic_error(where_ + ": the parameter type has no element table");
    // entries() counts what is already written, so a second add on a bounded parameter reports
    // "not 2". All checks run before writer_.add, so a refused entry leaves the request text
    // unchanged.
    if (writer_.entries() >= 1 && !(op.paramFlags & kUnbounded))
        throw std::logic_error(where_ + " takes one parameter, not " +
                               std::to_string(writer_.entries() + 1));
    checkEntry(where_, op, entry);
    writer_.add(entry);
}

std::string Service::request(std::string_view name, const std::vector<Message>& params) const {
    return buildRequest(operation(name, params), namespace_, params);
}

Result Service::call(std::string_view name, const Message& param, Exchange* xml) const {
    // The single message is copied into a one-entry list and takes the same checks and path as a
    // list call.
    return call(name, std::vector<Message>{param}, xml);
}

Result Service::call(std::string_view name, const std::vector<Message>& params, Exchange* xml) const {
    const Operation& op = operation(name, params);
    return callWith(op, [&] { return buildRequest(op, namespace_, params); }, xml);
}

Result Service::call(std::string_view name, std::vector<Message>&& params, Exchange* xml) const {
    const Operation& op = operation(name, params);
    return callWith(
        op,
        [&] {
            std::string request = buildRequest(op, namespace_, params);
            // Releasing the moved-in messages here means the request text and the messages are
            // never both held while the post waits for the answer.
            params = {};  // not used past this point
            return request;
        },
        xml);
}

OutgoingRequest Service::startRequest(std::string_view name) const {
    return OutgoingRequest(whereOf(*contract_, name), operation(name), namespace_);
}

Result Service::send(OutgoingRequest&& request, Exchange* xml) const {
    const Operation& op = request.writer_.operation();
    // A request started on another contract is refused even when it names an operation with the
    // same name, because the operation entry is compared by address.
    if (contract_->find(op.name) != &op)
        throw std::logic_error(std::string(contract_->name) + " has no operation " + std::string(op.name));
    // finish() runs inside callWith, so a failure while writing is timed and logged like any other
    // failed call.
    return callWith(op, [&] { return request.writer_.finish(); }, xml);
}

Result Service::callWith(const Operation& op, const std::function<std::string()>& build, Exchange* xml) const {
    // One log line and one timing per exchange: service, operation, outcome, duration.
    const auto started = std::chrono::steady_clock::now();
    // Stays "no_answer" when build() or the post throws. exchange() and the success path overwrite
    // it as the exchange gets further.
    const char* outcome = "no_answer";
    std::string reason;
    // The destructor does the reporting, so it runs on a normal return and during a throw alike.
    // report is declared after outcome and reason, so it is destroyed before them and its
    // references stay valid.
    struct Report {
        const Service& self;
        const Operation& op;
        std::chrono::steady_clock::time_point started;
        const char*& outcome;
        std::string& reason;
        ~Report() {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const std::string service(self.contract().name);
            ops::observeSoapCall(service, outcome, seconds);
            const bool ok = std::string_view(outcome) == "ok";
            // Failures are always logged, at Warn level; successful calls are logged at Info only
            // when that level is enabled.
            if (!ok || ops::logs(ops::LogLevel::Info)) {
                char ms[32];
                std::snprintf(ms, sizeof ms, "%.1f ms", seconds * 1000);
                ops::serverLog(ok ? ops::LogLevel::Info : ops::LogLevel::Warn, "soap",
                               service + " " + std::string(op.name) + " " + outcome + " " + ms +
                                   (reason.empty() ? "" : ": " + ops::logText(reason, 300)));
            }
        }
    } report{*this, op, started, outcome, reason};
    try {
        // Cleared first so that a failed call never leaves the XML of an earlier exchange in the
        // caller's Exchange.
        if (xml) *xml = {};
        Result r = exchange(op, build(), outcome, xml);
        outcome = "ok";
        return r;
    } catch (const std::exception& e) {
        reason = e.what();
        throw;
    }
}

Result Service::exchange(const Operation& op, std::string request, const char*& outcome, Exchange* xml) const {
    // The caller fills xml->request with the text it actually sent, which is why the request is
    // passed by pointer rather than copied here.
    HttpReply reply = caller_->post(address_, op.name, std::move(request), xml ? &xml->request : nullptr);
    if (xml) xml->response = reply.body;
    const std::string where = std::string(op.name) + " at " + address_;
    // From here a throw out of readResponse leaves "unreadable"; the status branch narrows it to
    // "http_error" or "fault".
    outcome = "unreadable";
    if (reply.status < 200 || reply.status >= 300) {
        outcome = "http_error";
        // A non-2xx answer whose body holds a SOAP fault is rethrown as that fault; otherwise it
        // becomes a TransportError carrying the status code.
        if (auto fault = findFault(reply.body)) {
            outcome = "fault";
            throw *fault;
        }
        throw TransportError(TransportError::Kind::HttpStatus,
                             where + ": HTTP status " + std::to_string(reply.status) +
                                 " without a SOAP fault",
                             reply.status);
    }
    // A one-way operation such as atualizaOifExport has no result element, so an empty 2xx body
    // yields an empty Result instead of a parse error.
    if (op.resultName.empty() && reply.body.empty()) return {};  // one-way answer without body
    try {
        return readResponse(*contract_, op, reply.body);
    } catch (const ResponseError& e) {
        // The parser's message gets an "<operation> at <address>" prefix; the HTTP status is kept
        // alongside it.
        throw ResponseError(where + ": " + e.what(), reply.status);
    }
}

Service bindService(const Contract& contract, std::string address, HttpCaller& caller,
             const Settings& settings) {
    if (address.empty()) address = settings.endpointOf(contract);
    // configure() changes the caller passed in, so every Service bound to the same caller shares
    // its time-out and TLS options.
    caller.configure(settings);
    return Service(contract, std::move(address), settings.namespaceOf(contract), caller);
}

}  // namespace vel::soap
