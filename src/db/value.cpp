#include "db/value.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vel::db {

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
long long daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool readInt(const std::string& s, size_t pos, size_t len, int& out) {
    if (pos + len > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

bool DateTime::valid() const {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
           second >= 0 && second < 60;
}

std::string DateTime::iso() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

std::optional<DateTime> DateTime::parseIso(const std::string& s) {
    DateTime d;
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    if (!readInt(s, 0, 4, d.year) || !readInt(s, 5, 2, d.month) || !readInt(s, 8, 2, d.day)) return std::nullopt;
    size_t p = 10;
    if (p < s.size()) {
        if (s[p] != ' ' && s[p] != 'T') return std::nullopt;
        if (!readInt(s, p + 1, 2, d.hour) || s.size() < p + 6 || s[p + 3] != ':' || !readInt(s, p + 4, 2, d.minute))
            return std::nullopt;
        p += 6;
        if (p < s.size() && s[p] == ':') {
            if (!readInt(s, p + 1, 2, d.second)) return std::nullopt;
            p += 3;
        }
        if (p < s.size() && s[p] == '.') {  // fraction of a second: dropped, a DATE has none
            ++p;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        }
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
    return static_cast<double>(daysFromCivil(year, month, day)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

DateTime DateTime::fromSerial(double days) {
    // Round to the nearest second first so that 0.1-day steps do not drift by one second.
    long long secs = std::llround(days * 86400.0);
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
    if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(d));
        return buf;
    }
    // Shortest decimal text that reads back as the same double, at most 15 significant
    // digits: Oracle's NUMBER is decimal, so 0.1 + 0.2 is .3 there, not .30000000000000004.
    char buf[64];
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
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    return s;
}

std::optional<double> parseNumber(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    if (b == e) return std::nullopt;
    std::string t = text.substr(b, e - b);
    if (t[0] == '+') t.erase(0, 1);
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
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
    if (isNull() || o.isNull()) return isNull() && o.isNull();
    if (kind_ == Kind::Number && o.kind_ == Kind::Number) return number_ == o.number_;
    if (kind_ == Kind::Date && o.kind_ == Kind::Date) return date_ == o.date_;
    return asText() == o.asText();
}

namespace {
thread_local long long tBusyErrors = 0;
}

DatabaseBusy::DatabaseBusy(const std::string& what) : DatabaseError(what) { ++tBusyErrors; }

long long busyErrorsOnThisThread() { return tBusyErrors; }

}  // namespace vel::db
