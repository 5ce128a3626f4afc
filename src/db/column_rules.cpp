/*
 * Turns a column's declared type text into a ColumnRule that records its kind, its maximum length
 * and whether that length counts characters or bytes, and a number's precision and scale. It also
 * words Oracle's refusal messages and counts UTF-8 characters for length checks. The default
 * length semantics come from the environment and are read only once per process.
 */
#include "db/column_rules.h"

#include <cctype>
#include <cstdlib>

#include "common/text.h"
#include "db/sql_params.h"

namespace vel::db {

bool defaultCharSemantics() {
    // The lambda runs on the first call only, so later changes to the variable are not seen. Any
    // letter case of "char" turns character semantics on.
    static const bool chars = [] {
        const char* v = std::getenv("VELTRANO_NLS_LENGTH_SEMANTICS");
        return v && upperAscii(v) == "CHAR";
    }();
    return chars;
}

ColumnRule columnRule(const std::string& declaredType) {
    ColumnRule r;
    std::string t;
    // Spaces are dropped and letters upper-cased first, so "varchar2 ( 20 char )" becomes
    // "VARCHAR2(20CHAR)".
    for (char c : upperAscii(declaredType))
        if (!std::isspace(static_cast<unsigned char>(c))) t += c;
    std::string name = t.substr(0, t.find('('));
    std::string args;
    if (size_t open = t.find('('); open != std::string::npos) {
        size_t close = t.find(')', open);
        // With no ")", the arguments run to the end of the text.
        args = t.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    // "VARCHAR2 CHAR(20)" is how the embedded engine keeps VARCHAR2(20 CHAR).
    std::optional<bool> explicitSemantics;
    // For example, "VARCHAR2CHAR(20)" gives name "VARCHAR2" with explicit character semantics. A
    // plain "CHAR" has only four letters, so it is not stripped.
    for (const char* unit : {"CHAR", "BYTE"}) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, unit) == 0) {
            std::string base = name.substr(0, name.size() - 4);
            if (base == "VARCHAR2" || base == "VARCHAR" || base == "NVARCHAR2" || base == "CHAR" || base == "NCHAR") {
                name = base;
                explicitSemantics = std::string(unit) == "CHAR";
            }
        }
    }
    if (name == "VARCHAR2" || name == "VARCHAR" || name == "NVARCHAR2" || name == "CHAR" || name == "NCHAR") {
        r.type = name == "CHAR" || name == "NCHAR" ? ColumnRule::Type::Char : ColumnRule::Type::Varchar;
        // An explicit unit wins. Otherwise N types count characters, and the rest follow the
        // environment default. A unit after the number, handled next, overrides both.
        r.charSemantics = explicitSemantics ? *explicitSemantics : name[0] == 'N' || defaultCharSemantics();
        if (args.size() > 4 && args.compare(args.size() - 4, 4, "CHAR") == 0) {
            r.charSemantics = true;
            args.resize(args.size() - 4);
        } else if (args.size() > 4 && args.compare(args.size() - 4, 4, "BYTE") == 0) {
            r.charSemantics = false;
            args.resize(args.size() - 4);
        }
        // With no arguments the length is 1. A length that atoi reads as zero or less, such as
        // non-digits, leaves the column as Text with no check.
        r.length = args.empty() ? 1 : std::atoi(args.c_str());
        if (r.length <= 0) r.type = ColumnRule::Type::Text;
    } else if (name == "NUMBER" || name == "NUMERIC" || name == "DECIMAL") {
        r.type = ColumnRule::Type::Number;
        if (!args.empty()) {
            size_t comma = args.find(',');
            std::string p = args.substr(0, comma);
            // "NUMBER(*,2)" gives precision -1 and scale 2, and "NUMBER(10)" gives scale 0. A bare
            // NUMBER keeps -1 for both.
            r.precision = p == "*" ? -1 : std::atoi(p.c_str());
            r.scale = comma == std::string::npos ? 0 : std::atoi(args.c_str() + comma + 1);
        }
    } else if (name == "DATE" || name == "TIMESTAMP") {
        r.type = ColumnRule::Type::Date;
    }
    return r;
}

std::string tooLargeMessage(const ColumnRule& r, size_t actual) {
    return "ORA-12899: value too large for column " + r.column + " (actual: " + std::to_string(actual) +
           ", maximum: " + std::to_string(r.length) + ")";
}

std::string nullMessage(const ColumnRule& r) {
    return r.update ? "ORA-01407: cannot update (" + r.column + ") to NULL"
                    : "ORA-01400: cannot insert NULL into (" + r.column + ")";
}

size_t utf8Length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace vel::db
