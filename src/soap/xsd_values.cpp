/*
 * Converts between Veltrano's values and their XML Schema text forms. Date-times are validated
 * field by field, written without a time zone, and parsed from xs:dateTime text with an optional
 * fraction and zone. They can also be shifted to UTC through std::chrono calendar types. Decimals
 * are written in fixed notation, and parsed only after a syntax check. Parsers trim XML white
 * space and report malformed or out-of-range text as nullopt, while formatters throw
 * std::invalid_argument for values they cannot write.
 */
#include "soap/xsd_values.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "common/calendar.h"
#include "common/text.h"

namespace vel::soap {

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool DateTime::valid() const {
    // validCivilDate rejects days such as February 30; second < 60 also rejects a leap second
    // written as "23:59:60".
    return year >= 1 && year <= 9999 && validCivilDate(year, month, day) && hour >= 0 && hour < 24 && minute >= 0 &&
           minute < 60 && second >= 0 && second < 60;
}

std::string formatDateTime(const DateTime& v) {
    if (!v.valid())
        throw std::invalid_argument("not a valid date-time: " + std::to_string(v.year) + "-" +
                                    std::to_string(v.month) + "-" + std::to_string(v.day) + " " +
                                    std::to_string(v.hour) + ":" + std::to_string(v.minute) +
                                    ":" + std::to_string(v.second));
    char buf[32];
    // %04d zero-pads short years, for example year 5 becomes "0005". valid() bounds every field,
    // so 32 bytes always hold the result.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", v.year, v.month, v.day, v.hour,
                  v.minute, v.second);
    return buf;
}

namespace {

// Reads an xs:dateTime; `offsetMinutes` gets its time zone offset (0 for "Z" or none).
std::optional<DateTime> readDateTime(std::string_view text, int& offsetMinutes) {
    std::string_view s = trimXmlSpace(text);
    DateTime v;
    offsetMinutes = 0;
    // Date part: YYYY-MM-DD (years beyond 9999 and negative years are not used by Veltrano).
    if (s.size() < 10 || !readDigits(s, 0, 4, v.year) || s[4] != '-' || !readDigits(s, 5, 2, v.month) ||
        s[7] != '-' || !readDigits(s, 8, 2, v.day))
        return std::nullopt;
    size_t pos = 10;
    // A bare date keeps the midnight defaults, and "2026-01-31Z" goes straight to the zone check
    // at position 10.
    if (pos < s.size() && s[pos] == 'T') {
        if (!readDigits(s, 11, 2, v.hour) || s.size() < 19 || s[13] != ':' ||
            !readDigits(s, 14, 2, v.minute) || s[16] != ':' || !readDigits(s, 17, 2, v.second))
            return std::nullopt;
        pos = 19;
        // Fraction digits are consumed and dropped, with no limit on their count; a "." with no
        // digit after it is refused.
        if (pos < s.size() && s[pos] == '.') {
            size_t start = ++pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
            if (pos == start) return std::nullopt;
        }
    }
    // Time zone: Z or +HH:MM / -HH:MM.
    if (pos < s.size()) {
        int zh = 0, zm = 0;
        if (s[pos] == 'Z' && pos + 1 == s.size()) {
            pos = s.size();
        } else if ((s[pos] == '+' || s[pos] == '-') && pos + 6 == s.size() &&
                   readDigits(s, pos + 1, 2, zh) && s[pos + 3] == ':' && readDigits(s, pos + 4, 2, zm) &&
                   zh <= 14 && zm < 60) {
            // "-03:00" gives -180 and "+05:30" gives 330.
            offsetMinutes = (s[pos] == '-' ? -1 : 1) * (zh * 60 + zm);
            pos = s.size();
        } else {
            return std::nullopt;
        }
    }
    // Only now is the calendar checked, so "2026-02-30T10:00:00" reads as far as the zone and then
    // returns nullopt.
    if (!v.valid()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<DateTime> parseDateTime(std::string_view text) {
    int offset = 0;
    return readDateTime(text, offset);
}

std::optional<DateTime> parseUtcDateTime(std::string_view text) {
    int offset = 0;
    auto v = readDateTime(text, offset);
    // A zero offset, whether from "Z", from no zone or from "+00:00", returns the wall-clock time
    // unchanged.
    if (!v || offset == 0) return v;
    using namespace std::chrono;
    // Local time minus its offset from UTC, in minutes since the epoch, back to a calendar time.
    const sys_days day{year{v->year} / month{static_cast<unsigned>(v->month)} / static_cast<unsigned>(v->day)};
    const minutes local = duration_cast<minutes>(day.time_since_epoch()) + hours{v->hour} + minutes{v->minute};
    // Subtracting the signed offset converts to UTC. For "2024-05-10T22:00:00-03:00", 22:00 on May
    // 10 plus 180 minutes is 01:00 on May 11.
    const minutes utc = local - minutes{offset};
    // floor rather than duration_cast, so that minutes before 1970 (negative counts) round down to
    // their own day instead of toward zero.
    const sys_days utcDay = floor<days>(sys_time<minutes>{utc});
    const year_month_day ymd{utcDay};
    const minutes inDay = utc - duration_cast<minutes>(utcDay.time_since_epoch());
    DateTime out{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                 static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(inDay.count() / 60),
                 static_cast<int>(inDay.count() % 60), v->second};
    // For example "0001-01-01T00:30:00+01:00" shifts into year 0 and becomes nullopt.
    if (!out.valid()) return std::nullopt;  // shifted outside years 1..9999
    return out;
}

std::string formatDecimal(double value) {
    if (!std::isfinite(value))
        throw std::invalid_argument("a decimal element cannot carry " + std::to_string(value));
    // Fixed notation with the shortest digits that read back as the same double.
    char buf[400];
    // Fixed format without a precision gives the shortest digits that round-trip. to_chars reports
    // an error instead of writing past the end when the buffer is too short.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) throw std::invalid_argument("decimal value out of range");
    return std::string(buf, end);
}

bool isDecimal(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digit = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            digit = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

std::optional<double> parseDecimal(std::string_view text) {
    std::string_view s = trimXmlSpace(text);
    if (!isDecimal(s)) return std::nullopt;
    // The sign is read before it is stripped. isDecimal has already guaranteed that s is not
    // empty.
    bool negative = s[0] == '-';
    // from_chars rejects a leading '+', so both signs are removed and the sign is reapplied at the
    // end. "-0" thus reads as -0.0.
    if (s[0] == '+' || s[0] == '-') s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // Text has no exponent, so an out-of-range result means either a fraction below the smallest
    // double or an integer part too large for one.
    if (ec == std::errc::result_out_of_range) {
        // A fraction too small for a double reads as zero; a number too large for one (more
        // than 308 integer digits) is not something a double can hold.
        std::string_view integer = s.substr(0, s.find('.'));
        // The integer part is the text before any "." ("7" for "7.5", the whole text when there is
        // none). Any non-zero digit in it means the value is too large, so the text is refused;
        // "0.000…1" with hundreds of zeros reads as zero.
        if (integer.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    // Also refuses any text that from_chars stopped short of consuming completely.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return negative ? -v : v;
}

// Only space, tab, CR and LF are removed, matching XML white space; other control characters are
// kept.
std::string_view trimXmlSpace(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace vel::soap
