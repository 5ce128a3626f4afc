// Civil dates by the standard library's calendar (proleptic Gregorian), written once here.
#pragma once

#include <chrono>

namespace vel {

// Whether year-month-day names a real day (29 February only in leap years).
inline bool validCivilDate(int y, int m, int d) {
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                       std::chrono::day{static_cast<unsigned>(d)}}
        .ok();
}

// Days from 1970-01-01 to a valid civil date (negative before it).
inline long long daysFromCivil(int y, int m, int d) {
    const std::chrono::sys_days days{std::chrono::year_month_day{
        std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)}, std::chrono::day{static_cast<unsigned>(d)}}};
    return days.time_since_epoch().count();
}

// The civil date `z` days after 1970-01-01.
inline void civilFromDays(long long z, int& y, int& m, int& d) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{z}}};
    y = static_cast<int>(date.year());
    m = static_cast<int>(static_cast<unsigned>(date.month()));
    d = static_cast<int>(static_cast<unsigned>(date.day()));
}

}  // namespace vel
