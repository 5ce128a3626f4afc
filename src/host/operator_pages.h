// What an operator uses beside the REST methods:
//   /health              checks the ERP connection and that the API registry reads: 200 or 503
//                        {"status":"ok"|"failed","time":...} for anyone; with the REST login
//                        also "checks", naming what failed
//   /metrics             Prometheus text format; for loopback callers, others need the REST login
//   /Integracoes/dados   the integration log, newest first, filtered and paged (REST login)
//   /Integracoes/xml     the request and response XML of one log row, pretty-printed (REST login)
//   /api/flows           the flows dashboard's data, one entry per REST method (REST login)
//   /api/flows/pendentes?metodo=<m>  the failure rows a bulk reprocess of <m> runs (REST login)
//   /api/check           the self-check, as --check runs it (REST login)
// Each opens its own ERP connection with the sessions' login, so nothing here holds a session.
#pragma once

#include <string_view>

#include "http/message.h"
#include "host/rest_server.h"

namespace vel::host {

// The handlers of these paths (rows of the route table, routes.cpp). Each may block on the ERP:
// they run on the worker pool. The rows of the last five check the REST login before these run.
void serveHealth(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res);
void serveMetrics(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res);
void serveLogRows(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res);
void serveLogXml(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res);
void serveFlows(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res);
void servePendingForReprocess(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res);
void serveSelfCheck(RestService& rest, const http::HttpRequest& req, http::HttpResponse& res);

// Rows per page of the integration log page (the most a caller may ask for).
inline constexpr int kMaxLogPage = 200;

}  // namespace vel::host
