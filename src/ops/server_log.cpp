#include "ops/server_log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "common/text.h"

namespace vel::ops {

namespace {

std::atomic<int> gLevel{static_cast<int>(LogLevel::Info)};
std::atomic<void (*)(const std::string&)> gSink{nullptr};

const char* levelName(LogLevel l) {
    switch (l) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
    }
    return "INFO";
}

// Lines go to standard error through one writer thread, in batches: a busy server answering
// thousands of calls a second then pays a buffer append per line, not a system call nor a
// thread wake-up. The writer is woken by the first line of a batch and gathers lines for a
// short moment before writing them; the write itself happens outside the buffer's lock, so a
// slow terminal or journal never holds up a caller. Errors are written at once (with whatever
// is pending before them, in order), and the buffer is flushed when the program ends.
class StderrWriter {
public:
    StderrWriter() : thread_([this] { run(); }) {}
    ~StderrWriter() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
        flush();
    }
    void add(const std::string& line, bool now) {
        std::unique_lock lock(m_);
        const bool first = pending_.empty();
        pending_ += line;
        // A bounded buffer: beyond 1 MB the caller writes it out itself.
        if (now || pending_.size() > (1u << 20)) {
            lock.unlock();
            flush();
            return;
        }
        lock.unlock();
        if (first) cv_.notify_one();
    }

private:
    static constexpr std::chrono::milliseconds kGather{50};

    void run() {
        std::unique_lock lock(m_);
        while (!stop_) {
            cv_.wait(lock, [this] { return stop_ || !pending_.empty(); });
            // Let the lines of a busy moment gather into one write.
            cv_.wait_for(lock, kGather, [this] { return stop_; });
            lock.unlock();
            flush();
            lock.lock();
        }
    }

    // Writes what is pending. Batches are taken and written under writeMutex_, so lines
    // reach standard error in the order they were added.
    void flush() {
        std::lock_guard writing(writeMutex_);
        {
            std::lock_guard lock(m_);
            batch_.swap(pending_);
        }
        size_t done = 0;
        while (done < batch_.size()) {
            const ssize_t w = ::write(STDERR_FILENO, batch_.data() + done, batch_.size() - done);
            if (w <= 0) break;  // nowhere to write: drop rather than spin
            done += static_cast<size_t>(w);
        }
        batch_.clear();
        // A burst's buffer is not kept for ever.
        if (batch_.capacity() > (1u << 16)) batch_.shrink_to_fit();
    }

    std::mutex m_;  // guards pending_ and stop_
    std::condition_variable cv_;
    std::string pending_;
    bool stop_ = false;
    std::mutex writeMutex_;  // one batch written at a time, in order
    std::string batch_;      // guarded by writeMutex_
    std::thread thread_;
};

StderrWriter& writer() {
    static StderrWriter w;
    return w;
}

}  // namespace

LogLevel parseLogLevel(std::string_view text, LogLevel fallback) {
    const std::string t = lowerAscii(text);
    if (t == "error") return LogLevel::Error;
    if (t == "warn" || t == "warning") return LogLevel::Warn;
    if (t == "info") return LogLevel::Info;
    if (t == "debug") return LogLevel::Debug;
    return fallback;
}

void setLogLevel(LogLevel level) { gLevel = static_cast<int>(level); }
LogLevel logLevel() { return static_cast<LogLevel>(gLevel.load()); }
bool logs(LogLevel level) { return static_cast<int>(level) <= gLevel.load(); }
void setLogSink(void (*sink)(const std::string&)) { gSink = sink; }

std::string logText(std::string_view text, size_t max) {
    // Most texts are short and on one line already.
    const auto flattened = [](char c) { return c == '\n' || c == '\r' || c == '\t'; };
    if (text.size() <= max && std::none_of(text.begin(), text.end(), flattened)) return std::string(text);
    std::string out;
    const size_t n = std::min(text.size(), max);
    out.reserve(n + 3);
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    if (text.size() > max) {
        // Do not leave half a UTF-8 character at the cut.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80)) out.pop_back();
        out += "...";
    }
    return out;
}

std::string_view localTimeText(std::time_t t) {
    thread_local std::time_t second = -1;
    thread_local char text[40];
    thread_local size_t size = 0;
    if (t != second) {
        std::tm tm{};
        localtime_r(&t, &tm);
        size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        second = t;
    }
    return {text, size};
}

std::string_view localTimeNow() {
    return localTimeText(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

void serverLog(LogLevel level, std::string_view area, std::string_view text) {
    if (!logs(level)) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::string_view stamp = localTimeText(t);
    const char msPart[5] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                            static_cast<char>('0' + ms % 10), '\0'};
    const std::string body = logText(text, 1000);
    const char* name = levelName(level);
    std::string line;
    line.reserve(40 + area.size() + body.size());
    line.append(stamp).append(msPart).append(" ").append(name).append(" ").append(area).append(": ").append(body).append("\n");
    if (auto sink = gSink.load()) {
        sink(line);
        return;
    }
    writer().add(line, level == LogLevel::Error);
}

}  // namespace vel::ops
