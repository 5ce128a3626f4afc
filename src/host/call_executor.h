// Where the REST calls run: the executor under each session's strand.
//
// A call goes to the worker pool, except when the event-loop thread that read it may lend
// itself: then the call runs right there, and its answer is written there too, with no hand-off
// to a worker and back. A loop thread lends itself only while it is inside LoopThreadLends
// (the host marks the REST route so) and only while fewer than `slots` calls run on loop
// threads. A call that then takes long (a flow, a locked table) holds its loop thread; the loop
// takes on another thread for it (http/loop_threads.h), so the other connections are still
// served. (Measured by bench/rest_calls: a hand-off to the pool and back for every call costs
// about a third of the calls per second on this machine.)
#pragma once

#include <boost/asio/execution.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <utility>

namespace vel::host {

class CallExecutor {
public:
    CallExecutor(boost::asio::thread_pool& pool, std::atomic<int>& slots) : pool_(&pool), slots_(&slots) {}

    // Marks the current thread as a loop thread that may run a call while it lives.
    class LoopThreadLends {
    public:
        LoopThreadLends() : before_(lends()) { lends() = true; }
        ~LoopThreadLends() { lends() = before_; }
        LoopThreadLends(const LoopThreadLends&) = delete;
        LoopThreadLends& operator=(const LoopThreadLends&) = delete;

    private:
        bool before_;
    };

    template <class F>
    void execute(F&& f) const {
        if (!never_ && lends() && take()) {
            struct Give {
                std::atomic<int>* slots;
                ~Give() { slots->fetch_add(1, std::memory_order_release); }
            } give{slots_};
            lends() = false;  // a call run here lends the thread to nothing else
            std::forward<F>(f)();
            lends() = true;
            return;
        }
        if (never_) boost::asio::require(pool_->get_executor(), boost::asio::execution::blocking.never).execute(std::forward<F>(f));
        else pool_->get_executor().execute(std::forward<F>(f));
    }

    boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept { return *pool_; }
    boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept {
        return never_ ? boost::asio::execution::blocking_t(boost::asio::execution::blocking.never)
                      : boost::asio::execution::blocking_t(boost::asio::execution::blocking.possibly);
    }
    CallExecutor require(boost::asio::execution::blocking_t::never_t) const {
        CallExecutor e = *this;
        e.never_ = true;
        return e;
    }
    CallExecutor require(boost::asio::execution::blocking_t::possibly_t) const {
        CallExecutor e = *this;
        e.never_ = false;
        return e;
    }

    friend bool operator==(const CallExecutor& a, const CallExecutor& b) noexcept {
        return a.pool_ == b.pool_ && a.slots_ == b.slots_ && a.never_ == b.never_;
    }
    friend bool operator!=(const CallExecutor& a, const CallExecutor& b) noexcept { return !(a == b); }

private:
    static bool& lends() {
        thread_local bool value = false;
        return value;
    }
    bool take() const {
        int free = slots_->load(std::memory_order_relaxed);
        while (free > 0)
            if (slots_->compare_exchange_weak(free, free - 1, std::memory_order_acquire)) return true;
        return false;
    }

    boost::asio::thread_pool* pool_;
    std::atomic<int>* slots_;
    bool never_ = false;
};

}  // namespace vel::host
