// The last answer of each REST method on this server (since it started): when it was given,
// its HTTP status and its text. The flows dashboard shows it as the flow's last run.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vel::ops {

struct LastCall {
    std::string time;  // local time, "YYYY-MM-DD HH:MM:SS"
    int status = 0;    // HTTP status of the answer
    std::string text;  // the result text, or the error text
};

// Records the answer of one call of `method` (a method of the table).
void recordLastCall(std::string_view method, int status, std::string text);

// Every method answered since the server started, by name.
std::map<std::string, LastCall> lastCalls();

}  // namespace vel::ops
