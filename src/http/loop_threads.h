// The threads that run an event loop (an io_context), for the HTTP engine.
//
// `base` threads run the loop until it stops. A request handler may do its work right on the
// loop thread that read the request, which spares handing the work to another thread and the
// answer back (the front end runs its REST calls so: bench/rest_calls measured a hand-off to a
// pool and back for every call at about a third of the calls per second). Such a handler holds
// its thread; so that the other connections are still served, a watcher looks every
// `longHandler`: when handlers have held threads for longer than that and fewer than `base`
// threads are left free, it starts extra threads, up to `max` in all. An extra thread leaves
// once more than `base` threads are free again.
#pragma once

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vel::http {

struct LoopSlot;

class LoopThreads {
public:
    LoopThreads(boost::asio::io_context& ioc, int base, int max, std::chrono::milliseconds longHandler, std::string name);
    ~LoopThreads();
    LoopThreads(const LoopThreads&) = delete;
    LoopThreads& operator=(const LoopThreads&) = delete;

    // Starts the base threads (and the watcher when extra threads are allowed). Returns how
    // many base threads the system gave.
    int start();
    // Stops the watcher and joins every thread. The loop must have been stopped first.
    void join();
    // Threads running the loop now.
    int running() const;

    // While one lives on a loop thread, that thread counts as held by a handler.
    class HandlerMark {
    public:
        HandlerMark();
        ~HandlerMark();
        HandlerMark(const HandlerMark&) = delete;
        HandlerMark& operator=(const HandlerMark&) = delete;

    private:
        LoopSlot* slot_;
    };

private:
    bool startThreadLocked(bool extra);
    void loop(size_t index, bool extra);
    int freeLocked() const;
    void watch();
    void joinFinishedLocked();

    boost::asio::io_context& ioc_;
    const int base_;
    const int max_;
    const std::chrono::milliseconds longHandler_;
    const std::string name_;
    std::unique_ptr<LoopSlot[]> slots_;  // one per possible thread
    mutable std::mutex mutex_;
    std::list<std::thread> threads_;               // guarded by mutex_
    std::vector<std::thread::id> finished_;        // extra threads that left, to be joined
    std::condition_variable watcherWake_;
    bool watcherStop_ = false;  // guarded by mutex_
    std::thread watcher_;
};

}  // namespace vel::http
