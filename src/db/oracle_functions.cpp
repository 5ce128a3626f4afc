/*
 * Implements the Oracle functions that the translated SQL calls on a SQLite connection, and
 * registers them. They cover date and number format models, Oracle's text rules (where the empty
 * text is NULL), LIKE, sequence draws and column-rule checks. The functions read their
 * sqlite3_value arguments through textOf, numberOf and dateOf, and report results through
 * resultText and resultNumber. Those that can fail run inside guarded, which turns an OraError
 * into an SQL error. The FunctionContext given to registerFunctions is the user data of every
 * function in its table; it carries the user name, the connection, the column rules and a
 * per-schema cache of sequence statements that releaseStatements finalizes.
 */
#include "db/oracle_functions.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "db/sql_params.h"
#include "db/value.h"

namespace vel::db::oracle {

namespace {

// An error raised inside a function; reported through sqlite3_result_error.
struct OraError {
    // The Oracle-style text, e.g. "ORA-01722: invalid number", that SQLite reports as the
    // function's error.
    std::string message;
};

// English month names in calendar order, indexed by month - 1. TO_CHAR writes them and TO_DATE
// reads them, and checkNls refuses any other date language.
const char* const kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                               "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// Goes by SQLite storage class only, so the text '42' is not numeric here and DECODE and TO_DATE
// treat it as text.
bool isNumeric(sqlite3_value* v) {
    int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// Oracle's text of a value: numbers in their plain form; the empty text is null.
std::optional<std::string> textOf(sqlite3_value* v) {
    // Zero-length text and zero-length blobs both give nullopt, because Oracle holds '' to be
    // NULL. Floats take oracleNumberText's form.
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: return std::nullopt;
        case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return oracleNumberText(sqlite3_value_double(v));
        // Text and blobs both come here and are returned as their bytes.
        default: {
            const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            int n = sqlite3_value_bytes(v);
            if (!p || n == 0) return std::nullopt;
            return std::string(p, static_cast<size_t>(n));
        }
    }
}

std::optional<double> numberOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: return std::nullopt;
        case SQLITE_INTEGER: return static_cast<double>(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return sqlite3_value_double(v);
        default: {
            auto t = textOf(v);
            if (!t) return std::nullopt;
            // A text operand is parsed, so '12.5' gives 12.5 while 'abc' raises ORA-01722, as
            // Oracle's implicit conversion does. An empty text is NULL, not an error.
            if (auto n = parseNumber(*t)) return n;
            throw OraError{"ORA-01722: invalid number"};
        }
    }
}

std::optional<DateTime> dateOf(sqlite3_value* v) {
    auto t = textOf(v);
    if (!t) return std::nullopt;
    // A number is refused before any parsing, however its digits read.
    if (isNumeric(v)) throw OraError{"ORA-00932: inconsistent datatypes: expected DATE got NUMBER"};
    if (auto d = DateTime::parseIso(*t)) return d;
    throw OraError{"ORA-01861: literal does not match format string"};
}

bool looksLikeDate(sqlite3_value* v) {
    // Only texts of at least ten characters that parse as ISO dates count. So '2024', a number or
    // a blob never switch TO_CHAR or TRUNC into date handling.
    if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
    auto t = textOf(v);
    return t && t->size() >= 10 && DateTime::parseIso(*t).has_value();
}

void resultText(sqlite3_context* ctx, const std::string& s) {
    // An empty result goes back as NULL to keep Oracle's rule. SQLITE_TRANSIENT makes SQLite copy
    // the bytes, since s is often a temporary.
    if (s.empty()) sqlite3_result_null(ctx);
    else sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void resultNumber(sqlite3_context* ctx, double d) {
    // Whole numbers below 9e15 in size, where doubles hold integers exactly, are returned as
    // INTEGER, so 3.0 comes back as 3. Values like 2.5 or 1e16 stay REAL.
    if (std::fabs(d) < 9.0e15 && d == std::trunc(d)) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(d));
    else sqlite3_result_double(ctx, d);
}

// Runs a function body, turning OraError into an SQL error.
template <typename F>
void guarded(sqlite3_context* ctx, F&& body) {
    // Errors are reported through the context, because a C++ exception must not cross SQLite's C
    // frames. std::exception catches failures of library calls inside the body.
    try {
        body();
    } catch (const OraError& e) {
        sqlite3_result_error(ctx, e.message.c_str(), -1);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// ---- UTF-8 helpers -------------------------------------------------------------------

// One character as these functions read UTF-8: a lead byte says how many bytes follow and
// those bytes give the rest of the code point; a byte that leads nothing, or a sequence cut
// short by the end of the text, is one character of its own value.
struct Utf8Char {
    // The decoded code point. For a lone byte or a cut-short sequence, it is that byte's own
    // value.
    char32_t cp;
    size_t len;
};

Utf8Char readUtf8(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx announce 2, 3 and 4 bytes. ASCII, continuation
    // bytes and 0xF8-0xFF are one byte each.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence that would run past the end shrinks to its lead byte, so callers stepping by len
    // stay inside the text.
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // Continuation bytes are not checked here; each adds its low six bits. Example: 0xC3 0xA7
    // gives (0x03 << 6) | 0x27 = 0xE7, "ç". canonical tells afterwards whether the bytes were
    // well-formed.
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, len};
}

// Characters in the text.
size_t charCount(std::string_view s) {
    size_t n = 0;
    // Counts in readUtf8's steps, so each stray byte counts as one character. "ação" is 6 bytes
    // and 4 characters.
    for (size_t i = 0; i < s.size(); i += readUtf8(s, i).len) ++n;
    return n;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Writes the shortest encoding for each range. A stray byte read as 0xA7 comes out as the two
    // bytes 0xC2 0xA7.
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether the bytes of character `ch` at `i` are the ones appendUtf8 writes for its code point
// (well-formed UTF-8), so that the character can be copied as it stands.
bool canonical(std::string_view s, size_t i, Utf8Char ch) {
    // A one-byte character is well-formed only when it is ASCII; a lone byte of 0x80-0xFF must be
    // re-encoded. In longer sequences, each following byte must be 10xxxxxx.
    if (ch.len == 1) return ch.cp < 0x80;
    for (size_t k = 1; k < ch.len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // Not longer than the code point needs (appendUtf8 writes the shortest form).
    return ch.cp >= (ch.len == 2 ? 0x80u : ch.len == 3 ? 0x800u : 0x10000u);
}

// Upper and lower case of Latin letters, accented ones included ("ação" -> "AÇÃO").
char32_t toUpper(char32_t c) {
    // In ASCII and Latin-1, lower case sits 32 above upper case. The division sign 0xF7 is
    // skipped, and ÿ maps outside Latin-1 to Ÿ, U+0178.
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    // Dotless i and long s upper-case to plain ASCII letters.
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    // In these Latin Extended-A runs, upper case is even and lower case the next odd code point: ā
    // U+0101 -> Ā U+0100.
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && (c & 1)) return c - 1;
    // Here the pairing is shifted by one, with upper case odd: ĺ U+013A -> Ĺ U+0139.
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1)) return c - 1;
    return c;
}

char32_t toLower(char32_t c) {
    // The inverse of toUpper. The multiplication sign 0xD7 is skipped.
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && !(c & 1) && c != 0x130) return c + 1;
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c & 1)) return c + 1;
    return c;
}

