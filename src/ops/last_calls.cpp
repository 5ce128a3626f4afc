#include "ops/last_calls.h"

#include "ops/server_log.h"

#include <chrono>
#include <ctime>
#include <mutex>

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

std::string localNow() {
    return std::string(localTimeText(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

}  // namespace

void recordLastCall(std::string_view method, int status, std::string text) {
    LastCall call{localNow(), status, std::move(text)};
    Store& s = store();
    std::lock_guard lock(s.mutex);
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
