#include "host/pages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "flows/method_table.h"
#include "host/routes.h"
#include "ops/server_log.h"

namespace fs = std::filesystem;

namespace vel::host {

namespace {

constexpr std::string_view kClassName = "TSMVeltrano";
constexpr std::string_view kHomeTemplate = "reversestring.html";
constexpr std::string_view kInvokerTemplate = "serverfunctioninvoker.html";
constexpr std::string_view kLogTemplate = "integracoes.html";
constexpr std::string_view kFlowsTemplate = "fluxos.html";
constexpr std::string_view kTemplatesFolder = "templates";
constexpr std::string_view kScriptFileName = "serverfunctions.js";

// Page tags are pasted into HTML (and into script strings inside it); the Host header comes
// from the caller, so it is escaped before it lands there.
std::string htmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

void servePage(const PageSettings& settings, std::string_view templateName, const PageContext& ctx,
               http::HttpResponse& res) {
    const auto file = findTemplate(settings, templateName);
    auto text = file ? readFile(*file) : std::nullopt;
    if (!text) {
        res.status = 500;
        res.set_content("Page template not found: " + std::string(kTemplatesFolder) + "/" + std::string(templateName),
                        "text/plain; charset=utf-8");
        return;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    // No page of this server may be shown inside a page of another site.
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.set_content(fillPageTags(*text, ctx), "text/html; charset=utf-8");
}

// Serializes regeneration of the script, so two first requests do not write it at once.
std::mutex& scriptMutex() {
    static std::mutex m;
    return m;
}

// Answers the request with a static file when the path names one that may be served.
// Returns false when it does not (the caller then applies the redirect rule).
bool serveStaticFile(const PageSettings& settings, const std::string& urlPath, http::HttpResponse& res) {
    auto file = resolveStaticPath(settings.rootDir, urlPath);
    if (!file) return false;
    auto mime = staticMimeType(*file);
    if (!mime) return false;

    // js/serverfunctions.js is written from the method table on demand: when missing, or when
    // the program has been replaced by a newer build since it was written.
    std::error_code ec;
    fs::path script = fs::weakly_canonical(fs::absolute(settings.rootDir, ec) / "js" / kScriptFileName, ec);
    if (!ec && *file == script && !settings.scriptDir.empty()) {
        // The script lives in the server's own folder, never in the working folder.
        file = fs::path(settings.scriptDir) / kScriptFileName;
        script = *file;
    }
    if (!ec && *file == script) {
        try {
            std::lock_guard lock(scriptMutex());
            refreshServerFunctionsScript(*file, settings.programFile);
        } catch (const std::exception& e) {
            res.status = 500;
            res.set_content(e.what(), "text/plain; charset=utf-8");
            return true;
        }
    }

    if (!fs::is_regular_file(*file, ec)) return false;
    auto data = readFile(*file);
    if (!data) return false;
    res.status = 200;
    res.set_content(std::move(*data), *mime);
    return true;
}

bool isJsIdentifier(std::string_view s) {
    static const std::regex re(R"([A-Za-z_$][A-Za-z0-9_$]*)");
    return std::regex_match(s.begin(), s.end(), re);
}

}  // namespace

std::optional<fs::path> findTemplate(const PageSettings& settings, std::string_view name) {
    std::vector<fs::path> folders{fs::path(settings.rootDir) / kTemplatesFolder};
    for (const auto& d : settings.templateDirs) folders.emplace_back(d);
    for (const auto& folder : folders) {
        std::error_code ec;
        fs::path file = folder / name;
        if (fs::is_regular_file(file, ec)) return file;
    }
    return std::nullopt;
}

bool allowServerFunctionInvoker(const std::string& remoteAddr) {
    // The IPv4 and IPv6 loopback addresses, the latter in its full and short form. A server
    // listening on an IPv6 socket that also takes IPv4 reports local IPv4 callers in the
    // IPv4-mapped form "::ffff:127.0.0.1", which is the same loopback caller.
    return remoteAddr == "127.0.0.1" || remoteAddr == "0:0:0:0:0:0:0:1" || remoteAddr == "::1" ||
           remoteAddr == "::ffff:127.0.0.1";
}

PageContext pageContextFor(const http::HttpRequest& req) {
    PageContext ctx;
    ctx.scriptName = "";  // the pages are mounted at the root of the server
    ctx.port = req.local_port;
    ctx.host = req.get_header_value("Host");
    ctx.invokerAllowed = allowServerFunctionInvoker(req.remote_addr);
    return ctx;
}

std::string fillPageTags(std::string_view templateText, const PageContext& ctx) {
    // <#name> or <#name attr=value ...>; the attributes are accepted and ignored.
    static const std::regex tag(R"(<#([A-Za-z_][A-Za-z0-9_]*)([^>]*)>)");
    std::string out;
    out.reserve(templateText.size());
    auto begin = templateText.begin();
    auto last = begin;
    for (std::regex_iterator<std::string_view::const_iterator> it(templateText.begin(), templateText.end(), tag), end;
         it != end; ++it) {
        const auto& m = *it;
        out.append(last, m[0].first);
        last = m[0].second;
        std::string name = lowerAscii(m[1].str());
        if (name == "urlpath") out += htmlEscape(ctx.scriptName);
        else if (name == "port") out += std::to_string(ctx.port);
        else if (name == "host") out += htmlEscape(ctx.host);
        else if (name == "classname") out += kClassName;
        else if (name == "loginrequired") out += "true";  // the REST dispatcher always asks for a login
        else if (name == "serverfunctionsjs") out += htmlEscape(ctx.scriptName) + "/js/" + std::string(kScriptFileName);
        else if (name == "servertime") out += ops::localTimeNow();
        else if (name == "serverfunctioninvoker") {
            if (ctx.invokerAllowed)
                out += "<div><a href=\"" + htmlEscape(ctx.scriptName) +
                       "/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a></div>";
        }
        // any other tag is dropped
    }
    out.append(last, templateText.end());
    return out;
}

std::optional<std::string> staticMimeType(const fs::path& file) {
    std::string ext = lowerAscii(file.extension().string());
    if (ext == ".css") return "text/css";
    if (ext == ".js") return "text/javascript";
    if (ext == ".png") return "image/x-png";
    if (ext == ".htm" || ext == ".html") return "text/html";
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    return std::nullopt;
}

std::optional<fs::path> resolveStaticPath(const fs::path& root, std::string_view urlPath) {
    if (urlPath.find('\0') != std::string_view::npos) return std::nullopt;
    // The URL path is taken relative to the root, whatever number of leading slashes it has;
    // an absolute file name in the URL thus names a file below the root.
    size_t skip = urlPath.find_first_not_of('/');
    if (skip == std::string_view::npos) return std::nullopt;
    fs::path relative{std::string(urlPath.substr(skip))};

    std::error_code ec;
    fs::path base = fs::absolute(root, ec);
    if (ec) return std::nullopt;
    base = fs::weakly_canonical(base, ec);
    if (ec) return std::nullopt;
    // Resolves "." and "..", and every symlink along the existing part of the path, so that the
    // check below sees where the file really is.
    fs::path candidate = fs::weakly_canonical(base / relative, ec);
    if (ec) return std::nullopt;

    // Component-wise prefix check ("/srv/www" must not accept "/srv/www2/x").
    auto [b, c] = std::mismatch(base.begin(), base.end(), candidate.begin(), candidate.end());
    if (b != base.end()) return std::nullopt;
    if (c == candidate.end()) return std::nullopt;  // the root folder itself
    // The page templates are read by the server, never handed out. Compared without regard to
    // case so that "Templates" cannot reach them on a case-insensitive file system either.
    if (equalsNoCase(c->string(), kTemplatesFolder)) return std::nullopt;
    return candidate;
}

std::string serverFunctionsScript() {
    using nlohmann::json;
    std::string restPath = "/datasnap/rest/" + std::string(kClassName) + "/";

    std::string out;
    out += R"JS(// serverfunctions.js: browser calls of the REST methods of )JS" + std::string(kClassName) + R"JS(.
// Written by veltrano-server from its own method table and written again whenever the program is
// newer than this file, so changes made here do not last.
//
//   setLogin("user", "password");                  // once; sent as HTTP Basic until a session exists
//   updateProduto("S", 0).then(function (text) { ... });
//
// Every method returns a Promise of its text (result[0] of the JSON answer). A failed call
// rejects with an Error carrying the server's message. The session id the server sends in
// "Pragma: dssession=<id>,..." is kept and sent back on later calls; when the server reports the
// session as expired, the call is repeated once with the login.
(function (global) {
  "use strict";

  var restPath = )JS" + json(restPath).dump() + R"JS(;
  var login = null;      // { user, password } from setLogin
  var sessionId = null;  // from the Pragma header of the last answer that carried one
  var lastStatus = null; // HTTP status of the last answer

  function basicAuthorization(user, password) {
    // UTF-8 before Base64, so that non-ASCII names and passwords arrive intact.
    var bytes = new TextEncoder().encode(user + ":" + password);
    var binary = "";
    for (var i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
    return "Basic " + btoa(binary);
  }

  function setLogin(user, password) {
    login = { user: String(user), password: String(password) };
    sessionId = null;
  }

  function getSessionId() {
    return sessionId;
  }

  function getLastStatus() {
    return lastStatus;
  }

  // null travels as the segment "null" (a null value), undefined as an empty segment.
  function encodeArgument(value) {
    if (value === null) return "null";
    if (value === undefined) return "";
    return encodeURIComponent(String(value));
  }

  function errorText(response, body, text) {
    if (body && typeof body === "object") {
      if (typeof body.error === "string") return body.error;
      if (typeof body.SessionExpired === "string") return body.SessionExpired;
    }
    return "HTTP " + response.status + (text ? ": " + text : "");
  }

  function send(request, retried) {
    // The header marks a call made by this server's own pages (a page on another site cannot
    // send it without a preflight, which the server refuses).
    var headers = { "X-Veltrano-Request": "1" };
    var usedSession = sessionId;
    if (usedSession) headers["Pragma"] = "dssession=" + usedSession;
    else if (login) headers["Authorization"] = basicAuthorization(login.user, login.password);
    if (request.body !== undefined) headers["Content-Type"] = "application/json";
    return fetch(request.url, {
      method: request.method,
      headers: headers,
      body: request.body,
      cache: "no-store",
      credentials: "same-origin"
    }).then(function (response) {
      lastStatus = response.status;
      var found = /(?:^|[\s,;])dssession=([^\s,;]+)/i.exec(response.headers.get("Pragma") || "");
      if (found) sessionId = found[1];
      return response.text().then(function (text) {
        var body = null;
        try { body = text ? JSON.parse(text) : null; } catch (e) { body = null; }
        if (response.status === 403 && usedSession && body && typeof body === "object" && "SessionExpired" in body) {
          if (sessionId === usedSession) sessionId = null;
          if (login && !retried) return send(request, true);
        }
        if (!response.ok) {
          var failure = new Error(errorText(response, body, text));
          failure.status = response.status;
          throw failure;
        }
        if (!body || !Array.isArray(body.result)) throw new Error("Unexpected answer from the server: " + text);
        return body.result[0];
      });
    });
  }

  function callMethod(name, args) {
    var dotSegment = args.some(function (a) { return a === "." || a === ".."; });
    if (dotSegment) {
      // Browsers remove "." and ".." path segments, even percent-encoded ones, so such
      // arguments go in the body of a POST naming the method in quotes (taken as is).
      var values = args.map(function (a) { return a === undefined ? "" : a; });
      return send({ method: "POST", url: restPath + "%22" + name + "%22/",
                    body: JSON.stringify({ _parameters: values }) }, false);
    }
    var url = restPath + name + "/" + args.map(function (a) { return encodeArgument(a) + "/"; }).join("");
    return send({ method: "GET", url: url }, false);
  }
)JS";

    json meta = json::array();
    std::string exports;
    for (const auto& m : flows::restMethods()) {
        std::string name(m.name);
        if (!isJsIdentifier(name)) throw std::logic_error("REST method name is not a script identifier: " + name);
        std::string params, signature;
        json metaParams = json::array();
        for (const auto& p : m.params) {
            std::string pn(p.name);
            if (!isJsIdentifier(pn)) throw std::logic_error("REST parameter name is not a script identifier: " + pn);
            const char* type = p.type == flows::ParamType::Number ? "number" : "string";
            params += (params.empty() ? "" : ", ") + pn;
            signature += (signature.empty() ? "" : ", ") + pn + ": " + type;
            metaParams.push_back({{"name", pn}, {"type", type}, {"meaning", std::string(p.meaning)}});
        }
        meta.push_back({{"name", name}, {"params", metaParams}, {"built", m.built}});
        out += "\n  // " + name + "(" + signature + "): Promise<string>\n";
        out += "  function " + name + "(" + params + ") {\n";
        out += "    return callMethod(" + json(name).dump() + ", [" + params + "]);\n";
        out += "  }\n";
        exports += "  api." + name + " = " + name + ";\n";
        exports += "  global." + name + " = " + name + ";\n";
    }

    out += "\n  // The methods with their parameters, in call order; the invoker page builds its forms from it.\n";
    out += "  var api = {\n";
    out += "    className: " + json(std::string(kClassName)).dump() + ",\n";
    out += "    methods: " + meta.dump() + ",\n";
    out += "    setLogin: setLogin,\n";
    out += "    getSessionId: getSessionId,\n";
    out += "    getLastStatus: getLastStatus\n";
    out += "  };\n";
    out += exports;
    out += "  global." + std::string(kClassName) + " = api;\n";
    out += "  global.setLogin = setLogin;\n";
    out += "})(typeof globalThis !== \"undefined\" ? globalThis : this);\n";
    return out;
}

bool refreshServerFunctionsScript(const fs::path& file, const fs::path& programFile) {
    std::error_code ec;
    bool exists = fs::exists(file, ec);
    if (exists) {
        if (programFile.empty()) return false;
        std::error_code e1, e2;
        auto fileTime = fs::last_write_time(file, e1);
        auto programTime = fs::last_write_time(programFile, e2);
        if (e1 || e2 || !(fileTime < programTime)) return false;
    }

    // Written to a temporary file and renamed, so a reader never sees half a script.
    fs::create_directories(file.parent_path(), ec);
    std::random_device rd;
    fs::path tmp = file;
    tmp += ".tmp" + std::to_string(rd());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("Cannot write " + file.string() + ": " + std::strerror(errno));
        out << serverFunctionsScript();
        out.close();
        if (!out) {
            fs::remove(tmp, ec);
            throw std::runtime_error("Cannot write " + file.string());
        }
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(tmp, ignore);
        throw std::runtime_error("Cannot write " + file.string() + ": " + ec.message());
    }
    return true;
}

void serveHomePage(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res) {
    servePage(settings, kHomeTemplate, pageContextFor(req), res);
}

void serveInvokerPage(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res) {
    // For callers elsewhere this path is not answered here and goes on like any unknown path.
    const PageContext ctx = pageContextFor(req);
    if (!ctx.invokerAllowed) return serveFileOrRedirect(settings, req, res);
    servePage(settings, kInvokerTemplate, ctx, res);
}

void serveLogPage(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res) {
    servePage(settings, kLogTemplate, pageContextFor(req), res);
}

void serveFlowsPage(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res) {
    servePage(settings, kFlowsTemplate, pageContextFor(req), res);
}

void serveFileOrRedirect(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res) {
    if ((req.method == "GET" || req.method == "HEAD") && serveStaticFile(settings, req.path, res)) return;
    res.set_redirect(pageContextFor(req).scriptName + "/");
}

void servePageRequest(const PageSettings& settings, const http::HttpRequest& req, http::HttpResponse& res) {
    const Route& route = routeFor(req.path);
    if (route.runs == Runs::Session) {  // the REST surface's; the router never sends it here
        res.status = 404;
        return;
    }
    if (route.runs != Runs::Loop) return serveFileOrRedirect(settings, req, res);  // the operator's data
    serveRoute(route, RouteContext{nullptr, settings}, req, res);
}

bool isRestPath(std::string_view path) { return routeFor(path).runs == Runs::Session; }

}  // namespace vel::host