std::string mapCase(const std::string& s, char32_t (*f)(char32_t)) {
    std::string out;
    out.reserve(s.size());
    // Each character is decoded and re-encoded, so malformed bytes come out as well-formed UTF-8
    // of their read value. The output's byte length may therefore differ from the input's.
    for (size_t i = 0; i < s.size();) {
        const Utf8Char ch = readUtf8(s, i);
        appendUtf8(out, f(ch.cp));
        i += ch.len;
    }
    return out;
}

// ---- date format models --------------------------------------------------------------

struct FormatElement {
    // FillMode is the FM toggle; Literal covers quoted text and single separators.
    enum Kind { Literal, Year4, Year2, Month, MonthAbbr, MonthName, Day, Hour24, Hour12, Minute, Second, Meridian, FillMode };
    Kind kind;
    std::string text;     // Literal: the text; name elements: the case pattern as written
};

std::vector<FormatElement> parseFormat(const std::string& fmt) {
    std::vector<FormatElement> out;
    // Matching is done on the upper-cased copy, but each element keeps the text as written in fmt,
    // so casedName can tell "Mon" from "MON".
    std::string up = upperAscii(fmt);
    size_t i = 0;
    auto starts = [&](const char* w) { return up.compare(i, std::strlen(w), w) == 0; };
    while (i < fmt.size()) {
        char c = fmt[i];
        // Double-quoted text is copied without its quotes. A quote with no closing quote is
        // ORA-01821.
        if (c == '"') {
            size_t j = fmt.find('"', i + 1);
            if (j == std::string::npos) throw OraError{"ORA-01821: date format not recognized"};
            out.push_back({FormatElement::Literal, fmt.substr(i + 1, j - i - 1)});
            i = j + 1;
            continue;
        }
        // Each separator becomes its own one-character literal.
        if (std::strchr("-/,.;: ", c)) {
            out.push_back({FormatElement::Literal, std::string(1, c)});
            ++i;
            continue;
        }
        // The first prefix that matches wins, so the order matters: MONTH before MON before MM,
        // HH24 before HH, YYYY before YY. "DD/MM/YYYY" gives Day, "/", Month, "/", Year4.
        struct { const char* word; FormatElement::Kind kind; } table[] = {
            {"FM", FormatElement::FillMode},  {"YYYY", FormatElement::Year4}, {"RRRR", FormatElement::Year4},
            {"YY", FormatElement::Year2},     {"RR", FormatElement::Year2},   {"MONTH", FormatElement::MonthName},
            {"MON", FormatElement::MonthAbbr}, {"MM", FormatElement::Month},  {"DD", FormatElement::Day},
            {"HH24", FormatElement::Hour24},  {"HH12", FormatElement::Hour12}, {"HH", FormatElement::Hour12},
            {"MI", FormatElement::Minute},    {"SS", FormatElement::Second},  {"AM", FormatElement::Meridian},
            {"PM", FormatElement::Meridian}};
        bool found = false;
        for (const auto& e : table) {
            if (starts(e.word)) {
                size_t len = std::strlen(e.word);
                out.push_back({e.kind, fmt.substr(i, len)});
                i += len;
                found = true;
                break;
            }
        }
        // Any other letter, such as "D" or "DY", fails the whole model.
        if (!found) throw OraError{"ORA-01821: date format not recognized: " + fmt};
    }
    return out;
}

// Month names follow the case of the format element: MON -> JAN, Mon -> Jan, mon -> jan.
std::string casedName(const std::string& name, const std::string& pattern) {
    // Only the pattern's first two letters decide the case: the first for the name's first letter,
    // the second for the rest, so "mON" gives "jAN".
    bool firstUpper = !pattern.empty() && std::isupper(static_cast<unsigned char>(pattern[0]));
    bool secondUpper = pattern.size() > 1 && std::isupper(static_cast<unsigned char>(pattern[1]));
    std::string out = name;
    for (size_t k = 0; k < out.size(); ++k) {
        bool up = k == 0 ? firstUpper : secondUpper;
        out[k] = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(out[k]))
                                      : std::tolower(static_cast<unsigned char>(out[k])));
    }
    return out;
}

// Zero-pads to two digits; a value of 100 or more keeps all its digits.
std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string formatDateTime(const DateTime& d, const std::string& fmt) {
    std::string out;
    // fill starts off and each FM flips it. So "FMDD" writes 5, and a second FM brings back "05"
    // for the elements after it.
    bool fill = false;
    for (const auto& e : parseFormat(fmt)) {
        switch (e.kind) {
            case FormatElement::Literal: out += e.text; break;
            case FormatElement::FillMode: fill = !fill; break;
            case FormatElement::Year4: {
                char b[8];
                // Four digits with leading zeros: year 987 prints as "0987".
                std::snprintf(b, sizeof b, "%04d", d.year);
                out += b;
                break;
            }
            case FormatElement::Year2: out += two(d.year % 100); break;
            case FormatElement::Month: out += fill ? std::to_string(d.month) : two(d.month); break;
            // kMonths is indexed by month - 1, so d.month must lie in 1..12.
            case FormatElement::MonthAbbr: out += casedName(std::string(kMonths[d.month - 1]).substr(0, 3), e.text); break;
            case FormatElement::MonthName: {
                std::string name = casedName(kMonths[d.month - 1], e.text);
                // Without FM the name is padded with spaces to nine characters, the length of
                // SEPTEMBER: "MAY" becomes "MAY      ".
                if (!fill) name.resize(9, ' ');
                out += name;
                break;
            }
            case FormatElement::Day: out += fill ? std::to_string(d.day) : two(d.day); break;
            case FormatElement::Hour24: out += two(d.hour); break;
            // The 12-hour clock maps hour 0 to 12 and 13 to 1, so 00:30 prints 12 and 13:05 prints
            // 01.
            case FormatElement::Hour12: out += two(d.hour % 12 == 0 ? 12 : d.hour % 12); break;
            case FormatElement::Minute: out += two(d.minute); break;
            case FormatElement::Second: out += two(d.second); break;
            case FormatElement::Meridian: out += casedName(d.hour < 12 ? "AM" : "PM", e.text); break;
        }
    }
    return out;
}

