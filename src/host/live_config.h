// config.ini as the server last read it, read again when the file changes.
//
// A busy server asks for the configuration on every REST call (session time-out, session
// limit, the login), so the question must cost no file-system call: a thread waits for the
// kernel's notices (inotify) about the file's folder and counts the changes to the file, and
// a call only compares that count with the one its copy was read at. The notices also see a
// change that leaves the modification time as it was (two saves in the same clock tick),
// which a time-stamp check misses.
//
// Where notices cannot be had (no inotify instance left, a folder that cannot be watched, a
// config.ini that is a symbolic link, whose target's folder is not watched) every question
// compares the file's modification time instead, as before.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/config.h"

namespace vel::host {

class LiveConfig {
public:
    explicit LiveConfig(std::string path);
    ~LiveConfig();
    LiveConfig(const LiveConfig&) = delete;
    LiveConfig& operator=(const LiveConfig&) = delete;

    // The configuration as the file holds it now (read again when it changed).
    std::shared_ptr<const ServerConfig> current();
    const std::string& path() const { return path_; }
    // Whether changes are learnt from the kernel's notices (false: time stamps on every call).
    bool notified() const { return watching_.load(std::memory_order_acquire); }

private:
    void watch();

    std::string path_;
    std::filesystem::path file_;
    std::string fileName_;  // the file's name in its folder, as the notices give it

    int notifyFd_ = -1;  // the inotify instance
    int stopFd_ = -1;    // an eventfd that ends the watching thread
    std::atomic<bool> watching_{false};
    std::atomic<std::uint64_t> changes_{0};  // notices about the file so far
    std::thread watcher_;

    std::mutex mutex_;
    std::shared_ptr<const ServerConfig> config_;  // guarded by mutex_, as the three below
    bool loaded_ = false;
    std::uint64_t loadedAt_ = 0;  // changes_ when config_ was read
    std::filesystem::file_time_type stamp_;  // the file's time then (time-stamp mode)
};

}  // namespace vel::host
