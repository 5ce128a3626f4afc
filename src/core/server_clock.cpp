/*
 * Reads SYSDATE through the shared statements. In a run, the first reading is kept with the local
 * monotonic time, and later readings add the whole seconds elapsed since, so a run asks the
 * database only once.
 */
#include "core/server_clock.h"

#include <cmath>

namespace vel::core {

namespace {

const SqlText kDateServer{R"sql(SELECT SYSDATE FROM DUAL)sql"};

}  // namespace

std::string ServerClock::DateServer() {
    auto& st = statements_.Prepared(kDateServer);
    st.execute();
    std::string now = st.next() ? st.column(0).asText() : std::string();
    st.close();
    return now;
}

db::DateTime ServerClock::ServerNow() {
    if (InRun() && firstReading_) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - firstReading_->second).count();
        // Elapsed time is floored to whole seconds: after 2.7 s, the result is the first reading
        // plus 2 s.
        return db::DateTime::fromSerial(firstReading_->first.serial() + std::floor(elapsed) / 86400.0);
    }
    auto d = db::DateTime::parseIso(DateServer());
    if (!d) throw db::DatabaseError("the database server's time could not be read");
    if (InRun()) firstReading_.emplace(*d, std::chrono::steady_clock::now());
    return *d;
}

db::DateTime ServerClock::RunStart() {
    if (InRun() && firstReading_) return firstReading_->first;
    return ServerNow();
}

}  // namespace vel::core
