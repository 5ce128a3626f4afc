#include "host/rest_server.h"

#include <boost/asio/dispatch.hpp>

#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "flows/method_table.h"
#include "db/sql_params.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "ops/last_calls.h"
#include "ops/metrics.h"
#include "ops/server_log.h"

namespace vel::host {

namespace {

using json = nlohmann::json;
namespace asio = boost::asio;

// The parts of a path between its slashes, as views into it.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> out;
    out.reserve(8);
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// JSON with every non-ASCII character escaped as \uXXXX, as the ERP's callers expect. Bytes
// that are not UTF-8 (a method name or an error text built from the caller's input) become
// U+FFFD instead of failing the answer.
std::string jsonText(const json& j) { return j.dump(-1, ' ', true, json::error_handler_t::replace); }

// {"result":[text]}, the answer of every method. Plain printable ASCII, the usual result, is
// written as it stands; anything else goes through the JSON writer for its escapes.
std::string resultJson(const std::string& text) {
    for (const unsigned char c : text)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return jsonText(json{{"result", json::array({text})}});
    std::string out;
    out.reserve(text.size() + 16);
    out.append("{\"result\":[\"").append(text).append("\"]}");
    return out;
}

// The text of an answer: result[0], the error, or the body as it is.
std::string answerText(const std::string& body) {
    const json j = json::parse(body, nullptr, false);
    if (j.is_object()) {
        if (auto r = j.find("result"); r != j.end() && r->is_array() && !r->empty() && (*r)[0].is_string())
            return (*r)[0].get<std::string>();
        if (auto e = j.find("error"); e != j.end() && e->is_string()) return e->get<std::string>();
    }
    return body.substr(0, 200);
}

void answerError(http::HttpResponse& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(jsonText(json{{"error", message}}), "application/json");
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
bool isCloseSession(std::string_view target) {
    auto seg = splitPath(target.substr(0, target.find('?')));
    if (seg.size() > 4 && seg.back().empty()) seg.pop_back();
    return seg.size() == 4 && equalsNoCase(seg[1], "datasnap") && equalsNoCase(seg[2], "rest") &&
           equalsNoCase(seg[3], "CloseSession");
}

}  // namespace

std::string sessionIdOf(const http::HttpRequest& req) {
    // "Pragma: dssession=<id>" (other Pragma directives may stand beside it), or "?sid=<id>".
    if (req.has_param("sid")) return req.get_param_value("sid");
    for (const auto& [name, v] : req.headers) {
        if (!equalsNoCase(name, "Pragma")) continue;
        size_t p = v.find("dssession=");
        if (p == std::string::npos) continue;
        const size_t b = p + 10;
        size_t e = b;
        while (e < v.size() && v[e] != ',' && v[e] != ' ' && v[e] != ';') ++e;
        return v.substr(b, e - b);
    }
    return {};
}

std::optional<std::string> parseRestTarget(const std::string& verb, const std::string& target, RestCall& call) {
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    auto seg = splitPath(path);
    // "", "datasnap", "rest", "TSMVeltrano", method, args...
    if (seg.size() < 5 || !seg[0].empty() || !equalsNoCase(seg[1], "datasnap") || !equalsNoCase(seg[2], "rest"))
        return "not a REST path: " + std::string(path);
    if (!equalsNoCase(http::percentDecode(seg[3], false), "TSMVeltrano"))
        return "class " + http::percentDecode(seg[3], false) + " not found";
    if (seg.size() > 5 && seg.back().empty()) seg.pop_back();  // trailing slash
    std::string name = http::percentDecode(seg[4], false);
    if (name.empty()) return "no method named in " + std::string(path);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);  // a quoted name is taken as it stands
    } else if (verb == "POST") {
        name = "update" + name;
    } else if (verb == "PUT") {
        name = "accept" + name;
    } else if (verb == "DELETE") {
        name = "cancel" + name;
    }
    call.method = std::move(name);
    call.args.clear();
    for (size_t i = 5; i < seg.size(); ++i) {
        std::string a = http::percentDecode(seg[i], false);
        if (a == "null") call.args.push_back(std::nullopt);
        else call.args.push_back(std::move(a));
    }
    return std::nullopt;
}

