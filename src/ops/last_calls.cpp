/*
 * Keeps the latest answer per method name in one process-wide map guarded by a mutex. Recording
 * replaces the method's earlier entry, and reading returns a copy taken under the same lock.
 */
#include "ops/last_calls.h"

#include <mutex>

#include "ops/server_log.h"

namespace vel::ops {

namespace {

struct Store {
    std::mutex mutex;
    std::map<std::string, LastCall, std::less<>> calls;
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

void recordLastCall(std::string_view method, int status, std::string text) {
    LastCall call{std::string(localTimeNow()), status, std::move(text)};
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // With std::less<> the map is searched by the string_view itself, so a string of the name is
    // built only when the method is new.
    auto it = s.calls.find(method);
    if (it == s.calls.end()) s.calls.emplace(std::string(method), std::move(call));
    else it->second = std::move(call);
}

std::map<std::string, LastCall> lastCalls() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return {s.calls.begin(), s.calls.end()};
}

}  // namespace vel::ops
