#include "host/rest_server.h"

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

void answerError(HttpResponse& res, int status, const std::string& message) {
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

std::string sessionIdOf(const HttpRequest& req) {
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
    if (!equalsNoCase(percentDecode(seg[3], false), "TSMVeltrano"))
        return "class " + percentDecode(seg[3], false) + " not found";
    if (seg.size() > 5 && seg.back().empty()) seg.pop_back();  // trailing slash
    std::string name = percentDecode(seg[4], false);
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
        std::string a = percentDecode(seg[i], false);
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

bool RestService::checkLogin(const HttpRequest& req, HttpResponse& res, bool challenge) {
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

bool RestService::authenticate(const HttpRequest& req, HttpResponse& res, bool withChallenge) {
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

template <class Task>
void RestService::runSerial(const std::shared_ptr<Session>& s, Task&& task) {
    {
        std::lock_guard lock(s->queueMutex);
        if (s->running) {
            s->queue.emplace_back(std::forward<Task>(task));
            return;
        }
        s->running = true;
    }
    task();
    runQueued(s);
}

void RestService::runQueued(const std::shared_ptr<Session>& s) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(s->queueMutex);
            if (s->queue.empty()) {
                s->running = false;
                return;
            }
            task = std::move(s->queue.front());
            s->queue.pop_front();
        }
        task();
    }
}

void RestService::handle(const HttpRequest& req, const Responder& respondToCaller) {
    // Every answer is counted and logged: method, session, status, duration, result text.
    struct CallRecord {
        explicit CallRecord(Responder r) : respond(std::move(r)) {}
        Responder respond;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
        std::string method = "unknown";  // a method of the table, once known
        std::string session = "-";       // the session id's first characters
        std::optional<std::string> text;  // the method's result text, when it ran
        void answer(HttpResponse answer) {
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
    const auto record = std::make_shared<CallRecord>(respondToCaller);
    const auto respond = [record](HttpResponse answer) { record->answer(std::move(answer)); };
    HttpResponse res;
    const std::string& verb = req.method;
    if (verb != "GET" && verb != "POST" && verb != "PUT" && verb != "DELETE") {
        answerError(res, 501, "HTTP method " + verb + " is not supported by the REST service");
        return respond(std::move(res));
    }
    const std::shared_ptr<const ServerConfig> cfgRef = config();
    const ServerConfig& cfg = *cfgRef;
    const long long timeoutSeconds = std::max(0LL, cfg.getInt("SessionTimeout", 1200));
    const long long maxSessions = std::max(1LL, cfg.getInt("MaxSessions", 200));
    auto tooMany = [maxSessions] {
        return "the server has too many open sessions (MaxSessions = " + std::to_string(maxSessions) +
               "); try again later, or reuse your session id instead of logging in on every call";
    };
    // The path is read first; what the call does with a session it names is then decided under
    // one lock: found or expired, closed, or claimed for the call.
    const std::string sid = sessionIdOf(req);
    const bool close = isCloseSession(req.target);
    RestCall call;
    std::optional<std::string> badPath;
    if (!close) badPath = parseRestTarget(verb, req.target, call);
    std::shared_ptr<Session> session;
    if (!sid.empty()) {
        const SessionUse use = close ? SessionUse::Close : badPath ? SessionUse::Look : SessionUse::Call;
        switch (useSession(sid, std::chrono::seconds(timeoutSeconds), use, static_cast<size_t>(maxSessions), session)) {
            case SessionFound::Expired:
                res.status = 403;
                res.set_content(jsonText(json{{"SessionExpired",
                                               "The specified session has expired due to inactivity or was an invalid Session ID"}}),
                                "application/json");
                return respond(std::move(res));
            case SessionFound::TooMany:
                answerError(res, 503, tooMany());
                return respond(std::move(res));
            case SessionFound::Ready:
                break;
        }
    }
    if (close) {
        session.reset();  // the module closes here unless a call still runs in it
        res.set_content(jsonText(json{{"result", json::array({!sid.empty()})}}), "application/json");
        return respond(std::move(res));
    }
    if (badPath) {
        answerError(res, 404, *badPath);
        return respond(std::move(res));
    }
    if (!session) {
        if (!authenticate(req, res)) return respond(std::move(res));
        session = newSession(cfg);
        if (!session) {
            answerError(res, 503, tooMany());
            return respond(std::move(res));
        }
    }
    // From here on the call counts as in flight until `finish` answers it.
    auto finish = [this, session, respond, maxSessions](HttpResponse answer) mutable {
        bool closeModule = false;
        std::vector<std::shared_ptr<Session>> forgotten;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            session->lastUsed = std::chrono::steady_clock::now();
            --session->inFlight;
            closeModule = session->provisional;
            if (closeModule) forgetIdOnlyLocked(static_cast<size_t>(maxSessions), forgotten);
        }
        respond(std::move(answer));
        // A session nobody has named yet gives back its module once its answer is on its way.
        if (closeModule) session->module.reset();
    };

    record->session = session->id.substr(0, 8);
    const long long msLeft = timeoutSeconds == 0 ? 0 : timeoutSeconds * 1000;
    res.set_header("Pragma", "dssession=" + session->id + ",dssessionexpires=" + std::to_string(msLeft));

    // Method names are matched without regard to case.
    const flows::MethodRow* method = nullptr;
    for (const auto& m : flows::restMethods())
        if (equalsNoCase(call.method, m.name)) method = &m;
    if (method) record->method = std::string(method->name);
    if (!method) {
        answerError(res, 500, "Method " + call.method + " not found");
        return runSerial(session, [finish = std::move(finish), res = std::move(res)]() mutable { finish(std::move(res)); });
    }
    try {
        if (verb == "POST" || verb == "PUT") appendBodyArgs(req.body, call);
    } catch (const std::exception& e) {
        answerError(res, 500, e.what());
        return runSerial(session, [finish = std::move(finish), res = std::move(res)]() mutable { finish(std::move(res)); });
    }
    if (call.args.size() > method->params.size()) {
        answerError(res, 500, "Method " + std::string(method->name) + " takes " + std::to_string(method->params.size()) +
                                  " parameter(s); " + std::to_string(call.args.size()) + " given");
        return runSerial(session, [finish = std::move(finish), res = std::move(res)]() mutable { finish(std::move(res)); });
    }
    // Everything the call needs moves into it: no copies of the answer or of the responder.
    runSerial(session, [session, record, finish = std::move(finish), res = std::move(res), call = std::move(call),
                        name = std::string(method->name), put = verb == "PUT"]() mutable {
        try {
            if (!session->module) session->module = std::make_unique<core::TSMVeltrano>(session->values, session->settings);
            std::string result = flows::callMethod(*session->module, name, call.args);
            res.status = put ? 201 : 200;
            res.set_content(resultJson(result), "application/json");
            record->text = std::move(result);  // the last-calls list needs no parse of the answer
        } catch (const std::exception& e) {
            answerError(res, 500, e.what());
        } catch (...) {
            answerError(res, 500, "the call failed with an unknown error");
        }
        finish(std::move(res));
    });
}

}  // namespace vel::host