void appendBodyArgs(const std::string& body, RestCall& call) {
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return;
    // The depth is checked while parsing, before a deeply nested value exists anywhere.
    struct TooDeep {};
    json j;
    try {
        j = json::parse(
            body,
            [](int depth, json::parse_event_t event, json&) {
                if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                    depth >= kMaxJsonDepth)
                    throw TooDeep{};
                return true;
            },
            false);
    } catch (const TooDeep&) {
        throw std::invalid_argument("the request body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    if (j.is_discarded()) throw std::invalid_argument("the request body is not JSON");
    if (j.is_object() && j.contains("_parameters") && j["_parameters"].is_array()) {
        for (const auto& v : j["_parameters"]) call.args.push_back(jsonArg(v));
    } else {
        call.args.push_back(jsonArg(j));
    }
}

RestService::RestService(std::string configPath) : configPath_(std::move(configPath)), liveConfig_(configPath_) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    sweeper_ = std::thread([this] {
        std::unique_lock lock(sweepMutex_);
        while (!sweepStop_) {
            sweepWake_.wait_for(lock, std::chrono::seconds(1));
            if (sweepStop_) break;
            lock.unlock();
            try {
                sweep();
            } catch (...) {
                // A module that fails while closing must not end the sweeper.
            }
            lock.lock();
        }
    });
}

RestService::~RestService() {
    {
        std::lock_guard lock(sweepMutex_);
        sweepStop_ = true;
    }
    sweepWake_.notify_all();
    sweeper_.join();
    terminateAllSessions();
}

void RestService::terminateAllSessions() {
    std::unordered_map<std::string, std::shared_ptr<Session>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended.swap(sessions_);
    }
    // Modules close here, outside the lock; a call still running keeps its own until it ends.
}

size_t RestService::sessionCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.size();
}

size_t RestService::openSessionCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return openCountLocked();
}

size_t RestService::openCountLocked() const {
    size_t n = 0;
    for (const auto& [id, s] : sessions_)
        if (isOpen(*s)) ++n;
    return n;
}

void RestService::sweep() {
    const long long timeoutSeconds = std::max(0LL, config()->getInt("SessionTimeout", 1200));
    if (timeoutSeconds == 0) return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Session>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second->inFlight == 0 && now - it->second->lastUsed > std::chrono::seconds(timeoutSeconds)) {
                ended.push_back(std::move(it->second));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // `ended` goes out of scope here, outside the lock: modules and connections close.
}

RestService::SessionFound RestService::useSession(const std::string& id, std::chrono::seconds timeout, SessionUse use,
                                                  size_t maxSessions, std::shared_ptr<Session>& session) {
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<Session> ended;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return SessionFound::Expired;
    // The sweeper may not have come by yet: an idle session past its time is gone already.
    if (timeout.count() > 0 && it->second->inFlight == 0 && now - it->second->lastUsed > timeout) {
        ended = std::move(it->second);
        sessions_.erase(it);
        return SessionFound::Expired;
    }
    Session& s = *it->second;
    s.lastUsed = now;
    if (use == SessionUse::Close) {
        ended = std::move(it->second);
        sessions_.erase(it);
        return SessionFound::Ready;
    }
    if (use == SessionUse::Call) {
        // A call that names its session: the session keeps its module from now on.
        if (!isOpen(s) && openCountLocked() >= maxSessions) return SessionFound::TooMany;
        s.provisional = false;
        ++s.inFlight;
    }
    session = it->second;
    return SessionFound::Ready;
}

bool RestService::checkLogin(const http::HttpRequest& req, http::HttpResponse& res, bool challenge) {
    return authenticate(req, res, challenge);
}

core::SessionValues sessionValuesFrom(const ServerConfig& cfg) { return {cfg.database, cfg.user, cfg.password}; }

core::ModuleSettings moduleSettingsFrom(const ServerConfig& cfg) {
    core::ModuleSettings s;
    s.odbcDriver = cfg.odbcDriver;
    s.soap = soapSettingsFrom(cfg);
    s.readAhead = static_cast<int>(std::clamp(cfg.getInt("ReadAhead", 16), 0LL, 64LL));
    s.rolePassword = cfg.get("RolePassword");
    if (s.rolePassword.empty()) {
        if (const char* env = std::getenv("VELTRANO_ROLE_PASSWORD")) s.rolePassword = env;
    }
    s.runLeaseSeconds = static_cast<int>(cfg.getInt("RunLeaseSeconds", s.runLeaseSeconds));
    s.runWaitSeconds = static_cast<int>(cfg.getInt("RunWaitSeconds", s.runWaitSeconds));
    s.erpLockWaitSeconds = static_cast<int>(cfg.getInt("ErpLockWaitSeconds", s.erpLockWaitSeconds));
    return s;
}

bool RestService::authenticate(const http::HttpRequest& req, http::HttpResponse& res, bool withChallenge) {
    return guard_.check(req, *config(), res, withChallenge);
}

std::shared_ptr<const ServerConfig> RestService::config() { return liveConfig_.current(); }

