#include "flows/inbound/read_ahead.h"

#include "ops/metrics.h"
#include "flows/inbound/inbound_document.h"

namespace vel::flows {

// ---- planning ------------------------------------------------------------------------------

std::optional<PlannedRead> PlanRead(core::TSMVeltrano& m, const MethodRow& method, const QueueEntry& entry) {
    std::optional<PlannedRead> plan;
    try {
        PlanInboundDocument(m, method, entry, plan);
    } catch (const ReadReached&) {
    } catch (...) {
        plan.reset();  // anything else: the entry reads in turn
    }
    return plan;
}

// ---- taking a read made ahead --------------------------------------------------------------

PrefetchedRead* TakeMatching(PrefetchedRead*& read, const soap::Service& service, const std::string& operation,
                             const std::string& request) {
    PrefetchedRead* taken = read;
    if (!taken || taken->address != service.address() || taken->operation != operation || taken->request != request)
        return nullptr;
    read = nullptr;  // a second read of the same document goes to Veltrano
    std::unique_lock lock(taken->mutex);
    taken->doneCv.wait(lock, [taken] { return taken->done; });
    return taken;
}

// ---- readers -------------------------------------------------------------------------------

ReadAhead::ReadAhead(core::TSMVeltrano& m, std::vector<std::optional<PlannedRead>> plans, size_t first, int depth)
    : plans_(std::move(plans)),
      reads_(plans_.size()),
      depth_(static_cast<size_t>(depth)),
      next_(first),
      windowEnd_(first + depth_),
      run_(ops::RunScope::current()) {
    for (size_t i = 0; i < plans_.size(); ++i)
        if (plans_[i]) {
            reads_[i].address = plans_[i]->service.address();
            reads_[i].operation = plans_[i]->operation;
            reads_[i].request = plans_[i]->request;
        }
    for (size_t i = 0; i < depth_; ++i)
        readers_.emplace_back(&ReadAhead::Reader, this, m.NewCaller("ReadAhead" + std::to_string(i + 1)));
}

ReadAhead::~ReadAhead() {
    Stop();
    for (auto& t : readers_) t.join();
}

void ReadAhead::Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cv_.notify_all();
}

PrefetchedRead* ReadAhead::Booking(size_t index) {
    {
        std::lock_guard lock(mutex_);
        windowEnd_ = std::max(windowEnd_, index + 1 + depth_);
        cv_.notify_all();
    }
    return index < plans_.size() && plans_[index] ? &reads_[index] : nullptr;
}

void ReadAhead::Reader(soap::HttpCaller caller) {
    ops::RunScope::Join run(run_);
    PrefetchedRead* current = nullptr;
    for (;;) {
        size_t i;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || next_ >= plans_.size() || next_ < windowEnd_; });
            if (stop_ || next_ >= plans_.size()) return;
            i = next_++;
        }
        if (!plans_[i]) continue;
        const PlannedRead& plan = *plans_[i];
        current = &reads_[i];
        soap::Result result;
        std::exception_ptr error;
        try {
            result = plan.service.on(caller).call(plan.operation, plan.filter, &current->xml);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(current->mutex);
        current->result = std::move(result);
        current->error = error;
        current->done = true;
        current->doneCv.notify_all();
    }
}

// ---- acknowledgements ----------------------------------------------------------------------

AckSender::AckSender(core::TSMVeltrano& m, const soap::Service& queue, int event, int senders)
    : queue_(queue), event_(event), run_(ops::RunScope::current()) {
    for (int i = 0; i < senders; ++i)
        threads_.emplace_back(&AckSender::Run, this, m.NewCaller("Acknowledgements" + std::to_string(i + 1)));
}

AckSender::~AckSender() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        cv_.notify_all();
    }
    for (auto& t : threads_) t.join();
}

bool AckSender::SendOne(const soap::Service& service, Pending& p) {
    soap::Exchange xml;
    try {
        service.call("atualizaOifExport", p.ack, &xml);
        ops::countQueueAck(event_, p.status);
        return true;
    } catch (const std::exception& e) {
        Failure f{p.idTransacao, p.status, e.what(), std::move(xml)};
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(f);
        return false;
    }
}

void AckSender::Send(const std::string& idTransacao, const char* status, soap::Message ack) {
    Pending p{idTransacao, status, std::move(ack)};
    if (threads_.empty()) {
        // In turn, on the module's caller.
        if (!failure_) SendOne(queue_, p);
        return;
    }
    std::lock_guard lock(mutex_);
    if (failure_) return;  // the queue stopped taking answers: no later one is sent
    pending_.push_back(std::move(p));
    cv_.notify_all();
}

void AckSender::Finish() {
    if (threads_.empty()) return;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return pending_.empty() && inFlightSince_.empty(); });
}

std::optional<AckSender::Failure> AckSender::failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

void AckSender::Run(soap::HttpCaller caller) {
    ops::RunScope::Join run(run_);
    const soap::Service service = queue_.on(caller);
    for (;;) {
        std::optional<Pending> p;
        std::multiset<std::chrono::steady_clock::time_point>::iterator started;
        {
            std::unique_lock lock(mutex_);
            // In queue order; a second one goes out only while the one before is slow to be
            // answered (a remote queue), so a quick queue takes them one after another.
            for (;;) {
                if (pending_.empty()) {
                    if (stop_) return;
                    cv_.wait(lock);
                    continue;
                }
                // Another one starts beside those in flight only once the oldest of them has
                // waited kStagger for its answer: a slow queue then has as many in flight as
                // there are senders, while a quick one answers each before the next starts.
                const auto now = std::chrono::steady_clock::now();
                if (inFlightSince_.empty() || now - *inFlightSince_.begin() >= kStagger) break;
                cv_.wait_until(lock, *inFlightSince_.begin() + kStagger);
            }
            p.emplace(std::move(pending_.front()));
            pending_.pop_front();
            started = inFlightSince_.insert(std::chrono::steady_clock::now());
        }
        const bool sent = SendOne(service, *p);
        std::lock_guard lock(mutex_);
        if (!sent) pending_.clear();  // nothing after a failed acknowledgement is started
        inFlightSince_.erase(started);
        cv_.notify_all();
    }
}

}  // namespace vel::flows
