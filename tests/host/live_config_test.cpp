// config.ini as the server sees it while it runs: every way an operator or a tool changes the
// file reaches the next calls, also a rewrite that keeps the file's modification time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "host/config.h"
#include "host/live_config.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

void writeConfig(const std::string& path, const std::string& timeout) {
    std::ofstream(path, std::ios::trunc) << "[Server]\nSessionTimeout=" << timeout << "\n";
}

// The value the configuration gives once it shows `expected`, or what it still shows after
// two seconds (changes are learnt from the kernel's notices by another thread).
std::string seen(vel::host::LiveConfig& live, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string value;
    do {
        value = live.current()->get("SessionTimeout");
        if (value == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return value;
}

// Sets the file's modification time back to `t`, as a second save within one clock tick leaves it.
void keepTime(const std::string& path, const struct timespec& t) {
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec modifiedAt(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

TEST(LiveConfig, EveryWayOfChangingTheFileReachesTheNextCall) {
    vel::test::TempDir dir;
    const std::string path = dir.file("config.ini");
    writeConfig(path, "100");
    vel::host::LiveConfig live(path);
    ASSERT_TRUE(live.notified());
    EXPECT_EQ(live.current()->get("SessionTimeout"), "100");

    struct Case {
        const char* what;
        std::function<void()> change;
        const char* expected;
    };
    const Case cases[] = {
        {"written in place", [&] { writeConfig(path, "200"); }, "200"},
        {"written again within the same clock tick",
         [&] {
             const auto before = modifiedAt(path);
             writeConfig(path, "300");
             keepTime(path, before);
         },
         "300"},
        {"saved by the server's own writer", [&] { vel::host::saveServerValue(path, "SessionTimeout", "400"); }, "400"},
        {"replaced by renaming a new file onto it",
         [&] {
             writeConfig(dir.file("config.new"), "500");
             fs::rename(dir.file("config.new"), path);
         },
         "500"},
        {"removed", [&] { fs::remove(path); }, ""},
        {"made again", [&] { writeConfig(path, "600"); }, "600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(seen(live, c.expected), c.expected);
    }
    // A file beside it changes nothing, and costs no reading.
    const auto copy = live.current();
    writeConfig(dir.file("other.ini"), "700");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(live.current(), copy);
}

TEST(LiveConfig, ALinkedFileIsCheckedByItsTimeOnEveryCall) {
    vel::test::TempDir dir;
    writeConfig(dir.file("real.ini"), "100");
    fs::create_symlink(dir.file("real.ini"), dir.file("config.ini"));
    vel::host::LiveConfig live(dir.file("config.ini"));
    EXPECT_FALSE(live.notified());
    EXPECT_EQ(live.current()->get("SessionTimeout"), "100");
    // A later time than the first write's, whatever the clock's tick.
    writeConfig(dir.file("real.ini"), "200");
    auto later = modifiedAt(dir.file("real.ini"));
    later.tv_sec += 1;
    keepTime(dir.file("real.ini"), later);
    EXPECT_EQ(live.current()->get("SessionTimeout"), "200");
}

TEST(LiveConfig, AFolderThatGoesAwayFallsBackToTimes) {
    vel::test::TempDir dir;
    fs::create_directory(dir.file("etc"));
    const std::string path = dir.file("etc/config.ini");
    writeConfig(path, "100");
    vel::host::LiveConfig live(path);
    ASSERT_TRUE(live.notified());
    EXPECT_EQ(live.current()->get("SessionTimeout"), "100");
    fs::remove_all(dir.file("etc"));
    EXPECT_EQ(seen(live, ""), "");
    // The folder made anew is not watched any more; its file is read by its time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (live.notified() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(live.notified());
    fs::create_directory(dir.file("etc"));
    writeConfig(path, "200");
    EXPECT_EQ(live.current()->get("SessionTimeout"), "200");
}

}  // namespace