std::shared_ptr<RestService::Session> RestService::newSession(const ServerConfig& cfg) {
    const long long maxSessions = std::max(1LL, cfg.getInt("MaxSessions", 200));
    auto s = std::make_shared<Session>();
    s->id = randomSessionId();
    s->values = sessionValuesFrom(cfg);
    s->settings = moduleSettingsFrom(cfg);
    s->lastUsed = std::chrono::steady_clock::now();
    s->provisional = true;
    s->inFlight = 1;  // the call that opens it
    s->strand.emplace(asio::make_strand(*workers_));
    std::vector<std::shared_ptr<Session>> forgotten;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(mutex_);
    if (openCountLocked() >= static_cast<size_t>(maxSessions)) return nullptr;
    forgetIdOnlyLocked(static_cast<size_t>(maxSessions) - 1, forgotten);
    sessions_[s->id] = s;
    return s;
}

void RestService::forgetIdOnlyLocked(size_t keep, std::vector<std::shared_ptr<Session>>& forgotten) {
    // Sessions that hold nothing but an id are kept up to a number; the least recently used go.
    std::vector<SessionMap::iterator> idOnly;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
        if (!isOpen(*it->second)) idOnly.push_back(it);
    if (idOnly.size() <= keep) return;
    std::sort(idOnly.begin(), idOnly.end(), [](const auto& a, const auto& b) { return a->second->lastUsed < b->second->lastUsed; });
    for (size_t i = 0; i < idOnly.size() - keep; ++i) {
        forgotten.push_back(std::move(idOnly[i]->second));
        sessions_.erase(idOnly[i]);
    }
}

// Every answer of the REST surface is counted and logged: method, session, status, duration,
// result text.
struct RestService::CallRecord {
    explicit CallRecord(http::Responder r) : respond(std::move(r)) {}
    http::Responder respond;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string method = "unknown";   // a method of the table, once known
    std::string session = "-";        // the session id's first characters
    std::optional<std::string> text;  // the method's result text, when it ran
    void answer(http::HttpResponse answer) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const bool error = answer.status >= 400;
        ops::countRestCall(method, error, seconds);
        if (flows::findRestMethod(method))
            ops::recordLastCall(method, answer.status, text ? std::move(*text) : answerText(answer.body));
        const ops::LogLevel level = error ? ops::LogLevel::Warn : ops::LogLevel::Info;
        if (ops::logs(level)) {
            const std::string line = method + " session " + session + " status " + std::to_string(answer.status) + " " +
                                     std::to_string(static_cast<long long>(seconds * 1000)) + " ms " +
                                     ops::logText(answer.body, 200);
            ops::serverLog(level, "rest", line);
        }
        respond(std::move(answer));
    }
};

namespace {

http::HttpResponse errorAnswer(int status, const std::string& message) {
    http::HttpResponse res;
    answerError(res, status, message);
    return res;
}

std::string tooManySessions(long long maxSessions) {
    return "the server has too many open sessions (MaxSessions = " + std::to_string(maxSessions) +
           "); try again later, or reuse your session id instead of logging in on every call";
}

// The method of the table of that name, compared without regard to case; nullptr when none.
const flows::MethodRow* methodNamed(const std::string& name) {
    for (const auto& m : flows::restMethods())
        if (equalsNoCase(name, m.name)) return &m;
    return nullptr;
}

}  // namespace

RestService::Limits RestService::limitsOf(const ServerConfig& cfg) {
    return {std::max(0LL, cfg.getInt("SessionTimeout", 1200)), std::max(1LL, cfg.getInt("MaxSessions", 200))};
}

std::optional<http::HttpResponse> RestService::parseRequest(const http::HttpRequest& req, Parsed& parsed) {
    const std::string& verb = req.method;
    if (verb != "GET" && verb != "POST" && verb != "PUT" && verb != "DELETE")
        return errorAnswer(501, "HTTP method " + verb + " is not supported by the REST service");
    parsed.sid = sessionIdOf(req);
    parsed.close = isCloseSession(req.target);
    if (!parsed.close) parsed.badPath = parseRestTarget(verb, req.target, parsed.call);
    return std::nullopt;
}

