// Values that travel between the integration code and the ERP database.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vel::db {

// A calendar date with time of day, second precision (what an Oracle DATE holds).
struct DateTime {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;

    // "YYYY-MM-DD HH:MM:SS": the form dates are stored in by the embedded engine.
    std::string iso() const;
    // Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or "YYYY-MM-DDTHH:MM:SS" (fractions ignored).
    static std::optional<DateTime> parseIso(const std::string& text);
    static DateTime now();  // local time of this machine
    DateTime dateOnly() const { return DateTime{year, month, day, 0, 0, 0}; }
    bool valid() const;

    // Days since 1970-01-01 plus fraction of day; used for date arithmetic.
    double serial() const;
    static DateTime fromSerial(double days);

    auto operator<=>(const DateTime&) const = default;
};

class Value {
public:
    enum class Kind { Null, Number, Text, Date, LargeText };

    Value() = default;
    static Value null() { return Value(); }
    static Value number(double d);
    static Value text(std::string s);       // empty text is null, as on Oracle
    static Value largeText(std::string s);  // same, bound as a large object
    static Value date(const DateTime& d);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }

    // Conversions used when reading rows. A null reads as 0 / "" / throws for dates.
    double asNumber() const;             // text is parsed ("." decimal point); throws when not a number
    std::string asText() const;          // numbers in Oracle's plain form, dates as ISO text
    DateTime asDate() const;             // text in ISO form is accepted; throws otherwise
    std::optional<double> numberOr() const { return isNull() ? std::nullopt : std::optional(asNumber()); }

    const std::string& rawText() const { return text_; }
    double rawNumber() const { return number_; }

    bool operator==(const Value& o) const;

private:
    Kind kind_ = Kind::Null;
    double number_ = 0;
    std::string text_;
    DateTime date_;
};

// Oracle's text form of a number: integers without a decimal point, other values with the
// fewest digits that give the value back, a leading "0" dropped (0.5 -> ".5").
std::string oracleNumberText(double d);

// Strict parse of a number written with "." as decimal point; nullopt when not a number.
std::optional<double> parseNumber(const std::string& text);

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database could not give a lock in the time allowed (another session or server holds
// it). Nothing is wrong with the data: the work can be done again later.
class DatabaseBusy : public DatabaseError {
public:
    explicit DatabaseBusy(const std::string& what);
};

// How many DatabaseBusy errors have been raised on this thread: code that runs a flow can tell
// that the ERP was busy during it even when the flow caught the error itself.
long long busyErrorsOnThisThread();

}  // namespace vel::db