// Reads a text by a date format model, as Oracle's TO_DATE does: separators in the text may
// be any punctuation, numbers may have fewer digits, month names are read in English
// without regard to case. Missing year and month default to the current ones, the day to 1.
DateTime parseDateTime(const std::string& text, const std::string& fmt) {
    DateTime now = DateTime::now();
    DateTime d{now.year, now.month, 1, 0, 0, 0};
    bool pm = false, hasMeridian = false;
    size_t i = 0;
    const std::string up = upperAscii(text);
    auto skipSpaces = [&]() {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    // Skips spaces, then reads at most maxDigits digits. So "5/1/2024" by "DD/MM/YYYY" gives day 5
    // and month 1, and a longer run leaves its rest for the next element. No digit at all is
    // ORA-01858.
    auto readInt = [&](size_t maxDigits) {
        skipSpaces();
        size_t start = i;
        int v = 0;
        while (i < text.size() && i - start < maxDigits && std::isdigit(static_cast<unsigned char>(text[i])))
            v = v * 10 + (text[i++] - '0');
        if (i == start) throw OraError{"ORA-01858: a non-numeric character was found where a numeric was expected"};
        return v;
    };
    for (const auto& e : parseFormat(fmt)) {
        switch (e.kind) {
            case FormatElement::FillMode: break;
            case FormatElement::Literal:
                // A separator in the model matches any one non-alphanumeric character, so
                // "2024.01.05" reads by "YYYY-MM-DD". A space in the model may also match nothing,
                // since spaces were already skipped.
                skipSpaces();
                if (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
                else if (e.text != " ") throw OraError{"ORA-01861: literal does not match format string"};
                break;
            case FormatElement::Year4: d.year = readInt(4); break;
            case FormatElement::Year2: {
                int y = readInt(2);
                // Two-digit years pivot at 50: "49" reads as 2049 and "50" as 1950.
                d.year = y < 50 ? 2000 + y : 1900 + y;
                break;
            }
            case FormatElement::Month: d.month = readInt(2); break;
            case FormatElement::MonthAbbr:
            case FormatElement::MonthName: {
                skipSpaces();
                int found = 0;
                // For each month, the full name is tried before its first three letters. So
                // "MARCH" consumes five characters and "MAR" three; MON and MONTH elements accept
                // either form.
                for (int m = 0; m < 12 && !found; ++m) {
                    std::string full = kMonths[m];
                    if (up.compare(i, full.size(), full) == 0) {
                        found = m + 1;
                        i += full.size();
                    } else if (up.compare(i, 3, full.substr(0, 3)) == 0) {
                        found = m + 1;
                        i += 3;
                    }
                }
                if (!found) throw OraError{"ORA-01843: not a valid month"};
                d.month = found;
                break;
            }
            case FormatElement::Day: d.day = readInt(2); break;
            case FormatElement::Hour24: d.hour = readInt(2); break;
            // The 12-hour value is kept as read; the meridian, if any, is applied after the loop.
            case FormatElement::Hour12: d.hour = readInt(2); break;
            case FormatElement::Minute: d.minute = readInt(2); break;
            case FormatElement::Second: d.second = readInt(2); break;
            case FormatElement::Meridian:
                skipSpaces();
                hasMeridian = true;
                // Only the letters AM or PM are accepted; the dotted forms raise ORA-01855.
                if (up.compare(i, 2, "PM") == 0) pm = true;
                else if (up.compare(i, 2, "AM") != 0) throw OraError{"ORA-01855: AM/A.M. or PM/P.M. required"};
                i += 2;
                break;
        }
    }
    skipSpaces();
    // Text left over, apart from spaces, is ORA-01830: "2024-01-05 10:00" by "YYYY-MM-DD" fails
    // here.
    if (i != text.size()) throw OraError{"ORA-01830: date format picture ends before converting entire input string"};
    // Applied after all elements are read, so the meridian may come before or after the hour: 12
    // PM stays 12, 12 AM becomes 0, 7 PM becomes 19.
    if (hasMeridian) d.hour = d.hour % 12 + (pm ? 12 : 0);
    // The fields are checked after parsing, each with Oracle's own code. Month comes first, then
    // time, then a year read as 0, then the day.
    if (d.month < 1 || d.month > 12) throw OraError{"ORA-01843: not a valid month"};
    if (d.hour > 23) throw OraError{"ORA-01850: hour must be between 0 and 23"};
    if (d.minute > 59) throw OraError{"ORA-01851: minutes must be between 0 and 59"};
    if (d.second > 59) throw OraError{"ORA-01852: seconds must be between 0 and 59"};
    if (d.year == 0) throw OraError{"ORA-01841: (full) year must be between -4713 and +9999, and not be 0"};
    // A day no month has is refused as such; a day this month lacks (30 February) is refused
    // for the month, as Oracle tells the two apart.
    if (d.day < 1 || d.day > 31) throw OraError{"ORA-01847: day of month must be between 1 and last day of month"};
    if (!d.valid()) throw OraError{"ORA-01839: date not valid for month specified"};
    return d;
}

// The session's date format is "YYYY-MM-DD HH24:MI:SS"; TO_DATE without a format reads that
// (with or without the time) and the day-first "DD/MM/YYYY[ HH24:MI:SS]" of Brazilian clients.
// The session's own form, "YYYY-MM-DD[ HH24:MI[:SS]]", with Oracle's error for a date that
// has the form but does not exist (30 February, month 13, hour 25).
bool isoShaped(const std::string& text) { return text.size() >= 10 && text[4] == '-' && text[7] == '-'; }

// parseIso is tried first. Only a text it refuses is read again, by the session model chosen by
// its length, so that the failing field is named: "2024-02-30" fails with ORA-01839 and
// "2024-01-05 25:00" (16 characters) with ORA-01850.
DateTime parseIsoDate(const std::string& text) {
    if (auto d = DateTime::parseIso(text)) return *d;
    return parseDateTime(text, text.size() <= 10   ? "YYYY-MM-DD"
                               : text.size() <= 16 ? "YYYY-MM-DD HH24:MI"
                                                   : "YYYY-MM-DD HH24:MI:SS");
}

DateTime parseSessionDate(const std::string& text) {
    // The ISO shape is recognized by dashes at offsets 4 and 7, the day-first shape by slashes at
    // 2 and 5. "05/01/2024 10:30" has 16 characters, is read by "DD/MM/YYYY HH24:MI" and gives 5
    // January.
    if (isoShaped(text)) return parseIsoDate(text);
    if (text.size() >= 10 && text[2] == '/' && text[5] == '/') {
        return parseDateTime(text, text.size() > 10 ? (text.size() > 16 ? "DD/MM/YYYY HH24:MI:SS" : "DD/MM/YYYY HH24:MI")
                                                    : "DD/MM/YYYY");
    }
    // Any other shape, including any text under ten characters, is refused.
    throw OraError{"ORA-01861: literal does not match format string"};
}

// Accepts the third argument of TO_CHAR and TO_DATE only when it names American or English, the
// language of kMonths. A NULL argument passes.
void checkNls(sqlite3_value* v) {
    auto t = textOf(v);
    if (!t) return;
    std::string s = upperAscii(*t);
    std::string compact;
    // Spaces and quotes are dropped and case is ignored, so "nls_date_language = 'American'"
    // compacts to NLS_DATE_LANGUAGE=AMERICAN.
    for (char c : s)
        if (c != ' ' && c != '\'') compact += c;
    if (compact == "NLS_DATE_LANGUAGE=AMERICAN" || compact == "NLS_DATE_LANGUAGE=ENGLISH") return;
    throw OraError{"Oracle construct not supported by the embedded engine: NLS parameter " + *t};
}

// ---- number format models ------------------------------------------------------------

std::string formatNumber(double v, const std::string& fmtIn) {
    // Takes an optional leading FM, then 9, 0, ',' or G before the decimal point (. or D), and 9
    // or 0 after it. Anything else is ORA-01481.
    std::string fmt = upperAscii(fmtIn);
    bool fill = false;
    if (fmt.rfind("FM", 0) == 0) {
        fill = true;
        fmt.erase(0, 2);
    }
    // The first "." or "D" splits the model into its integer and fraction parts.
    size_t dec = fmt.find_first_of(".D");
    std::string intPart = fmt.substr(0, dec);
    std::string fracPart = dec == std::string::npos ? "" : fmt.substr(dec + 1);
    for (char c : intPart)
        if (!std::strchr("90,G", c)) throw OraError{"ORA-01481: invalid number format model: " + fmtIn};
    for (char c : fracPart)
        if (!std::strchr("90", c)) throw OraError{"ORA-01481: invalid number format model: " + fmtIn};
    int fracDigits = static_cast<int>(fracPart.size());
    char buf[128];
    // printf rounds the absolute value to as many decimals as the model has; the sign is added at
    // the end.
    std::snprintf(buf, sizeof buf, "%.*f", fracDigits, std::fabs(v));
    std::string digits = buf;
    std::string intDigits = digits.substr(0, digits.find('.'));
    std::string frac = fracDigits ? digits.substr(digits.find('.') + 1) : "";
    // A zero integer part prints only when the model has a 0 there. So 0.5 by "990.99" keeps "0",
    // while by "999.99" it starts with ".".
    if (intDigits == "0") {
        size_t zeroPos = intPart.find('0');
        intDigits = zeroPos == std::string::npos ? "" : "0";
    }
    // Lay the integer digits over the integer part of the model, right to left.
    size_t slots = 0;
    for (char c : intPart)
        if (c == '9' || c == '0') ++slots;
    // More digits than the model holds fill the result with '#', one more than the model's length
    // (FM included): 12345 by "999" gives "####".
    if (intDigits.size() > slots) return std::string(fmtIn.size() + 1, '#');
    std::string out;
    int di = static_cast<int>(intDigits.size()) - 1;
    size_t firstZero = intPart.find('0');
    // Trace of 1234.5 by "9,999.99": intDigits is "1234" and frac "50". Right to left, the slots
    // take 4, 3 and 2; the comma is kept because a digit remains, then 1 gives "1,234". Adding
    // ".50" and the blank sign gives " 1,234.50".
    for (int k = static_cast<int>(intPart.size()) - 1; k >= 0; --k) {
        char c = intPart[static_cast<size_t>(k)];
        if (c == ',' || c == 'G') {
            if (di >= 0) out.insert(out.begin(), ',');
            continue;
        }
        // A slot without a digit prints '0' from the model's first 0 rightward, otherwise a space,
        // or nothing under FM. A group separator with no digit left of it is dropped.
        if (di >= 0) out.insert(out.begin(), intDigits[static_cast<size_t>(di--)]);
        else if (firstZero != std::string::npos && static_cast<size_t>(k) >= firstZero) out.insert(out.begin(), '0');
        else if (!fill) out.insert(out.begin(), ' ');
    }
    if (dec != std::string::npos) out += "." + frac;
    // A blank stands for the plus sign unless FM is set. The sign goes right before the first
    // non-space, after the padding, so -5 by "999" gives "  -5".
    std::string sign = v < 0 ? "-" : (fill ? "" : " ");
    size_t firstNonSpace = out.find_first_not_of(' ');
    if (firstNonSpace == std::string::npos) firstNonSpace = out.size();
    out.insert(firstNonSpace, sign);
    return out;
}

// ---- the functions -------------------------------------------------------------------

FunctionContext* contextOf(sqlite3_context* ctx) { return static_cast<FunctionContext*>(sqlite3_user_data(ctx)); }

// Reads the clock on each call, which is why it is registered as non-deterministic.
void fnSysdate(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, DateTime::now().iso()); }

// The session user held in the function context; an empty name comes back as NULL.
void fnUser(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, contextOf(ctx)->user); }

