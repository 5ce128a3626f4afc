#include "host/rest_server.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "flows/method_table.h"
#include "db/sql_params.h"
#include "host/config.h"
#include "host/rest_login.h"

namespace vel::host {

namespace {

using json = nlohmann::json;

bool equalsNoCase(const std::string& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// JSON with every non-ASCII character escaped as \uXXXX, as the ERP's callers expect.
std::string jsonText(const json& j) { return j.dump(-1, ' ', true); }

void answerError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(jsonText(json{{"error", message}}), "application/json");
}

std::string sessionIdFrom(const httplib::Request& req) {
    // "Pragma: dssession=<id>" (other Pragma directives may stand beside it), or "?sid=<id>".
    if (req.has_param("sid")) return req.get_param_value("sid");
    for (auto it = req.headers.lower_bound("Pragma"); it != req.headers.end() && equalsNoCase(it->first, "Pragma"); ++it) {
        const std::string& v = it->second;
        size_t p = v.find("dssession=");
        if (p == std::string::npos) continue;
        size_t b = p + 10, e = v.find_first_of(", ;", b);
        return v.substr(b, e == std::string::npos ? std::string::npos : e - b);
    }
    return {};
}

std::string randomSessionId() {
    unsigned char buf[16];
    randombytes_buf(buf, sizeof buf);
    char hex[sizeof buf * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, buf, sizeof buf);
    return hex;
}

std::optional<std::string> jsonArg(const json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) return db::oracleNumberText(v.get<double>());
    return v.dump();
}

// "/datasnap/rest/CloseSession[/]": ends the caller's session.
bool isCloseSession(const std::string& target) {
    auto seg = splitPath(target.substr(0, target.find('?')));
    if (seg.size() > 4 && seg.back().empty()) seg.pop_back();
    return seg.size() == 4 && equalsNoCase(seg[1], "datasnap") && equalsNoCase(seg[2], "rest") &&
           equalsNoCase(seg[3], "CloseSession");
}

}  // namespace

std::optional<std::string> parseRestTarget(const std::string& verb, const std::string& target, RestCall& call) {
    std::string path = target.substr(0, target.find('?'));
    auto seg = splitPath(path);
    // "", "datasnap", "rest", "TSMVeltrano", method, args...
    if (seg.size() < 5 || !seg[0].empty() || !equalsNoCase(seg[1], "datasnap") || !equalsNoCase(seg[2], "rest"))
        return "not a REST path: " + path;
    if (!equalsNoCase(httplib::detail::decode_url(seg[3], false), "TSMVeltrano"))
        return "class " + httplib::detail::decode_url(seg[3], false) + " not found";
    if (seg.size() > 5 && seg.back().empty()) seg.pop_back();  // trailing slash
    std::string name = httplib::detail::decode_url(seg[4], false);
    if (name.empty()) return "no method named in " + path;
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);  // a quoted name is taken as it stands
    } else if (verb == "POST") {
        name = "update" + name;
    } else if (verb == "PUT") {
        name = "accept" + name;
    } else if (verb == "DELETE") {
        name = "cancel" + name;
    }
    call.method = name;
    call.args.clear();
    for (size_t i = 5; i < seg.size(); ++i) {
        std::string a = httplib::detail::decode_url(seg[i], false);
        if (a == "null") call.args.push_back(std::nullopt);
        else call.args.push_back(a);
    }
    return std::nullopt;
}

void appendBodyArgs(const std::string& body, RestCall& call) {
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return;
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) throw std::invalid_argument("the request body is not JSON");
    if (j.is_object() && j.contains("_parameters") && j["_parameters"].is_array()) {
        for (const auto& v : j["_parameters"]) call.args.push_back(jsonArg(v));
    } else {
        call.args.push_back(jsonArg(j));
    }
}

RestService::RestService(std::string configPath) : configPath_(std::move(configPath)) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

RestService::~RestService() = default;

void RestService::registerRoutes(httplib::Server& server) {
    // "datasnap" in any case, followed by anything.
    const std::string pattern = "/[dD][aA][tT][aA][sS][nN][aA][pP](/.*)?";
    server.Get(pattern, [this](const httplib::Request& q, httplib::Response& r) { handle(q, r, "GET"); });
    server.Post(pattern, [this](const httplib::Request& q, httplib::Response& r) { handle(q, r, "POST"); });
    server.Put(pattern, [this](const httplib::Request& q, httplib::Response& r) { handle(q, r, "PUT"); });
    server.Delete(pattern, [this](const httplib::Request& q, httplib::Response& r) { handle(q, r, "DELETE"); });
    auto notImplemented = [](const httplib::Request& q, httplib::Response& r) {
        answerError(r, 501, "HTTP method " + q.method + " is not supported by the REST service");
    };
    server.Patch(pattern, notImplemented);
    server.Options(pattern, notImplemented);
}

void RestService::terminateAllSessions() {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.clear();
}

size_t RestService::sessionCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.size();
}

std::shared_ptr<RestService::Session> RestService::findSession(const std::string& id, std::chrono::seconds timeout) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Idle sessions expire (a time-out of 0 means never); a call in progress keeps its
    // session alive through its own reference.
    if (timeout.count() > 0) {
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (now - it->second->lastUsed > timeout) it = sessions_.erase(it);
            else ++it;
        }
    }
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return nullptr;
    it->second->lastUsed = now;
    return it->second;
}

