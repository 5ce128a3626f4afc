// The REST surface: server methods of TSMVeltrano under /datasnap/rest/TSMVeltrano/<method>/<args>,
// HTTP Basic login checked against config.ini, sessions carried in the "Pragma: dssession=<id>"
// header, one integration module per session.
//
// Session lifetime:
// - A session idle for SessionTimeout seconds (default 1200; 0 = never) ends; a sweeper frees
//   it, with its module and ERP connection, on its own schedule, whoever calls.
// - A call that logs in with Basic and sends no session id opens a session whose module (and
//   ERP connection) is closed as soon as its answer is sent. Its id stays valid like any
//   other, so the Pragma header the caller got still means what it says: a caller that sends
//   the id again gets the same session, which from then on keeps its module between calls.
//   Ids that were never used again hold nothing but the id; when more than MaxSessions of them
//   wait, the oldest are forgotten first.
// - At most MaxSessions sessions (default 200) hold a module or run a call at one time; a call
//   that would open one more is answered 503.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/tsm_veltrano.h"
#include "host/config.h"
#include "host/http_message.h"
#include "host/http_server.h"
#include "host/live_config.h"
#include "host/login_guard.h"

namespace vel::host {

// A REST call as the URL and body give it, before it reaches a module.
struct RestCall {
    std::string method;                              // the method's name as resolved from verb and URL
    std::vector<std::optional<std::string>> args;   // texts; nullopt = null
};

// How deeply a JSON argument may nest (arrays and objects inside each other).
inline constexpr int kMaxJsonDepth = 64;

// Resolves the verb and path of a request into a method name and URL arguments.
// Returns an error text (and leaves `call` unspecified) when the path is not a REST path of
// TSMVeltrano. `verb` is GET, POST, PUT or DELETE.
std::optional<std::string> parseRestTarget(const std::string& verb, const std::string& target, RestCall& call);

// Appends the arguments a POST or PUT body carries: one JSON value, or {"_parameters":[...]}.
// Throws std::invalid_argument for a body that is not JSON or nests deeper than kMaxJsonDepth.
void appendBodyArgs(const std::string& body, RestCall& call);

// The session id a REST call names: "Pragma: dssession=<id>" or "?sid=<id>"; "" when none.
std::string sessionIdOf(const HttpRequest& req);

// The ERP login and module settings a session gets from config.ini.
core::SessionValues sessionValuesFrom(const ServerConfig& cfg);
core::ModuleSettings moduleSettingsFrom(const ServerConfig& cfg);

class RestService {
public:
    explicit RestService(std::string configPath);
    ~RestService();

    // Answers one request under /datasnap. Runs on a worker thread: it may wait for the login
    // check, for the session's previous call and for the flow. `respond` is called exactly once,
    // possibly later from another worker when the session is busy.
    void handle(const HttpRequest& req, const Responder& respond);

    // Ends every session, and with it every module and its database connection.
    void terminateAllSessions();
    // Every session, including those that hold nothing but their id.
    size_t sessionCount();
    // Sessions that count toward MaxSessions: those that hold a module or run a call.
    size_t openSessionCount();
    // Ends the sessions idle longer than SessionTimeout; the sweeper does this every second.
    void sweep();

    // Checks the request's REST login (HTTP Basic) for the operator's pages and data. On
    // refusal fills `res` (401/403/429/503 with the reason, see login_guard.h) and returns false. Without `challenge` the
    // answer carries no WWW-Authenticate header, so a page's own script gets it instead of the
    // browser's login prompt.
    bool checkLogin(const HttpRequest& req, HttpResponse& res, bool challenge);
    // config.ini as last read (read again when it changed).
    std::shared_ptr<const ServerConfig> currentConfig() { return config(); }
    // The login check behind checkLogin and the REST calls (throttling, password checks).
    LoginGuard& loginGuard() { return guard_; }
    const std::string& configPath() const { return configPath_; }

private:
    struct Session {
        std::string id;
        core::SessionValues values;
        core::ModuleSettings settings;
        // Guarded by RestService::mutex_.
        std::chrono::steady_clock::time_point lastUsed;
        bool provisional = true;  // opened by a Basic login without an id, id not used since
        int inFlight = 0;         // calls accepted and not answered yet
        // Calls of one session run one after another: a call that finds the session busy
        // waits in `queue` and is run by the worker that finishes the call before it.
        std::mutex queueMutex;
        std::deque<std::function<void()>> queue;
        bool running = false;
        std::unique_ptr<core::TSMVeltrano> module;  // touched only by the running call
    };

    // What a call that names its session does with it, and what came of it.
    enum class SessionUse { Look, Close, Call };
    enum class SessionFound { Expired, TooMany, Ready };
    // Finds session `id` (Expired when unknown or idle past `timeout`) and, under the same lock:
    // Look marks it used; Close ends it; Call also claims it for a call (it keeps its module
    // from then on), TooMany when that would open more than `maxSessions`. `session` is set
    // for Look and Call.
    SessionFound useSession(const std::string& id, std::chrono::seconds timeout, SessionUse use, size_t maxSessions,
                            std::shared_ptr<Session>& session);
    // Checks the Basic login through the guard; on refusal fills the response and returns false.
    bool authenticate(const HttpRequest& req, HttpResponse& res, bool challenge = true);
    // Opens a provisional session; nullptr when MaxSessions sessions are open.
    std::shared_ptr<Session> newSession(const ServerConfig& cfg);
    // Forgets the least recently used sessions that hold only an id, beyond `keep` of them.
    void forgetIdOnlyLocked(size_t keep, std::vector<std::shared_ptr<Session>>& forgotten);
    // Runs `task` now when the session runs no call, else queues it behind the running one.
    template <class Task>
    void runSerial(const std::shared_ptr<Session>& s, Task&& task);
    // After a call: runs the calls queued meanwhile, then marks the session idle.
    void runQueued(const std::shared_ptr<Session>& s);
    size_t openCountLocked() const;
    static bool isOpen(const Session& s) { return !s.provisional || s.inFlight > 0; }

    std::shared_ptr<const ServerConfig> config();

    std::string configPath_;
    LiveConfig liveConfig_;
    std::mutex mutex_;
    using SessionMap = std::unordered_map<std::string, std::shared_ptr<Session>>;
    SessionMap sessions_;
    LoginGuard guard_;

    std::mutex sweepMutex_;
    std::condition_variable sweepWake_;
    bool sweepStop_ = false;
    std::thread sweeper_;
};

}  // namespace vel::host
