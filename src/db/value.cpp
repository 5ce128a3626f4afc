/*
 * Implements the database value types: a second-precision date that converts to and from ISO text
 * and to a day serial, Oracle-style number text, strict number parsing, and the tagged Value with
 * its conversions and equality. Value's factories turn empty text into null, and its readers
 * convert across kinds or throw DatabaseError. Each DatabaseBusy bumps a per-thread counter, which
 * busyErrorsOnThisThread reports even after the exception was caught.
 */
#include "db/value.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/calendar.h"
#include "common/text.h"

namespace vel::db {

bool DateTime::valid() const {
    return year >= 1 && year <= 9999 && validCivilDate(year, month, day) && hour >= 0 && hour < 24 && minute >= 0 &&
           minute < 60 && second >= 0 && second < 60;
}

std::string DateTime::iso() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

std::optional<DateTime> DateTime::parseIso(const std::string& s) {
    DateTime d;
    // The date part sits at fixed offsets: four-digit year, '-' at index 4, two-digit month, '-'
    // at index 7, two-digit day.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    if (!readDigits(s, 0, 4, d.year) || !readDigits(s, 5, 2, d.month) || !readDigits(s, 8, 2, d.day)) return std::nullopt;
    size_t p = 10;
    if (p < s.size()) {
        if (s[p] != ' ' && s[p] != 'T') return std::nullopt;
        // With the separator at index 10, the hour is at 11-12, ':' at 13 and the minute at 14-15,
        // so a time needs at least 16 characters.
        if (!readDigits(s, p + 1, 2, d.hour) || s.size() < p + 6 || s[p + 3] != ':' || !readDigits(s, p + 4, 2, d.minute))
            return std::nullopt;
        p += 6;
        if (p < s.size() && s[p] == ':') {
            if (!readDigits(s, p + 1, 2, d.second)) return std::nullopt;
            p += 3;
        }
        if (p < s.size() && s[p] == '.') {  // fraction of a second: dropped, a DATE has none
            ++p;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        }
        // Any other trailing text, such as a zone suffix, rejects the whole string.
        if (p != s.size()) return std::nullopt;
    }
    if (!d.valid()) return std::nullopt;
    return d;
}

DateTime DateTime::now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

double DateTime::serial() const {
    // The time of day becomes a fraction of a day: 12:00:00 adds 0.5.
    return static_cast<double>(daysFromCivil(year, month, day)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

DateTime DateTime::fromSerial(double days) {
    // Round to the nearest second first so that 0.1-day steps do not drift by one second.
    long long secs = std::llround(days * 86400.0);
    // Floor division, so negative serials land on the previous day: secs = -1 gives whole = -1 and
    // rest = 86399, which is 23:59:59.
    long long whole = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    long long rest = secs - whole * 86400;
    DateTime d;
    civilFromDays(whole, d.year, d.month, d.day);
    d.hour = static_cast<int>(rest / 3600);
    d.minute = static_cast<int>(rest / 60 % 60);
    d.second = static_cast<int>(rest % 60);
    return d;
}

std::string oracleNumberText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "~" : "-~";
    if (d == 0) return "0";
    // Whole numbers below 1e15 are exact in a double and print through long long with no decimal
    // point.
    if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(d));
        return buf;
    }
    // Shortest decimal text that reads back as the same double, at most 15 significant
    // digits: Oracle's NUMBER is decimal, so 0.1 + 0.2 is .3 there, not .30000000000000004.
    char buf[64];
    // If no precision up to 15 reads back exactly, buf keeps the 15-digit text. That is how 0.1 +
    // 0.2 ends as "0.3".
    for (int prec = 1; prec <= 15; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    std::string s = buf;
    if (s.find('e') != std::string::npos) {
        // Write small and large magnitudes out in full, as Oracle's TO_CHAR does up to 40 digits.
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 14 - static_cast<int>(std::floor(std::log10(std::fabs(d))))), d);
        s = buf;
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // "0.5" becomes ".5" and "-0.5" becomes "-.5".
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    return s;
}

std::optional<double> parseNumber(const std::string& text) {
    // from_chars skips no whitespace, so spaces and tabs are trimmed here first.
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    if (b == e) return std::nullopt;
    std::string t = text.substr(b, e - b);
    // from_chars rejects a leading '+', so it is removed; a lone "+" then fails as empty.
    if (t[0] == '+') t.erase(0, 1);
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be consumed, so "12abc" is not a number.
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    // from_chars accepts "inf" and "nan", so non-finite results are refused.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

Value Value::number(double d) {
    Value v;
    v.kind_ = Kind::Number;
    v.number_ = d;
    return v;
}

Value Value::text(std::string s) {
    Value v;
    // Empty text yields a Null value, so text values are never empty.
    if (s.empty()) return v;
    v.kind_ = Kind::Text;
    v.text_ = std::move(s);
    return v;
}

Value Value::largeText(std::string s) {
    Value v;
    if (s.empty()) return v;
    v.kind_ = Kind::LargeText;
    v.text_ = std::move(s);
    return v;
}

Value Value::date(const DateTime& d) {
    Value v;
    v.kind_ = Kind::Date;
    v.date_ = d;
    return v;
}

double Value::asNumber() const {
    switch (kind_) {
        // Null reads as 0. A date reads as its serial, so dates can take part in arithmetic.
        case Kind::Null: return 0;
        case Kind::Number: return number_;
        case Kind::Date: return date_.serial();
        case Kind::Text:
        case Kind::LargeText:
            if (auto n = parseNumber(text_)) return *n;
            throw DatabaseError("value is not a number: \"" + text_.substr(0, 60) + "\"");
    }
    return 0;
}

std::string Value::asText() const {
    switch (kind_) {
        case Kind::Null: return {};
        case Kind::Number: return oracleNumberText(number_);
        case Kind::Date: return date_.iso();
        case Kind::Text:
        case Kind::LargeText: return text_;
    }
    return {};
}

DateTime Value::asDate() const {
    switch (kind_) {
        case Kind::Date: return date_;
        case Kind::Text:
        case Kind::LargeText:
            if (auto d = DateTime::parseIso(text_)) return *d;
            throw DatabaseError("value is not a date: \"" + text_.substr(0, 60) + "\"");
        case Kind::Null: throw DatabaseError("value is null, not a date");
        case Kind::Number: throw DatabaseError("value is a number, not a date");
    }
    return {};
}

bool Value::operator==(const Value& o) const {
    // Null equals only null.
    if (isNull() || o.isNull()) return isNull() && o.isNull();
    if (kind_ == Kind::Number && o.kind_ == Kind::Number) return number_ == o.number_;
    if (kind_ == Kind::Date && o.kind_ == Kind::Date) return date_ == o.date_;
    // Mixed kinds compare by their text: the number 5 equals the text "5", but not the text "5.0".
    return asText() == o.asText();
}

namespace {
thread_local long long tBusyErrors = 0;
}

// Each construction counts, whether or not the exception is later caught.
DatabaseBusy::DatabaseBusy(const std::string& what) : DatabaseError(what) { ++tBusyErrors; }

long long busyErrorsOnThisThread() { return tBusyErrors; }

}  // namespace vel::db
