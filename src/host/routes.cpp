#include "host/routes.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "host/operator_pages.h"
#include "host/rest_server.h"
#include "ops/server_log.h"

namespace vel::host {

namespace {

using http::HttpRequest;
using http::HttpResponse;

template <void (*F)(const PageSettings&, const http::HttpRequest&, http::HttpResponse&)>
void page(const RouteContext& ctx, const http::HttpRequest& req, http::HttpResponse& res) {
    F(ctx.pages, req, res);
}

template <void (*F)(RestService&, const http::HttpRequest&, http::HttpResponse&)>
void operatorData(const RouteContext& ctx, const http::HttpRequest& req, http::HttpResponse& res) {
    F(*ctx.rest, req, res);
}

// Every route of the server.
constexpr Route kRoutes[] = {
    // The REST methods.
    {"/datasnap", true, Guard::Action, Login::None, Runs::Session, nullptr},
    // The operator's: health and metrics have rules of their own (operator_pages.h); the log's
    // and the dashboard's data only with the REST login.
    {"/health", false, Guard::Action, Login::None, Runs::Pool, operatorData<serveHealth>},
    {"/metrics", false, Guard::Action, Login::None, Runs::Pool, operatorData<serveMetrics>},
    {"/Integracoes/dados", false, Guard::Action, Login::Rest, Runs::Pool, operatorData<serveLogRows>},
    {"/Integracoes/xml", false, Guard::Action, Login::Rest, Runs::Pool, operatorData<serveLogXml>},
    {"/api/flows", false, Guard::Action, Login::Rest, Runs::Pool, operatorData<serveFlows>},
    {"/api/flows/pendentes", false, Guard::Action, Login::Rest, Runs::Pool, operatorData<servePendingForReprocess>},
    {"/api/check", false, Guard::Action, Login::Rest, Runs::Pool, operatorData<serveSelfCheck>},
    // Other paths under the data prefixes hold no data: a static file or the redirect, with
    // the data's guard.
    {"/api/", true, Guard::Action, Login::None, Runs::Loop, page<serveFileOrRedirect>},
    {"/Integracoes/", true, Guard::Action, Login::None, Runs::Loop, page<serveFileOrRedirect>},
    // The pages.
    {"", false, Guard::Page, Login::None, Runs::Loop, page<serveHomePage>},
    {"/", false, Guard::Page, Login::None, Runs::Loop, page<serveHomePage>},
    {"/ReverseString", false, Guard::Page, Login::None, Runs::Loop, page<serveHomePage>},
    {"/ServerFunctionInvoker", false, Guard::Page, Login::None, Runs::Loop, page<serveInvokerPage>},
    {"/Integracoes", false, Guard::Page, Login::None, Runs::Loop, page<serveLogPage>},
    {"/Fluxos", false, Guard::Page, Login::None, Runs::Loop, page<serveFlowsPage>},
};

// Any other path: a static file or the redirect to "/".
constexpr Route kOtherPath{"", true, Guard::Page, Login::None, Runs::Loop, page<serveFileOrRedirect>};

bool matches(const Route& r, std::string_view path) {
    if (!r.prefix) return equalsNoCase(path, r.path);
    return path.size() >= r.path.size() && equalsNoCase(path.substr(0, r.path.size()), r.path);
}

void answerError(http::HttpResponse& res, int status, const std::string& message) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(nlohmann::json{{"error", message}}.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace),
                    "application/json");
}

}  // namespace

const Route& routeFor(std::string_view path) {
    for (const Route& r : kRoutes)
        if (matches(r, path)) return r;
    return kOtherPath;
}

void serveRoute(const Route& route, const RouteContext& ctx, const http::HttpRequest& req, http::HttpResponse& res) {
    if (route.runs != Runs::Pool) return route.serve(ctx, req, res);
    // Work on the pool reads the ERP or a peer: a bad argument is answered 400, any other
    // failure 500 with its reason, logged.
    try {
        if (route.login == Login::Rest && !ctx.rest->checkLogin(req, res, false)) return;
        route.serve(ctx, req, res);
    } catch (const std::invalid_argument& e) {
        answerError(res, 400, e.what());
    } catch (const std::exception& e) {
        ops::serverLog(ops::LogLevel::Error, "pages", req.path + ": " + e.what());
        answerError(res, 500, e.what());
    }
}

}  // namespace vel::host
