// The database server's clock as the integration module reads it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "core/run_memory.h"
#include "core/statements.h"
#include "db/value.h"

namespace vel::core {

// In a run the server's clock is read once and then counted on with the local monotonic
// clock (never ahead of the server: the first reading is whole seconds).
class ServerClock : public RunMemory {
public:
    explicit ServerClock(Statements& statements) : statements_(statements) {}

    // The server's time now as the database gives it (text), read each time.
    std::string DateServer();
    // The server's time now: read once in a run, counted on from there.
    db::DateTime ServerNow();
    // The server's time when this run first read it (ServerNow outside a run).
    db::DateTime RunStart();

private:
    void Forget() override { firstReading_.reset(); }

    Statements& statements_;
    // The first reading of this run, and the local monotonic time of reading.
    std::optional<std::pair<db::DateTime, std::chrono::steady_clock::time_point>> firstReading_;
};

}  // namespace vel::core
