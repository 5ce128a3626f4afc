// The XML Schema text forms of the values that travel in Veltrano's messages: xs:decimal and
// xs:dateTime.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace vel::soap {

// A date with time of day, second precision, without time zone: what Veltrano's date-time
// elements carry. Same fields as db::DateTime, so converting is a field-by-field copy.
struct DateTime {
    int year = 1, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;

    bool valid() const;  // years 1..9999, a real calendar day, 00:00:00..23:59:59
    auto operator<=>(const DateTime&) const = default;
};

// "2026-01-31T14:05:00". Throws std::invalid_argument when the value is not valid().
std::string formatDateTime(const DateTime& value);

// Reads an xs:dateTime ("2026-01-31T14:05:00", with optional fraction of second and time
// zone, both dropped: the wall-clock time as written is kept). A bare date reads as midnight.
// Surrounding white space is ignored. nullopt when the text is not such a value.
std::optional<DateTime> parseDateTime(std::string_view text);

// Reads an xs:dateTime as a UTC date-time: a time zone offset is applied
// ("2024-05-10T22:00:00-03:00" reads as 2024-05-11 01:00:00, across the day, month and year
// when it must); "Z" and a value without a time zone read as written. nullopt as parseDateTime.
std::optional<DateTime> parseUtcDateTime(std::string_view text);

// The xs:decimal form of a number: no exponent, "." as separator, the fewest digits that give
// the same double back (1.5 -> "1.5", 2 -> "2", 1e-7 -> "0.0000001"). Throws
// std::invalid_argument for NaN and infinities, which xs:decimal cannot carry.
std::string formatDecimal(double value);

// True when `text` is an xs:decimal: optional sign, digits with at most one ".", at least one
// digit ("-1", "+.5", "10.", "007.250"). No exponent, no white space.
bool isDecimal(std::string_view text);

// Reads an xs:decimal (surrounding white space ignored); nullopt when it is not one.
std::optional<double> parseDecimal(std::string_view text);

// `text` without leading and trailing XML white space (space, tab, CR, LF).
std::string_view trimXmlSpace(std::string_view text);

}  // namespace vel::soap
