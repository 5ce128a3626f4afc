// The route table: every path the server answers, in one place. A row gives the path (or a
// prefix: the path and everything below it), the access rule its requests meet at the front
// door, where the request runs, and what answers it. Paths are compared without regard to
// case; exact rows are listed before the prefixes they fall under.
//
// A new route is one row in routes.cpp:
// - guard: Guard::Page for a page a link from elsewhere may open, Guard::Action for anything
//   that reads data or runs something (refused cross-site; a Basic login is checked ahead);
// - login: Login::Rest when the handler may run only for callers with the REST login (checked
//   before it runs; a refusal is answered to the page's script, without the browser's prompt);
// - runs: Runs::Loop for quick work that never waits (pages, files), Runs::Pool for work that
//   may wait on the ERP or a peer, Runs::Session for the REST surface only;
// - serve: fills the answer. Pages' scripts send "X-Veltrano-Request: 1" and the login fields'
//   Authorization header (never rely on the browser's stored login).
#pragma once

#include <string_view>

#include "host/pages.h"
#include "http/message.h"

namespace vel::host {

class RestService;

enum class Guard {
    Page,    // may be opened from another site by a top-level GET/HEAD; refused cross-site otherwise
    Action,  // reads data or runs something: refused cross-site; its Basic login is checked ahead
};

enum class Login {
    None,  // the handler decides (a page, or a path with rules of its own)
    Rest,  // only with the REST login
};

enum class Runs {
    Loop,     // on the event-loop thread that read the request: must not wait
    Pool,     // on the worker pool: may wait on the ERP
    Session,  // the REST surface: read on the loop thread, run on the session's strand (call_executor.h)
};

// What a handler may use.
struct RouteContext {
    RestService* rest;  // null where only pages are served (pages outside the server)
    const PageSettings& pages;
};

using Serve = void (*)(const RouteContext& ctx, const http::HttpRequest& req, http::HttpResponse& res);

struct Route {
    std::string_view path;
    bool prefix;  // the path and everything below it
    Guard guard;
    Login login;
    Runs runs;
    Serve serve;  // null for Runs::Session (RestService::handle answers)
};

// The row of a path; a path no row names is served as a static file or the redirect to "/"
// (a page row that runs on the loop).
const Route& routeFor(std::string_view path);

// Answers the request by its row (not for Runs::Session): the login of Login::Rest rows first;
// on the pool, a bad argument is answered 400 and any other failure 500 with its reason.
void serveRoute(const Route& route, const RouteContext& ctx, const http::HttpRequest& req, http::HttpResponse& res);

// The guard of a path.
inline Guard guardFor(std::string_view path) { return routeFor(path).guard; }

}  // namespace vel::host
