// Counters and timings of the running server, written in the Prometheus text format for
// /metrics (prometheus-cpp's registry and serializer). Process-wide: every session adds to
// the same numbers.
#pragma once

#include <string>
#include <string_view>

namespace vel::ops {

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
// "no_answer" or "unreadable".
void observeSoapCall(std::string_view service, std::string_view outcome, double seconds);

// The Prometheus text of every metric, with the open REST sessions given by the caller.
std::string metricsText(double openSessions);

}  // namespace vel::ops
