// A contract bound to a caller and an address: what the flows call Veltrano's services through.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "soap/contract.h"
#include "soap/http_caller.h"
#include "soap/message.h"
#include "soap/parser.h"
#include "soap/serializer.h"
#include "soap/settings.h"

namespace vel::soap {

class Service;

// The XML of one exchange, as the log keeps it: the request as sent, and the answer as
// received (empty when none arrived).
struct Exchange {
    std::string request, response;
};

// A request being written one entry at a time for Service::send, for sends too large to hold
// all their messages at once (see RequestWriter). Each entry is checked as call() checks its
// parameters, and written when it is added: the caller may free it right away.
class OutgoingRequest {
public:
    void add(const Message& entry);
    std::size_t entries() const { return writer_.entries(); }

private:
    friend class Service;
    OutgoingRequest(std::string where, const Operation& operation, std::string_view serviceNamespace);
    std::string where_;  // "Contract.operation", for the errors
    RequestWriter writer_;
};

class Service {
public:
    Service(const Contract& contract, std::string address, std::string serviceNamespace,
            HttpCaller& caller);

    const Contract& contract() const { return *contract_; }
    const std::string& address() const { return address_; }
    const std::string& serviceNamespace() const { return namespace_; }
    HttpCaller& caller() const { return *caller_; }
    // The same service bound to another caller (one per thread: a caller is not shared).
    Service on(HttpCaller& caller) const {
        Service s(*this);
        s.caller_ = &caller;
        return s;
    }

    // Calls `operation` with its parameter entries (one, or any number for an unbounded
    // parameter; Message::nil entries for a nillable one) and reads its answer.
    // Throws RemoteError for a SOAP fault, TransportError / ResponseError for a failed
    // exchange, and std::logic_error for an unknown operation or parameters of a wrong type.
    // With `xml`, the request sent and the answer received are handed back there, however
    // the call ends.
    Result call(std::string_view operation, const std::vector<Message>& params, Exchange* xml = nullptr) const;
    Result call(std::string_view operation, const Message& param, Exchange* xml = nullptr) const;
    // The same, and the entries are freed as soon as the request is written, before it is
    // sent: a large send then holds its messages and its request text never both at once
    // while waiting for the answer.
    Result call(std::string_view operation, std::vector<Message>&& params, Exchange* xml = nullptr) const;

    // Starts a request of `operation` to be filled entry by entry and sent with send(), which
    // then sends exactly what call() would send with the same entries.
    OutgoingRequest startRequest(std::string_view operation) const;
    Result send(OutgoingRequest&& request, Exchange* xml = nullptr) const;

    // The request envelope call() sends.
    std::string request(std::string_view operation, const std::vector<Message>& params) const;

private:
    const Operation& operation(std::string_view name) const;
    const Operation& operation(std::string_view name, const std::vector<Message>& params) const;
    // Writes the request with `build` and exchanges it, with one log line and one timing.
    Result callWith(const Operation& op, const std::function<std::string()>& build, Exchange* xml) const;
    // The exchange itself; `outcome` follows how far it got (for the log line and metrics).
    Result exchange(const Operation& op, std::string request, const char*& outcome, Exchange* xml) const;

    const Contract* contract_;
    std::string address_;
    std::string namespace_;
    HttpCaller* caller_;
};

// Binds `contract` to `caller`: the address is `address`, or when it is empty the default
// endpoint (settings override, else the contract's); the namespace is the settings override
// or the contract's. Applies the settings' time-out and TLS options to the caller.
Service bindService(const Contract& contract, std::string address, HttpCaller& caller,
             const Settings& settings);

}  // namespace vel::soap
