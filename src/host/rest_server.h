// The REST surface: server methods of TSMVeltrano under /datasnap/rest/TSMVeltrano/<method>/<args>,
// HTTP Basic login checked against config.ini, sessions carried in the "Pragma: dssession=<id>"
// header, one integration module per session.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/tsm_veltrano.h"
#include "host/config.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vel::host {

// A REST call as the URL and body give it, before it reaches a module.
struct RestCall {
    std::string method;                              // the method's name as resolved from verb and URL
    std::vector<std::optional<std::string>> args;   // texts; nullopt = null
};

// Resolves the verb and path of a request into a method name and URL arguments.
// Returns an error text (and leaves `call` unspecified) when the path is not a REST path of
// TSMVeltrano. `verb` is GET, POST, PUT or DELETE.
std::optional<std::string> parseRestTarget(const std::string& verb, const std::string& target, RestCall& call);

// Appends the arguments a POST or PUT body carries: one JSON value, or {"_parameters":[...]}.
// Throws std::invalid_argument for a body that is not JSON.
void appendBodyArgs(const std::string& body, RestCall& call);

class RestService {
public:
    explicit RestService(std::string configPath);
    ~RestService();

    void registerRoutes(httplib::Server& server);
    // Ends every session, and with it every module and its database connection.
    void terminateAllSessions();
    size_t sessionCount();

private:
    struct Session {
        std::string id;
        std::mutex callMutex;  // calls of one session run one after another
        std::unique_ptr<core::TSMVeltrano> module;
        core::SessionValues values;
        core::ModuleSettings settings;
        std::chrono::steady_clock::time_point lastUsed;
    };

    void handle(const httplib::Request& req, httplib::Response& res, const std::string& verb);
    std::shared_ptr<Session> findSession(const std::string& id, std::chrono::seconds timeout);
    // Checks the Basic login; on refusal fills the response and returns false.
    bool authenticate(const httplib::Request& req, httplib::Response& res);
    std::shared_ptr<Session> newSession();

    ServerConfig config();

    std::string configPath_;
    std::mutex configMutex_;
    ServerConfig config_;
    std::filesystem::file_time_type configStamp_;
    bool configLoaded_ = false;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    std::set<std::string> verifiedLogins_;  // keyed digests of logins already checked against the hash
};

}  // namespace vel::host
