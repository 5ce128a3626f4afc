// The self-check an operator runs after installing or changing settings
// (veltrano-server --check, and /api/check for the dashboard): the settings file, the ERP
// connection with its role, each registry resource the method table uses, each Veltrano
// service address, and the REST login. One line per check: ok, or what is wrong and how to
// mend it.
#pragma once

#include <string>
#include <vector>

namespace vel::host {

struct CheckLine {
    std::string what;  // e.g. "settings file", "registry resource DESPESAS"
    bool ok = false;
    std::string text;  // "ok", or the problem and its mend
};

// Seconds a Veltrano address may take to accept a connection and answer over HTTP.
inline constexpr long kAddressCheckSeconds = 5;

// Runs every check against the settings file at `configPath`. Never throws for what it
// checks; a failed check is a line.
std::vector<CheckLine> runSelfCheck(const std::string& configPath);

// "ok    <what>" / "FAIL  <what>: <text>", one line per check.
std::string formatCheckLines(const std::vector<CheckLine>& lines);

bool allPassed(const std::vector<CheckLine>& lines);

}  // namespace vel::host