void fnNextval(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        // A NULL or empty schema or sequence name is ORA-02289.
        auto schema = textOf(argv[0]);
        auto name = textOf(argv[1]);
        if (!schema || !name) throw OraError{"ORA-02289: sequence does not exist"};
        FunctionContext* fc = contextOf(ctx);
        sqlite3* db = fc->db;
        // One prepared UPDATE per schema and connection: sequences are drawn for every log row
        // and every key, so preparing it each time would cost more than the draw itself.
        sqlite3_stmt*& st = fc->nextval[*schema];
        // operator[] creates an empty entry on the first call for a schema. It is prepared then
        // and reused by later calls on this connection.
        if (!st) {
            std::string sql = "UPDATE \"" + *schema + "\".ORA_SEQUENCES SET LAST_VALUE = LAST_VALUE + INCREMENT_BY "
                              "WHERE NAME = ?1 RETURNING LAST_VALUE";
            // If preparing fails, the empty entry is removed, so a later call prepares again
            // instead of finding a null statement.
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                st = nullptr;
                fc->nextval.erase(*schema);
                throw OraError{"ORA-02289: sequence does not exist: " + *schema + "." + *name};
            }
        }
        sqlite3_bind_text(st, 1, name->c_str(), -1, SQLITE_TRANSIENT);
        // The increment and the read happen in one statement, so the value returned is the one
        // this UPDATE wrote.
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            sqlite3_int64 v = sqlite3_column_int64(st, 0);
            // Stepping again runs the statement to completion. reset and clear_bindings then leave
            // the cached statement ready for the next draw.
            sqlite3_step(st);
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            sqlite3_result_int64(ctx, v);
            return;
        }
        // SQLITE_DONE means no row has that sequence name; any other code is an engine failure,
        // reported with SQLite's message.
        std::string err = rc == SQLITE_DONE ? "ORA-02289: sequence does not exist: " + *schema + "." + *name
                                            : std::string("sequence ") + *schema + "." + *name + ": " + sqlite3_errmsg(db);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        // rc & 0xff reduces an extended code, such as one of the SQLITE_BUSY variants, to its
        // primary code.
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            // The statement fails as busy, so the caller can tell a lock from a fault.
            sqlite3_result_error(ctx, err.c_str(), -1);
            sqlite3_result_error_code(ctx, rc & 0xff);
            return;
        }
        throw OraError{err};
    });
}

