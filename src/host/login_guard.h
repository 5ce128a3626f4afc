// The REST login check (HTTP Basic against RestUser and the Argon2id RestPasswordHash of
// config.ini), shared by the REST surface and every page that asks for the login.
//
// - Failed logins are counted per client address. After LoginFailureLimit failures (default
//   10) within a minute the address is locked for LoginLockSeconds (default 60): its logins
//   are answered 429 with Retry-After, without any password check. Other addresses are not
//   affected; a good login clears its address's count.
// - Every password check costs the same: an unknown user name is checked against the hash
//   like a wrong password, so the answer's timing does not tell which names exist.
// - Password checks run on the guard's own thread, one at a time (an Argon2id check takes
//   64 MiB for its moment), with a waiting room of kMaxWaitingChecks: a burst of wrong logins
//   neither takes the memory nor holds the threads that serve other calls. A full waiting
//   room answers 503 with Retry-After.
// - A login checked good is remembered by a keyed digest (never the password) until the hash
//   changes, so a scheduler that logs in on every call pays for the check once. A login
//   checked ahead by the front door (front_door.h) leaves its outcome for the route to read.
// - Refused logins are logged with the client address.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "host/config.h"
#include "http/message.h"

namespace vel::host {

// The user and password of an "Authorization: Basic ..." header.
struct BasicLogin {
    std::string user;
    std::string password;
};

// The request's Basic login; nullopt when there is none or it is malformed (`why` says which).
std::optional<BasicLogin> basicLoginOf(const http::HttpRequest& req, std::string* why = nullptr);

class LoginGuard {
public:
    // Waiting password checks beyond which a login is answered 503 at once.
    static constexpr size_t kMaxWaitingChecks = 16;

    LoginGuard();
    ~LoginGuard();
    LoginGuard(const LoginGuard&) = delete;
    LoginGuard& operator=(const LoginGuard&) = delete;

    // Checks the request's login and fills `res` on refusal (401 no or malformed login, 403
    // wrong login or none configured, 429 locked address, 503 too many checks waiting).
    // Without `challenge` a 401 carries no WWW-Authenticate header. May wait for a password
    // check on the guard's thread, unless the front door has checked this login ahead.
    bool check(const http::HttpRequest& req, const ServerConfig& cfg, http::HttpResponse& res, bool challenge);

    // For the front door: when the request's login needs a password check (a well-formed Basic
    // login, configured, address not locked, not known good), queues the check and calls
    // `then(Checked)` on the guard's thread once its outcome is kept for check(). Otherwise
    // calls `then` at once on this thread: Ready (nothing to check ahead) or Busy (too many
    // checks wait; the caller answers busyAnswer()).
    enum class Ahead { Ready, Checked, Busy };
    void checkAhead(const http::HttpRequest& req, const ServerConfig& cfg, std::function<void(Ahead)> then);
    static http::HttpResponse busyAnswer();

    // Password checks made since the start (each an Argon2id verification).
    size_t passwordChecks() const { return checks_.load(); }

    // Drops the checks still waiting (their callers are not called) and waits for the running one.
    void drain();

private:
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point windowStart;
        std::chrono::steady_clock::time_point lockedUntil;
    };
    enum class Outcome { Good, Wrong, Locked };
    struct Task {
        std::string address;
        std::string digest;
        BasicLogin login;
        std::string restUser, hash;
        int limit = 10;
        std::chrono::seconds lock{60};
        bool keep = false;  // checked ahead: the outcome is kept for check()
        std::function<void(Outcome)> then;
    };

    static std::string digestOf(const BasicLogin& login, const std::string& hash);
    // Seconds the address stays locked (0 = not locked). Called with mutex_.
    long long lockedForLocked(const std::string& address, std::chrono::steady_clock::time_point now);
    // Runs the password check, counts a failure, keeps the outcome of a check made ahead.
    Outcome verify(const Task& task);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    bool running_ = false;  // a check is being made
    bool stop_ = false;
    std::set<std::string> good_;                  // digests of logins checked good
    std::map<std::string, std::chrono::steady_clock::time_point> refused_;  // address+digest -> until
    std::map<std::string, Failures> failures_;    // by client address
    std::atomic<size_t> checks_{0};
    std::thread worker_;
};

}  // namespace vel::host
