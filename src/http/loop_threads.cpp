#include "http/loop_threads.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace vel::http {

namespace {

using Clock = std::chrono::steady_clock;

long long ticksNow() { return Clock::now().time_since_epoch().count(); }

}  // namespace

// One loop thread's place: whether a thread holds it, and since when that thread has been
// inside a request handler (0 = it is not).
struct LoopSlot {
    bool used = false;  // guarded by LoopThreads::mutex_
    std::atomic<long long> handlerSince{0};
};

namespace {
thread_local LoopSlot* tLoopSlot = nullptr;  // the slot of the loop thread running here, if any
}  // namespace

LoopThreads::HandlerMark::HandlerMark() : slot_(tLoopSlot) {
    if (slot_) slot_->handlerSince.store(ticksNow(), std::memory_order_relaxed);
}

LoopThreads::HandlerMark::~HandlerMark() {
    if (slot_) slot_->handlerSince.store(0, std::memory_order_relaxed);
}

LoopThreads::LoopThreads(boost::asio::io_context& ioc, int base, int max, std::chrono::milliseconds longHandler,
                         std::string name)
    : ioc_(ioc),
      base_(std::max(1, base)),
      max_(std::max(base_, max)),
      longHandler_(longHandler),
      name_(name.substr(0, 15)),
      slots_(std::make_unique<LoopSlot[]>(static_cast<size_t>(max_))) {}

LoopThreads::~LoopThreads() { join(); }

int LoopThreads::start() {
    std::lock_guard lock(mutex_);
    watcherStop_ = false;
    int started = 0;
    for (int i = 0; i < base_; ++i)
        if (startThreadLocked(false)) ++started;
    if (started > 0 && max_ > base_) watcher_ = std::thread([this] { watch(); });
    return started;
}

void LoopThreads::join() {
    {
        std::lock_guard lock(mutex_);
        watcherStop_ = true;
    }
    watcherWake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    // No thread starts any more: the loop threads can be joined without the lock.
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
        finished_.clear();
    }
    for (auto& t : threads) t.join();
}

int LoopThreads::running() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (int i = 0; i < max_; ++i) n += slots_[static_cast<size_t>(i)].used ? 1 : 0;
    return n;
}

// Loop threads not held by a handler for longer than longHandler_. Called with mutex_.
int LoopThreads::freeLocked() const {
    const long long limit = std::chrono::duration_cast<Clock::duration>(longHandler_).count();
    const long long now = ticksNow();
    int n = 0;
    for (int i = 0; i < max_; ++i) {
        const LoopSlot& slot = slots_[static_cast<size_t>(i)];
        if (!slot.used) continue;
        const long long since = slot.handlerSince.load(std::memory_order_relaxed);
        if (since == 0 || now - since <= limit) ++n;
    }
    return n;
}

// Starts a loop thread in a free slot; false when there is none or the system gives no
// thread. Called with mutex_.
bool LoopThreads::startThreadLocked(bool extra) {
    size_t index = 0;
    while (index < static_cast<size_t>(max_) && slots_[index].used) ++index;
    if (index == static_cast<size_t>(max_)) return false;
    slots_[index].used = true;
    slots_[index].handlerSince = 0;
    try {
        threads_.emplace_back([this, index, extra] { loop(index, extra); });
    } catch (const std::system_error&) {
        slots_[index].used = false;
        return false;
    }
    return true;
}

void LoopThreads::loop(size_t index, bool extra) {
    LoopSlot& slot = slots_[index];
    tLoopSlot = &slot;
    pthread_setname_np(pthread_self(), name_.c_str());
    if (!extra) {
        ioc_.run();
    } else {
        // An extra thread serves the loop while it is needed: once more than the base number
        // of threads are free of long handlers, it leaves (and the watcher joins it).
        while (!ioc_.stopped()) {
            ioc_.run_one_for(longHandler_);
            std::lock_guard lock(mutex_);
            if (freeLocked() > base_) {  // the others free, this one aside, are enough
                slot.used = false;
                slot.handlerSince = 0;
                tLoopSlot = nullptr;
                finished_.push_back(std::this_thread::get_id());
                return;
            }
        }
    }
    std::lock_guard lock(mutex_);
    slot.used = false;
    slot.handlerSince = 0;
    tLoopSlot = nullptr;
}

// Every longHandler_: when handlers hold loop threads so long that fewer than the base number
// are free, start extra threads (up to max_); join extra threads that left.
void LoopThreads::watch() {
    std::unique_lock lock(mutex_);
    while (!watcherStop_) {
        watcherWake_.wait_for(lock, longHandler_);
        if (watcherStop_) break;
        joinFinishedLocked();
        // Stops when every slot is taken or the system gives no thread (tried again next time).
        while (freeLocked() < base_ && startThreadLocked(true)) {
        }
    }
}

void LoopThreads::joinFinishedLocked() {
    for (auto id : finished_) {
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
            if (it->get_id() != id) continue;
            it->join();  // it has left its loop already: only its last lines remain
            threads_.erase(it);
            break;
        }
    }
    finished_.clear();
}

}  // namespace vel::http