void fnNvl(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Empty text counts as NULL, so NVL('', 'x') gives 'x'. The chosen argument is returned with
    // its own type.
    sqlite3_result_value(ctx, textOf(argv[0]) ? argv[0] : argv[1]);
}

// DECODE compares the expression with each search value; NULL matches NULL. When the first
// search value is a number, all comparisons are numeric; otherwise they compare texts.
void fnDecode(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        // DECODE(x, 1, 'a', 2, 'b', 'z') has six arguments. The pairs start at 1 and 3, and since
        // argc is even, the last argument 'z' is the default. With an odd count there is no
        // default, and no match gives NULL.
        bool numeric = isNumeric(argv[1]);
        auto x = textOf(argv[0]);
        std::optional<double> xn;
        // x is converted once. When the first search value is numeric, a text x or a later search
        // text that is not a number raises ORA-01722.
        if (numeric && x) xn = numberOf(argv[0]);
        for (int k = 1; k + 1 < argc; k += 2) {
            auto s = textOf(argv[k]);
            bool match;
            // NULL matches only NULL, and empty text counts as NULL.
            if (!x || !s) match = !x && !s;
            else if (numeric) match = *xn == *numberOf(argv[k]);
            else match = *x == *s;
            if (match) {
                sqlite3_result_value(ctx, argv[k + 1]);
                return;
            }
        }
        if (argc % 2 == 0) sqlite3_result_value(ctx, argv[argc - 1]);
        else sqlite3_result_null(ctx);
    });
}

void fnSubstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        auto s = textOf(argv[0]);
        // A NULL position or length gives NULL; a non-numeric text in either raises ORA-01722.
        auto pos = numberOf(argv[1]);
        std::optional<double> len;
        if (argc > 2) {
            len = numberOf(argv[2]);
            if (!len) return sqlite3_result_null(ctx);
        }
        if (!s || !pos) return sqlite3_result_null(ctx);
        // Characters are counted as the text is walked; nothing is decoded beyond the part taken.
        const std::string_view t = *s;
        long long p = static_cast<long long>(std::trunc(*pos));
        // Position 0 counts as 1, and a negative position counts from the end. SUBSTR('ação', -2):
        // 4 characters, so p = 4 - 2 + 1 = 3, giving "ão". A position before the start gives NULL.
        if (p == 0) p = 1;
        if (p < 0) p = static_cast<long long>(charCount(t)) + p + 1;
        if (p < 1) return sqlite3_result_null(ctx);
        size_t from = 0;
        for (long long k = 1; k < p && from < t.size(); ++k) from += readUtf8(t, from).len;
        if (from >= t.size()) return sqlite3_result_null(ctx);  // fewer than p characters
        // Without a length, the byte size bounds the count. It is never below the character count,
        // so the rest of the text is taken.
        const long long count = len ? static_cast<long long>(std::trunc(*len)) : static_cast<long long>(t.size());
        // A length below 1 after truncation (0.9 becomes 0) gives NULL.
        if (count < 1) return sqlite3_result_null(ctx);
        // The part is copied as it stands; a character that is not well-formed UTF-8 is
        // written as its code point reads.
        std::string out;
        size_t i = from;
        for (long long k = 0; k < count && i < t.size(); ++k) {
            const Utf8Char ch = readUtf8(t, i);
            if (canonical(t, i, ch)) out.append(t.substr(i, ch.len));
            else appendUtf8(out, ch.cp);
            i += ch.len;
        }
        resultText(ctx, out);
    });
}

void fnReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A NULL text gives NULL. A NULL or empty search text returns the text unchanged, and a NULL
    // or missing replacement deletes each occurrence.
    auto s = textOf(argv[0]);
    if (!s) return sqlite3_result_null(ctx);
    auto from = textOf(argv[1]);
    std::string to = argc > 2 ? textOf(argv[2]).value_or("") : "";
    if (!from) return resultText(ctx, *s);
    std::string out;
    size_t i = 0;
    for (;;) {
        // Searching resumes after the replaced part, so occurrences never overlap: REPLACE('aaa',
        // 'aa', 'b') gives "ba".
        size_t j = s->find(*from, i);
        if (j == std::string::npos) break;
        out.append(*s, i, j - i);
        out += to;
        i = j + from->size();
    }
    out.append(*s, i, std::string::npos);
    // An empty result, as from REPLACE('ab', 'ab'), comes back as NULL.
    resultText(ctx, out);
}

void fnUpper(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto s = textOf(argv[0]);
    if (!s) return sqlite3_result_null(ctx);
    // Only the Latin letters toUpper covers change; other characters keep their code points.
    resultText(ctx, mapCase(*s, toUpper));
}

