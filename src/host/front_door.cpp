#include "host/front_door.h"

#include <cctype>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/pages.h"
#include "ops/server_log.h"

namespace vel::host {

namespace {

// "host:port" without the scheme's default port, lower case.
std::string authority(std::string_view hostPort, bool tls) {
    std::string a = lowerAscii(hostPort);
    const std::string_view defaultPort = tls ? ":443" : ":80";
    if (a.size() > defaultPort.size() && a.compare(a.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        a.resize(a.size() - defaultPort.size());
    return a;
}

// Whether the Origin header names this server as the request reached it (scheme and Host).
bool isOwnOrigin(std::string_view origin, const http::HttpRequest& req, bool tls) {
    const std::string_view scheme = tls ? "https://" : "http://";
    if (origin.size() <= scheme.size() || !equalsNoCase(origin.substr(0, scheme.size()), scheme)) return false;
    const std::string_view rest = origin.substr(scheme.size());
    const std::string host = req.get_header_value("Host");
    if (host.empty() || rest.find('/') != std::string_view::npos) return false;
    return authority(rest, tls) == authority(host, tls);
}

void answerRefusal(http::Responder& respond, int status, const std::string& message) {
    http::HttpResponse res;
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(nlohmann::json{{"error", message}}.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace),
                    "application/json");
    respond(std::move(res));
}

}  // namespace

std::optional<std::string> crossSiteRefusal(const http::HttpRequest& req, Guard guard, bool tls) {
    const std::string site = lowerAscii(req.get_header_value("Sec-Fetch-Site"));
    const bool hasOrigin = req.has_header("Origin");
    const std::string origin = req.get_header_value("Origin");
    std::optional<std::string> why;
    if (site == "cross-site" || site == "same-site") why = "the browser marks it as sent from another site (Sec-Fetch-Site: " + site + ")";
    else if (hasOrigin && !isOwnOrigin(origin, req, tls)) why = "it comes from another origin (Origin: " + origin + ")";
    if (!why) return std::nullopt;
    // A link from elsewhere may open a page in the browser's window; opening it runs nothing.
    if (guard == Guard::Page && (req.method == "GET" || req.method == "HEAD") &&
        equalsNoCase(req.get_header_value("Sec-Fetch-Mode"), "navigate") &&
        equalsNoCase(req.get_header_value("Sec-Fetch-Dest"), "document"))
        return std::nullopt;
    return "cross-site request refused: " + *why;
}

void FrontDoor::enter(http::HttpRequest req, http::Responder respond, const Next& next) {
    const Guard guard = guardFor(req.path);
    // A browser asks before a page on another site may send our pages' header: never allowed.
    if (req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method")) {
        ops::serverLog(ops::LogLevel::Warn, "http", "refused cross-origin preflight from " + req.remote_addr + " for " + req.path);
        return answerRefusal(respond, 403, "cross-origin requests are not allowed");
    }
    if (auto why = crossSiteRefusal(req, guard, tls_)) {
        ops::serverLog(ops::LogLevel::Warn, "http",
                       "refused " + req.method + " " + ops::logText(req.path, 120) + " from " + req.remote_addr + ": " + *why);
        return answerRefusal(respond, 403, *why);
    }
    // A REST call that names its session is let in by the session, not by a login.
    if (guard != Guard::Action || (isRestPath(req.path) && !sessionIdOf(req).empty()) || !req.has_header("Authorization"))
        return next(std::move(req), std::move(respond), false);
    auto held = std::make_shared<std::pair<http::HttpRequest, http::Responder>>(std::move(req), std::move(respond));
    rest_.loginGuard().checkAhead(held->first, *rest_.currentConfig(), [held, next](LoginGuard::Ahead ahead) {
        if (ahead == LoginGuard::Ahead::Busy) return held->second(LoginGuard::busyAnswer());
        next(std::move(held->first), std::move(held->second), ahead == LoginGuard::Ahead::Checked);
    });
}

}  // namespace vel::host