bool RestService::authenticate(const httplib::Request& req, httplib::Response& res) {
    std::string header = req.get_header_value("Authorization");
    auto challenge = [&](const std::string& why) {
        res.set_header("WWW-Authenticate", "Basic realm=\"REST\"");
        answerError(res, 401, why);
        return false;
    };
    if (header.size() < 6 || !equalsNoCase(header.substr(0, 6), "Basic ")) return challenge("login required (HTTP Basic)");
    std::string encoded = header.substr(6);
    std::string decoded(encoded.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), encoded.c_str(), encoded.size(),
                          " ", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return challenge("malformed HTTP Basic login");
    decoded.resize(len);
    size_t colon = decoded.find(':');
    std::string user = colon == std::string::npos ? decoded : decoded.substr(0, colon);
    std::string password = colon == std::string::npos ? "" : decoded.substr(colon + 1);
    if (user.empty()) return challenge("login required: empty user name");

    ServerConfig cfg = config();
    const std::string restUser = cfg.get("RestUser"), hash = cfg.get("RestPasswordHash");
    if (restUser.empty() || hash.empty()) {
        answerError(res, 403,
                    "REST login is not configured on this server: set it with veltrano-server --set-rest-login <user>");
        return false;
    }
    // Verifying an Argon2id hash is slow on purpose; a login verified once is remembered by a
    // keyed digest (never the password itself) until the hash in config.ini changes.
    static const std::vector<unsigned char> key = [] {
        std::vector<unsigned char> k(crypto_generichash_KEYBYTES);
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    std::string material = user + '\0' + password + '\0' + hash;
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(material.data()), material.size(),
                       key.data(), key.size());
    sodium_memzero(material.data(), material.size());
    std::string digestKey(reinterpret_cast<char*>(digest), sizeof digest);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (verifiedLogins_.count(digestKey)) return true;
    }
    if (user != restUser || !verifyRestPassword(hash, password)) {
        answerError(res, 403, "wrong user name or password");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (verifiedLogins_.size() > 1000) verifiedLogins_.clear();
    verifiedLogins_.insert(digestKey);
    return true;
}

ServerConfig RestService::config() {
    // config.ini is read again only when it changed, so a call costs no file parsing.
    std::error_code ec;
    auto stamp = std::filesystem::last_write_time(configPath_, ec);
    std::lock_guard<std::mutex> lock(configMutex_);
    if (ec || !configLoaded_ || stamp != configStamp_) {
        config_ = loadServerConfig(configPath_);
        configStamp_ = ec ? std::filesystem::file_time_type() : stamp;
        configLoaded_ = !ec;
    }
    return config_;
}

std::shared_ptr<RestService::Session> RestService::newSession() {
    ServerConfig cfg = config();
    auto s = std::make_shared<Session>();
    s->id = randomSessionId();
    s->values = core::SessionValues{cfg.database, cfg.user, cfg.password};
    s->settings.odbcDriver = cfg.odbcDriver;
    s->settings.soap = soapSettingsFrom(cfg);
    s->settings.rolePassword = cfg.get("RolePassword");
    if (s->settings.rolePassword.empty()) {
        if (const char* env = std::getenv("VELTRANO_ROLE_PASSWORD")) s->settings.rolePassword = env;
    }
    s->lastUsed = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[s->id] = s;
    return s;
}

void RestService::handle(const httplib::Request& req, httplib::Response& res, const std::string& verb) {
    const std::string& target = req.target.empty() ? req.path : req.target;
    const long long timeoutSeconds = std::max(0LL, config().getInt("SessionTimeout", 1200));
    const std::string sid = sessionIdFrom(req);
    std::shared_ptr<Session> session;
    if (!sid.empty()) {
        session = findSession(sid, std::chrono::seconds(timeoutSeconds));
        if (!session) {
            res.status = 403;
            res.set_content(jsonText(json{{"SessionExpired",
                                           "The specified session has expired due to inactivity or was an invalid Session ID"}}),
                            "application/json");
            return;
        }
    }
    if (isCloseSession(target)) {
        if (session) {
            std::lock_guard<std::mutex> lock(mutex_);
            sessions_.erase(session->id);
        }
        res.set_content(jsonText(json{{"result", json::array({session != nullptr})}}), "application/json");
        return;
    }
    RestCall call;
    if (auto err = parseRestTarget(verb, target, call)) {
        answerError(res, 404, *err);
        return;
    }
    if (!session) {
        if (!authenticate(req, res)) return;
        session = newSession();
    }
    const long long msLeft = timeoutSeconds == 0 ? 0 : timeoutSeconds * 1000;
    res.set_header("Pragma", "dssession=" + session->id + ",dssessionexpires=" + std::to_string(msLeft));

    // Method names are matched without regard to case.
    const flows::MethodRow* method = nullptr;
    for (const auto& m : flows::restMethods())
        if (equalsNoCase(call.method, m.name)) method = &m;
    if (!method) {
        answerError(res, 500, "Method " + call.method + " not found");
        return;
    }
    try {
        if (verb == "POST" || verb == "PUT") appendBodyArgs(req.body, call);
        if (call.args.size() > method->params.size()) {
            answerError(res, 500, "Method " + std::string(method->name) + " takes " + std::to_string(method->params.size()) +
                                      " parameter(s); " + std::to_string(call.args.size()) + " given");
            return;
        }
        std::string result;
        {
            std::lock_guard<std::mutex> lock(session->callMutex);
            if (!session->module) session->module = std::make_unique<core::TSMVeltrano>(session->values, session->settings);
            result = flows::callMethod(*session->module, std::string(method->name), call.args);
            session->lastUsed = std::chrono::steady_clock::now();
        }
        res.status = verb == "PUT" ? 201 : 200;
        res.set_content(jsonText(json{{"result", json::array({result})}}), "application/json");
    } catch (const std::exception& e) {
        answerError(res, 500, e.what());
    }
}

}  // namespace vel::host
