#include "host/live_config.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vel::host {

namespace fs = std::filesystem;

namespace {

// Everything that can change what the file holds, or replace it: written, created, removed,
// renamed onto or away, its rights changed (the window makes it owner-only after writing).
constexpr std::uint32_t kFileEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// The folder itself gone, moved or unmounted: the watch ends, time stamps take over.
constexpr std::uint32_t kWatchEnds = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

}  // namespace

LiveConfig::LiveConfig(std::string path) : path_(std::move(path)) {
    // Read and watched by its full name, so that both stay on the same file whatever the
    // working folder becomes.
    std::error_code ec;
    file_ = fs::absolute(path_, ec);
    if (ec) file_ = path_;
    fileName_ = file_.filename().string();
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    if (fileName_.empty() || fs::is_symlink(file_, ec)) return;
    notifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (notifyFd_ < 0 || stopFd_ < 0 || ::inotify_add_watch(notifyFd_, folder.c_str(), kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        if (notifyFd_ >= 0) ::close(notifyFd_);
        if (stopFd_ >= 0) ::close(stopFd_);
        notifyFd_ = stopFd_ = -1;
        return;
    }
    watching_.store(true, std::memory_order_release);
    watcher_ = std::thread([this] { watch(); });
}

LiveConfig::~LiveConfig() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        watcher_.join();
    }
    if (notifyFd_ >= 0) ::close(notifyFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

void LiveConfig::watch() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        pollfd fds[2] = {{notifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) return;
        const ssize_t n = ::read(notifyFd_, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            break;
        }
        bool changed = false;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & kWatchEnds) {
                // Counted after the switch, so a call that sees the new count reads time stamps.
                watching_.store(false, std::memory_order_release);
                changes_.fetch_add(1, std::memory_order_acq_rel);
                return;
            }
            // Lost notices (the queue overflowed) may have been about the file.
            if ((e->mask & IN_Q_OVERFLOW) || (e->len > 0 && std::strcmp(e->name, fileName_.c_str()) == 0)) changed = true;
        }
        if (changed) changes_.fetch_add(1, std::memory_order_acq_rel);
    }
    // The instance failed: fall back to time stamps.
    watching_.store(false, std::memory_order_release);
    changes_.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<const ServerConfig> LiveConfig::current() {
    // The count is taken before the file is read: a change made while it is being read makes
    // the next call read it again.
    const std::uint64_t seen = changes_.load(std::memory_order_acquire);
    if (watching_.load(std::memory_order_acquire)) {
        std::lock_guard lock(mutex_);
        if (!loaded_ || seen != loadedAt_) {
            config_ = std::make_shared<const ServerConfig>(loadServerConfig(file_.string()));
            loaded_ = true;
            loadedAt_ = seen;
        }
        return config_;
    }
    std::error_code ec;
    const auto stamp = fs::last_write_time(file_, ec);
    std::lock_guard lock(mutex_);
    if (ec || !loaded_ || stamp != stamp_ || seen != loadedAt_) {
        config_ = std::make_shared<const ServerConfig>(loadServerConfig(file_.string()));
        stamp_ = ec ? fs::file_time_type() : stamp;
        loaded_ = !ec;
        loadedAt_ = seen;
    }
    return config_;
}

}  // namespace vel::host
