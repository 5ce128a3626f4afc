// The server log: one line per event on standard error, for the operator and the service
// manager's journal. Lines carry no password and no full XML: callers pass short texts, and
// every text is cut to a few hundred characters with line breaks flattened.
//
// Setting LogLevel (config.ini): error, warn, info (default) or debug.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vel::ops {

enum class LogLevel { Error = 0, Warn = 1, Info = 2, Debug = 3 };

// "error", "warn"/"warning", "info", "debug" (any case); nullopt-like fallback: Info.
LogLevel parseLogLevel(std::string_view text, LogLevel fallback = LogLevel::Info);
void setLogLevel(LogLevel level);
LogLevel logLevel();
bool logs(LogLevel level);

// Writes one line "<local time> <LEVEL> <area>: <text>" when `level` is enabled.
void serverLog(LogLevel level, std::string_view area, std::string_view text);

// A text made fit for one log line: line breaks and tabs as blanks, cut to `max` bytes
// (on a UTF-8 boundary) with "..." appended when cut.
std::string logText(std::string_view text, size_t max = 300);

// The local date and time of `t` as "YYYY-MM-DD HH:MM:SS". Worked out once per second and
// thread: turning a time into local time takes the C library's time-zone lock, which busy
// threads would queue on. The text stays valid until the thread asks for another second.
std::string_view localTimeText(std::time_t t);
// The same for the present moment.
std::string_view localTimeNow();

// Where the lines go (tests); nullptr = standard error.
void setLogSink(void (*sink)(const std::string& line));

}  // namespace vel::ops
