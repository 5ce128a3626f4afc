// Web pages, static files and the generated browser script of the HTTP front end.
//
// The pages (their paths are rows of the route table, routes.cpp):
//   "/" and "/ReverseString"   the home page, from templates/reversestring.html
//   "/ServerFunctionInvoker"   the method test page, from templates/serverfunctioninvoker.html;
//                              only for callers on this machine, for anyone else the path
//                              behaves as if it did not exist
//   "/Integracoes"             the integration log page, from templates/integracoes.html (its
//                              data is served by the operator endpoints, behind the REST login)
//   "/Fluxos"                  the flows dashboard, from templates/fluxos.html (its data: /api/flows,
//                              behind the REST login)
//   any other GET path         a static file under the root folder, if it has a known type,
//                              lies inside the root and not under templates/
//   anything else              a redirect to "/"
//
// Templates are looked up in the working folder's templates/ first (an operator's override),
// then in each folder of PageSettings::templateDirs (beside the program, the install location).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace vel::host {

struct PageSettings {
    std::string rootDir;      // working folder: static files, and templates/ that override the shipped ones
    std::string programFile;  // path of the running program; serverfunctions.js older than it is rewritten
    std::vector<std::string> templateDirs;  // shipped templates, searched in order after rootDir/templates
    std::string scriptDir;    // where js/serverfunctions.js is written and served from (empty: rootDir/js)
};

// The template file `name` as found by the lookup order above; nullopt when none has it.
std::optional<std::filesystem::path> findTemplate(const PageSettings& settings, std::string_view name);

// Answers one request for a path outside /datasnap by the route table's page rows: a page, a
// static file or the redirect. Paths under /datasnap (any case) belong to the REST surface and
// are answered 404 here. The peer address is taken from req.remote_addr.
void servePageRequest(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res);

// The page handlers of the route table.
void serveHomePage(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res);
void serveInvokerPage(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res);
void serveLogPage(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res);
void serveFlowsPage(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res);
// A static file the path names, or the redirect to "/".
void serveFileOrRedirect(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res);

// True for paths that belong to the REST surface: "/datasnap" followed by anything, any case.
bool isRestPath(std::string_view path);

// True when the invoker page may be shown to a caller at this address: only loopback callers.
bool allowServerFunctionInvoker(const std::string& remoteAddr);

// What the page tags are filled with for one request.
struct PageContext {
    std::string scriptName;  // path the pages are mounted under; empty at the root
    int port = 0;            // the port the request came in on
    std::string host;        // the request's Host header
    bool invokerAllowed = false;
};

PageContext pageContextFor(const http::HttpRequest& req);

// Replaces every <#tag> (optionally with attributes: <#tag a=b>) of the template. Tag names
// are compared without regard to case; unknown tags become empty.
std::string fillPageTags(std::string_view templateText, const PageContext& ctx);

// MIME type served for a file name, by extension (any case); nullopt = not served.
std::optional<std::string> staticMimeType(const std::filesystem::path& file);

// Maps a decoded URL path to the file it names under root, or nullopt when the path leaves
// the root (after resolving "..", and symlinks), names the root itself or lies under templates/.
// The file need not exist.
std::optional<std::filesystem::path> resolveStaticPath(const std::filesystem::path& root, std::string_view urlPath);

// The browser script with one function per REST method of TSMVeltrano.
std::string serverFunctionsScript();

// Writes the script to `file` when it is missing, or when it is older than `programFile` (only
// if both times can be read). Returns true when it wrote the file. Throws std::runtime_error
// when the file cannot be written.
bool refreshServerFunctionsScript(const std::filesystem::path& file, const std::filesystem::path& programFile);

}  // namespace vel::host
