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

#include <boost/asio/strand.hpp>

#include <chrono>
#include <condition_variable>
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
#include "host/call_executor.h"
#include "host/config.h"
#include "http/message.h"
#include "http/server.h"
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
std::string sessionIdOf(const http::HttpRequest& req);

// The ERP login and module settings a session gets from config.ini.
core::SessionValues sessionValuesFrom(const ServerConfig& cfg);
core::ModuleSettings moduleSettingsFrom(const ServerConfig& cfg);

class RestService {
public:
    explicit RestService(std::string configPath);
    ~RestService();

    // Where the calls run (call_executor.h); sessions opened from now on run their calls there.
    void useWorkers(CallExecutor workers) { workers_ = workers; }

    // Answers one request under /datasnap. Reads the call and its session and checks the login
    // where it is called (it does not wait: a password check is made ahead by the front door),
    // then runs the call on the session's strand, after the session's earlier calls. `respond`
    // is called exactly once, from whichever thread has the answer.
    void handle(http::HttpRequest req, http::Responder respond);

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
    bool checkLogin(const http::HttpRequest& req, http::HttpResponse& res, bool challenge);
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
        // Calls of one session run one after another on its strand.
        std::optional<boost::asio::strand<CallExecutor>> strand;
        std::unique_ptr<core::TSMVeltrano> module;  // touched only on the strand
    };

    struct CallRecord;  // what is counted and logged of each call

    // The limits read from config.ini for one call.
    struct Limits {
        long long timeoutSeconds = 1200;  // SessionTimeout; 0 = never
        long long maxSessions = 200;
    };
    static Limits limitsOf(const ServerConfig& cfg);

    // A request as the steps of handle() read it.
    struct Parsed {
        std::string sid;                     // the session it names, "" when none
        bool close = false;                  // /datasnap/rest/CloseSession
        RestCall call;
        std::optional<std::string> badPath;  // why the path is no REST method's
    };

    // The steps of a call; each returns the answer that ends the call early, if any.
    // The verb and the path.
    static std::optional<http::HttpResponse> parseRequest(const http::HttpRequest& req, Parsed& parsed);
    // The session the call names (expired, too many, closed), then a bad path.
    std::optional<http::HttpResponse> useNamedSession(const Parsed& parsed, const Limits& limits,
                                                std::shared_ptr<Session>& session);
    // Without a session: the Basic login, and a new session for the call.
    std::optional<http::HttpResponse> authorise(const http::HttpRequest& req, const ServerConfig& cfg,
                                          std::shared_ptr<Session>& session);
    // On the session's strand: the method, its arguments, the flow.
    http::HttpResponse runCall(Session& session, CallRecord& record, const Limits& limits, RestCall& call,
                         const std::string& verb, const std::string& body);
    // The call is no longer in flight; its answer goes out.
    void finishCall(const std::shared_ptr<Session>& session, CallRecord& record, const Limits& limits,
                    http::HttpResponse answer);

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
    bool authenticate(const http::HttpRequest& req, http::HttpResponse& res, bool challenge = true);
    // Opens a provisional session; nullptr when MaxSessions sessions are open.
    std::shared_ptr<Session> newSession(const ServerConfig& cfg);
    // Forgets the least recently used sessions that hold only an id, beyond `keep` of them.
    void forgetIdOnlyLocked(size_t keep, std::vector<std::shared_ptr<Session>>& forgotten);
    size_t openCountLocked() const;
    static bool isOpen(const Session& s) { return !s.provisional || s.inFlight > 0; }

    std::shared_ptr<const ServerConfig> config();

    std::string configPath_;
    LiveConfig liveConfig_;
    std::mutex mutex_;
    using SessionMap = std::unordered_map<std::string, std::shared_ptr<Session>>;
    SessionMap sessions_;
    LoginGuard guard_;
    std::optional<CallExecutor> workers_;

    std::mutex sweepMutex_;
    std::condition_variable sweepWake_;
    bool sweepStop_ = false;
    std::thread sweeper_;
};

}  // namespace vel::host