void fnLower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto s = textOf(argv[0]);
    if (!s) return sqlite3_result_null(ctx);
    resultText(ctx, mapCase(*s, toLower));
}

void fnLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto s = textOf(argv[0]);
    if (!s) return sqlite3_result_null(ctx);
    // Counts characters, not bytes, so LENGTH('ação') is 4. An empty text gives NULL, not 0.
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(charCount(*s)));
}

// The bytes of a UTF-8 character that starts with `lead`.
size_t utf8Bytes(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// like(pattern, text[, escape]): "text LIKE pattern [ESCAPE escape]", case-sensitive as on
// Oracle; "_" is one character, "%" any run of them. It takes the place of SQLite's own,
// which never matches a blob, and so would not find anything in a large CLOB text that the
// embedded engine keeps as a blob (see the SQLite backend). The texts are read in place.
bool likeMatch(std::string_view p, std::string_view s, std::optional<std::string_view> escape) {
    // pi and si are byte offsets into the pattern and the text. starP is the pattern position
    // after the last '%', and starS is the text position where that '%' currently ends, used for
    // backtracking.
    size_t pi = 0, si = 0, starP = std::string_view::npos, starS = 0;
    // A character is taken as the bytes its lead byte announces; substr shortens a sequence cut
    // off by the end.
    auto charAt = [](std::string_view t, size_t i) { return t.substr(i, utf8Bytes(static_cast<unsigned char>(t[i]))); };
    while (si < s.size()) {
        if (pi < p.size()) {
            std::string_view token = charAt(p, pi);
            bool literal = false;
            // The character after the escape is compared literally, even '%' or '_'.
            if (escape && token == *escape) {
                if (pi + token.size() >= p.size()) return false;  // an escape with nothing after it
                pi += token.size();
                token = charAt(p, pi);
                literal = true;
            }
            if (!literal && token == "%") {
                starP = pi + 1;
                starS = si;
                pi = starP;
                continue;
            }
            const std::string_view here = charAt(s, si);
            // Comparison is byte for byte, so case and accents count: 'A' does not match 'a'.
            if ((!literal && token == "_") || token == here) {
                pi += token.size();
                si += here.size();
                continue;
            }
        }
        // On a mismatch, the last '%' takes one more character and matching restarts after it;
        // with no '%' seen, the match fails. Trace "a%c" against "abc": 'a' matches, '%' records
        // starS 1, 'c' against 'b' fails, so '%' takes 'b', then 'c' matches and both ends are
        // reached: true.
        if (starP == std::string_view::npos) return false;
        starS += charAt(s, starS).size();
        si = starS;
        pi = starP;
    }
    while (pi < p.size() && p[pi] == '%' && !(escape && *escape == "%")) ++pi;
    // With the text used up, trailing '%'s in the pattern match the empty rest; they are not
    // skipped when '%' is itself the escape character.
    return pi == p.size();
}

void fnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto view = [](sqlite3_value* v) {
        const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return std::string_view(t ? t : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    };
    // Any NULL argument gives NULL, as Oracle's LIKE is then unknown.
    for (int k = 0; k < argc; ++k)
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::optional<std::string_view> escape;
    if (argc == 3) {
        // The escape must be exactly one UTF-8 character, such as '\' or 'ç'; "" or "ab" raise
        // ORA-01425.
        escape = view(argv[2]);
        if (escape->empty() || utf8Bytes(static_cast<unsigned char>((*escape)[0])) != escape->size())
            return sqlite3_result_error(ctx, "ORA-01425: escape character must be character string of length 1", -1);
    }
    // The argument order is SQLite's like(): pattern, then text, then escape. That order is what
    // lets this function serve the LIKE operator.
    const std::string_view pattern = view(argv[0]);
    sqlite3_result_int(ctx, likeMatch(pattern, view(argv[1]), escape) ? 1 : 0);
}

void fnConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string out;
    // NULL and empty arguments add nothing, as with Oracle's ||. A result that ends up empty is
    // NULL.
    for (int k = 0; k < argc; ++k) out += textOf(argv[k]).value_or("");
    resultText(ctx, out);
}

void fnToChar(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        std::optional<std::string> fmt = argc > 1 ? textOf(argv[1]) : std::nullopt;
        // The NLS argument is checked before anything else, even when the value needs no names.
        if (argc > 2) checkNls(argv[2]);
        // A date-looking text is formatted as a date, or as ISO text without a format. Other
        // values without a format return their text. The rest go to formatNumber, so a non-numeric
        // text fails with ORA-01722.
        if (looksLikeDate(argv[0])) {
            DateTime d = *dateOf(argv[0]);
            return resultText(ctx, fmt ? formatDateTime(d, *fmt) : d.iso());
        }
        if (!fmt) return resultText(ctx, textOf(argv[0]).value_or(""));
        auto n = numberOf(argv[0]);
        resultText(ctx, formatNumber(*n, *fmt));
    });
}

void fnToDate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        auto t = textOf(argv[0]);
        if (!t) return sqlite3_result_null(ctx);
        if (argc > 2) checkNls(argv[2]);
        // A number argument is refused with ORA-01861, whatever its digits.
        if (isNumeric(argv[0])) throw OraError{"ORA-01861: literal does not match format string"};
        std::optional<std::string> fmt = argc > 1 ? textOf(argv[1]) : std::nullopt;
        // Without a format, parseSessionDate's two forms apply. The result is ISO text, the
        // engine's date form.
        DateTime d = fmt ? parseDateTime(*t, *fmt) : parseSessionDate(*t);
        resultText(ctx, d.iso());
    });
}

void fnToNumber(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        // A format model is refused by name rather than ignored, so no result differs silently.
        if (argc > 1) throw OraError{"Oracle construct not supported by the embedded engine: TO_NUMBER with a format"};
        auto n = numberOf(argv[0]);
        if (!n) return sqlite3_result_null(ctx);
        resultNumber(ctx, *n);
    });
}

double roundDigits(double v, long long digits, bool truncate) {
    // Negative digits scale by a fraction. With digits -2 the scale is 0.01, so 1250 becomes 12.5,
    // rounds to 13 and gives 1300.
    double scale = std::pow(10.0, static_cast<double>(digits));
    double x = v * scale;
    // Oracle's numbers are decimal: read the product back at 15 significant digits, so that a
    // binary fraction just below a decimal boundary (1.005 * 100 = 100.4999...) counts as the
    // decimal it stands for (100.5).
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    x = std::strtod(buf, nullptr);
    double r = truncate ? std::trunc(x) : std::round(x);  // std::round: half away from zero, as Oracle
    return r / scale;
}

void fnTrunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        if (looksLikeDate(argv[0])) {
            DateTime d = *dateOf(argv[0]);
            // A missing or NULL unit counts as DD.
            std::string unit = argc > 1 ? upperAscii(textOf(argv[1]).value_or("DD")) : "DD";
            // DD, DDD and J drop the time; the month units keep the first of the month, and the
            // year units 1 January. HH and MI clear the smaller fields. Any other unit, such as
            // "Q", is ORA-01898.
            if (unit == "DD" || unit == "DDD" || unit == "J") d = d.dateOnly();
            else if (unit == "MM" || unit == "MON" || unit == "MONTH") d = DateTime{d.year, d.month, 1, 0, 0, 0};
            else if (unit == "YYYY" || unit == "YY" || unit == "YEAR" || unit == "RR" || unit == "RRRR") d = DateTime{d.year, 1, 1, 0, 0, 0};
            else if (unit == "HH" || unit == "HH24") d.minute = d.second = 0;
            else if (unit == "MI") d.second = 0;
            else throw OraError{"ORA-01898: too many precision specifiers: " + unit};
            return resultText(ctx, d.iso());
        }
        // Numbers are truncated toward zero at `digits` places: TRUNC(-2.7) is -2 and
        // TRUNC(1234.5, -2) is 1200.
        auto v = numberOf(argv[0]);
        long long digits = 0;
        if (argc > 1) {
            auto dg = numberOf(argv[1]);
            // A NULL digit count makes the result NULL.
            if (!dg) return sqlite3_result_null(ctx);
            digits = static_cast<long long>(std::trunc(*dg));
        }
        resultNumber(ctx, roundDigits(*v, digits, true));
    });
}

void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        // A date is refused by name instead of being read as a number.
        if (looksLikeDate(argv[0])) throw OraError{"Oracle construct not supported by the embedded engine: ROUND of a date"};
        auto v = numberOf(argv[0]);
        long long digits = 0;
        if (argc > 1) {
            auto dg = numberOf(argv[1]);
            if (!dg) return sqlite3_result_null(ctx);
            digits = static_cast<long long>(std::trunc(*dg));
        }
        // Halves round away from zero: ROUND(2.5) is 3 and ROUND(-2.5) is -3.
        resultNumber(ctx, roundDigits(*v, digits, false));
    });
}

// ora_store(value, rule): the value as the column stores it, or Oracle's error when the
// column's declared type refuses it (see column_rules.h). Every value an INSERT or UPDATE
// writes passes through it.
void fnStore(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        // The second argument indexes the context's rules; an id outside the list is an error.
        const auto& rules = contextOf(ctx)->rules;
        const sqlite3_int64 id = sqlite3_value_int64(argv[1]);
        if (id < 0 || static_cast<size_t>(id) >= rules.size()) throw OraError{"column rule " + std::to_string(id) + " unknown"};
        sqlite3_value* v = argv[0];
        // Numeric storage classes become numbers and everything else becomes text, with NULL and
        // empty text as "". An INTEGER is taken from its int64.
        Value value = isNumeric(v) ? Value::number(sqlite3_value_double(v)) : Value::text(textOf(v).value_or(""));
        if (sqlite3_value_type(v) == SQLITE_INTEGER) value = Value::number(static_cast<double>(sqlite3_value_int64(v)));
        try {
            // checkStoredValue may change value, rounding it to the column's scale or padding a
            // CHAR, so the adjusted value is what is returned below.
            checkStoredValue(value, rules[static_cast<size_t>(id)]);
        } catch (const DatabaseError& e) {
            throw OraError{e.what()};
        }
        // The Value's kind decides the SQLite type written back; a date becomes ISO text.
        switch (value.kind()) {
            case Value::Kind::Null: return sqlite3_result_null(ctx);
            case Value::Kind::Number: return resultNumber(ctx, value.rawNumber());
            case Value::Kind::Date: return resultText(ctx, value.asDate().iso());
            default: return resultText(ctx, value.rawText());
        }
    });
}

// ora_divisor(x): the divisor of an Oracle division, refused when it is zero.
void fnDivisor(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        auto n = numberOf(argv[0]);
        if (!n) return sqlite3_result_null(ctx);
        // Returning the divisor itself lets the division run as usual once zero is excluded. A
        // NULL divisor passes, so the division gives NULL.
        if (*n == 0) throw OraError{"ORA-01476: divisor is equal to zero"};
        resultNumber(ctx, *n);
    });
}

// ora_scalar(v): the value of a scalar sub-select, which must give at most one row.
struct ScalarState {
    // Rows seen so far. Both fields start at zero, because SQLite zeroes the aggregate context
    // when it first allocates it.
    long long rows;
    // A copy of the first row's value, held until scalarFinal frees it.
    sqlite3_value* value;
};

void scalarStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* s = static_cast<ScalarState*>(sqlite3_aggregate_context(ctx, sizeof(ScalarState)));
    // A null context means the allocation failed.
    if (!s) return sqlite3_result_error_nomem(ctx);
    // A second row sets ORA-01427 as the error for the query.
    if (++s->rows == 1) s->value = sqlite3_value_dup(argv[0]);
    else sqlite3_result_error(ctx, "ORA-01427: single-row subquery returns more than one row", -1);
}

void scalarFinal(sqlite3_context* ctx) {
    // Asking for 0 bytes gives null when no row was stepped, so an empty sub-select yields NULL,
    // as in Oracle.
    auto* s = static_cast<ScalarState*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || !s->value) return sqlite3_result_null(ctx);
    sqlite3_result_value(ctx, s->value);
    // sqlite3_result_value takes its own copy, so the duplicate can be freed here.
    sqlite3_value_free(s->value);
    s->value = nullptr;
}

}  // namespace