std::optional<http::HttpResponse> RestService::useNamedSession(const Parsed& parsed, const Limits& limits,
                                                         std::shared_ptr<Session>& session) {
    // What the call does with the session it names is decided under one lock: found or
    // expired, closed, or claimed for the call. An unknown or expired session is answered
    // before a bad path.
    if (!parsed.sid.empty()) {
        const SessionUse use = parsed.close ? SessionUse::Close : parsed.badPath ? SessionUse::Look : SessionUse::Call;
        switch (useSession(parsed.sid, std::chrono::seconds(limits.timeoutSeconds), use,
                           static_cast<size_t>(limits.maxSessions), session)) {
            case SessionFound::Expired: {
                http::HttpResponse res;
                res.status = 403;
                res.set_content(jsonText(json{{"SessionExpired",
                                               "The specified session has expired due to inactivity or was an invalid Session ID"}}),
                                "application/json");
                return res;
            }
            case SessionFound::TooMany:
                return errorAnswer(503, tooManySessions(limits.maxSessions));
            case SessionFound::Ready:
                break;
        }
    }
    if (parsed.close) {
        session.reset();  // the module closes here unless a call still runs in it
        http::HttpResponse res;
        res.set_content(jsonText(json{{"result", json::array({!parsed.sid.empty()})}}), "application/json");
        return res;
    }
    if (parsed.badPath) return errorAnswer(404, *parsed.badPath);
    return std::nullopt;
}

std::optional<http::HttpResponse> RestService::authorise(const http::HttpRequest& req, const ServerConfig& cfg,
                                                   std::shared_ptr<Session>& session) {
    if (session) return std::nullopt;  // a session it named lets the call in
    http::HttpResponse res;
    if (!authenticate(req, res)) return res;
    session = newSession(cfg);
    if (!session) return errorAnswer(503, tooManySessions(limitsOf(cfg).maxSessions));
    return std::nullopt;
}

void RestService::handle(http::HttpRequest req, http::Responder respond) {
    const auto record = std::make_shared<CallRecord>(std::move(respond));
    const std::shared_ptr<const ServerConfig> cfg = config();
    const Limits limits = limitsOf(*cfg);
    Parsed parsed;
    std::shared_ptr<Session> session;
    if (auto refusal = parseRequest(req, parsed)) return record->answer(std::move(*refusal));
    if (auto refusal = useNamedSession(parsed, limits, session)) return record->answer(std::move(*refusal));
    if (auto refusal = authorise(req, *cfg, session)) return record->answer(std::move(*refusal));
    record->session = session->id.substr(0, 8);
    // From here on the call counts as in flight until it is answered; it runs on the session's
    // strand, after the calls of the session before it (here, when the strand is free and this
    // loop thread may run it; else on the workers).
    asio::dispatch(*session->strand, [this, session, record, limits, call = std::move(parsed.call), verb = std::move(req.method),
                                  body = std::move(req.body)]() mutable {
        http::HttpResponse res = runCall(*session, *record, limits, call, verb, body);
        finishCall(session, *record, limits, std::move(res));
    });
}

http::HttpResponse RestService::runCall(Session& session, CallRecord& record, const Limits& limits, RestCall& call,
                                  const std::string& verb, const std::string& body) {
    http::HttpResponse res;
    const long long msLeft = limits.timeoutSeconds == 0 ? 0 : limits.timeoutSeconds * 1000;
    res.set_header("Pragma", "dssession=" + session.id + ",dssessionexpires=" + std::to_string(msLeft));
    // The caller's texts for an unknown method and for too many arguments; callMethod checks
    // both again.
    const flows::MethodRow* method = methodNamed(call.method);
    if (!method) {
        answerError(res, 500, "Method " + call.method + " not found");
        return res;
    }
    record.method = std::string(method->name);
    try {
        if (verb == "POST" || verb == "PUT") appendBodyArgs(body, call);
        if (call.args.size() > method->params.size()) {
            answerError(res, 500, "Method " + std::string(method->name) + " takes " + std::to_string(method->params.size()) +
                                      " parameter(s); " + std::to_string(call.args.size()) + " given");
            return res;
        }
        if (!session.module) session.module = std::make_unique<core::TSMVeltrano>(session.values, session.settings);
        std::string result = flows::callMethod(*session.module, record.method, call.args);
        res.status = verb == "PUT" ? 201 : 200;
        res.set_content(resultJson(result), "application/json");
        record.text = std::move(result);  // the last-calls list needs no parse of the answer
    } catch (const std::exception& e) {
        answerError(res, 500, e.what());
    } catch (...) {
        answerError(res, 500, "the call failed with an unknown error");
    }
    return res;
}

void RestService::finishCall(const std::shared_ptr<Session>& session, CallRecord& record, const Limits& limits,
                             http::HttpResponse answer) {
    bool closeModule = false;
    std::vector<std::shared_ptr<Session>> forgotten;  // freed after the lock is released
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session->lastUsed = std::chrono::steady_clock::now();
        --session->inFlight;
        closeModule = session->provisional;
        if (closeModule) forgetIdOnlyLocked(static_cast<size_t>(limits.maxSessions), forgotten);
    }
    record.answer(std::move(answer));
    // A session nobody has named yet gives back its module once its answer is on its way.
    if (closeModule) session->module.reset();
}

}  // namespace vel::host
