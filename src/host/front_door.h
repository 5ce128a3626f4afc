// The front door: every request to the server passes here before any route sees it.
//
// 1. Cross-site requests are refused. A request that a browser marks as coming from another
//    site (an Origin that is not this server's own, "Origin: null", or Sec-Fetch-Site
//    "cross-site" or "same-site") is answered 403 {"error": ...} and runs nothing. The one
//    exception: a plain GET or HEAD that opens one of the pages in the browser's window (a link
//    to the home page or to /Integracoes from elsewhere); such a page does nothing by being
//    opened. Requests without these headers (schedulers, curl) pass as before. Our own pages
//    send "X-Veltrano-Request: 1" with every call they make: a page on another site cannot
//    send that header without asking the browser's permission first (a CORS preflight, an
//    OPTIONS request), and this server refuses every preflight.
// 2. Logins are checked ahead. For a route that uses the REST login, a Basic login that needs
//    its password checked is queued on the login guard (login_guard.h: throttling per
//    address, one check at a time) and the request waits there without holding a thread; the
//    route is then run on the worker pool and its own login check (RestService::checkLogin)
//    finds the outcome at once, so no route waits for a password check on an event-loop thread.
//
// A new route is a row of the route table (routes.h tells how); its guard there decides what
// the front door lets in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/rest_server.h"
#include "host/routes.h"
#include "http/message.h"
#include "http/server.h"

namespace vel::host {

// Why the request is refused as cross-site, or nullopt when it is not. `tls`: the server
// speaks HTTPS, so its own origin is https://<Host>.
std::optional<std::string> crossSiteRefusal(const http::HttpRequest& req, Guard guard, bool tls);

class FrontDoor {
public:
    // Runs the route: `later` is true when it is called from the login guard's thread after a
    // password check (the route must then not run there: post it to the workers).
    using Next = std::function<void(http::HttpRequest req, http::Responder respond, bool later)>;

    explicit FrontDoor(RestService& rest) : rest_(rest) {}

    // Whether the server speaks HTTPS (set at each start).
    void setTls(bool tls) { tls_ = tls; }

    // Lets the request in (calls `next`) or answers it (403 cross-site or preflight, 503 too
    // many logins waiting).
    void enter(http::HttpRequest req, http::Responder respond, const Next& next);

    // Drops the logins still waiting to be checked (the server stops).
    void drain() { rest_.loginGuard().drain(); }

private:
    RestService& rest_;
    bool tls_ = false;
};

}  // namespace vel::host