// Applies a column's rule to value in place. Failures reach C++ callers as DatabaseError with
// Oracle's message.
void checkStoredValue(Value& value, const ColumnRule& r) {
    try {
        // A NULL is refused only by a NOT NULL rule, with nullMessage's text.
        if (value.isNull()) {
            if (r.notNull) throw OraError{nullMessage(r)};
            return;
        }
        const Value::Kind kind = value.kind();
        switch (r.type) {
            case ColumnRule::Type::Number: {
                // NUMBER columns refuse dates outright.
                if (kind == Value::Kind::Date) throw OraError{"ORA-00932: inconsistent datatypes: expected NUMBER got DATE"};
                double d = kind == Value::Kind::Number ? value.rawNumber() : 0;
                // A text is parsed; one that parseNumber refuses is ORA-01722.
                if (kind != Value::Kind::Number) {
                    auto n = parseNumber(value.rawText());
                    if (!n) throw OraError{"ORA-01722: invalid number"};
                    d = *n;
                } else if (r.scale < 0 && r.precision < 0) {
                    // A number going into a NUMBER column with neither scale nor precision is kept
                    // as it is.
                    return;
                }
                // Example, NUMBER(5,2): 123.456 rounds to 123.46 and the limit is 10^(5-2) = 1000,
                // so 999.995 rounds to 1000 and fails with ORA-01438. NUMBER(3) has no scale, so
                // it does not round and its limit is 10^3.
                if (r.scale >= 0) d = roundDigits(d, r.scale, false);
                if (r.precision > 0 && std::fabs(d) >= std::pow(10.0, r.precision - std::max(r.scale, 0)))
                    throw OraError{"ORA-01438: value larger than specified precision allowed for this column"};
                value = Value::number(d);
                return;
            }
            case ColumnRule::Type::Varchar:
            case ColumnRule::Type::Char: {
                // Numbers and dates are stored as their text.
                if (kind == Value::Kind::Number || kind == Value::Kind::Date) value = Value::text(value.asText());
                const std::string& t = value.rawText();
                // Length counts characters under char semantics, otherwise bytes. "ação" is 4
                // characters but 6 bytes, so a 4-byte column refuses it.
                size_t len = r.charSemantics ? utf8Length(t) : t.size();
                if (len > static_cast<size_t>(r.length)) throw OraError{tooLargeMessage(r, len)};
                // CHAR pads to its full length with spaces: CHAR(5) stores "ab" as "ab   ".
                if (r.type == ColumnRule::Type::Char && len < static_cast<size_t>(r.length))
                    value = Value::text(t + std::string(static_cast<size_t>(r.length) - len, ' '));
                return;
            }
            case ColumnRule::Type::Date: {
                if (kind == Value::Kind::Date) return;
                if (kind == Value::Kind::Number) throw OraError{"ORA-00932: inconsistent datatypes: expected DATE got NUMBER"};
                // Texts are read by parseIsoDate, so a day-first text fails, and a date that does
                // not exist names the failing field.
                value = Value::date(parseIsoDate(value.rawText()));
                return;
            }
            // Text columns take any value unchanged.
            case ColumnRule::Type::Text: return;
        }
    } catch (const OraError& e) {
        // Callers see only DatabaseError; fnStore turns it back into an OraError for SQLite.
        throw DatabaseError(e.message);
    }
}

// Formats an ISO date text by an Oracle model for C++ callers. A text that is not a date, or a bad
// model, gives DatabaseError.
std::string formatDate(const std::string& isoDate, const std::string& format) {
    auto d = DateTime::parseIso(isoDate);
    if (!d) throw DatabaseError("not a date: " + isoDate);
    try {
        return formatDateTime(*d, format);
    } catch (const OraError& e) {
        throw DatabaseError(e.message);
    }
}

void releaseStatements(FunctionContext& ctx) {
    // Finalizes every cached sequence statement. This must happen before the connection closes,
    // since sqlite3_close fails with SQLITE_BUSY while prepared statements remain.
    for (auto& [schema, st] : ctx.nextval) sqlite3_finalize(st);
    // Clearing the map means a second call finalizes nothing twice.
    ctx.nextval.clear();
}

// ctx becomes the user data of every function in defs and must stay valid while the connection can
// call them. Any registration failure throws with SQLite's message.
void registerFunctions(sqlite3* db, FunctionContext* ctx) {
    struct Def {
        const char* name;
        int nArg;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    // A name is registered once per argument count, so each count needs its own entry; nArg -1
    // accepts any count, as DECODE and CONCAT need.
    const Def defs[] = {
        {"ora_sysdate", 0, fnSysdate, false},  {"ora_user", 0, fnUser, false},
        {"ora_nextval", 2, fnNextval, false},  {"ora_nvl", 2, fnNvl, true},
        {"ora_decode", -1, fnDecode, true},    {"ora_substr", 2, fnSubstr, true},
        {"ora_substr", 3, fnSubstr, true},     {"ora_replace", 2, fnReplace, true},
        {"ora_replace", 3, fnReplace, true},   {"ora_upper", 1, fnUpper, true},
        {"ora_lower", 1, fnLower, true},       {"ora_length", 1, fnLength, true},
        {"ora_concat", -1, fnConcat, true},    {"ora_to_char", 1, fnToChar, true},
        {"ora_to_char", 2, fnToChar, true},    {"ora_to_char", 3, fnToChar, true},
        {"ora_to_date", 1, fnToDate, true},    {"ora_to_date", 2, fnToDate, true},
        {"ora_to_date", 3, fnToDate, true},    {"ora_to_number", 1, fnToNumber, true},
        {"ora_to_number", 2, fnToNumber, true}, {"ora_trunc", 1, fnTrunc, true},
        {"ora_trunc", 2, fnTrunc, true},       {"ora_round", 1, fnRound, true},
        {"ora_round", 2, fnRound, true},       {"like", 2, fnLike, true},
        {"like", 3, fnLike, true},
        // Not marked deterministic: SQLite would compute a call with constant arguments once
        // before the first row, raising its error where Oracle never evaluates it (a CASE
        // branch not taken, an UPDATE that matches no row).
        {"ora_store", 2, fnStore, false},      {"ora_divisor", 1, fnDivisor, false},
    };
    for (const auto& d : defs) {
        // Declaring SQLITE_UTF8 makes SQLite hand over text arguments as UTF-8, the form the
        // helpers above read.
        int flags = SQLITE_UTF8 | (d.deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(db, d.name, d.nArg, flags, ctx, d.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw DatabaseError(std::string("cannot register SQL function ") + d.name + ": " + sqlite3_errmsg(db));
    }
    // ora_scalar is an aggregate: scalarStep runs for each row and scalarFinal once at the end. It
    // takes no user data.
    if (sqlite3_create_function_v2(db, "ora_scalar", 1, SQLITE_UTF8, nullptr, nullptr, scalarStep, scalarFinal, nullptr) != SQLITE_OK)
        throw DatabaseError(std::string("cannot register SQL function ora_scalar: ") + sqlite3_errmsg(db));
}

}  // namespace vel::db::oracle
