// What a column's declared Oracle type lets it hold, as Oracle enforces it when a value is
// stored: VARCHAR2(n) and CHAR(n) lengths (in bytes unless the column says CHAR), NUMBER
// (numbers only; NUMBER(p,s) rounds to s decimals and refuses more than p-s integer digits),
// DATE, and NOT NULL. The embedded engine reads the declared types of its tables and checks
// every value an INSERT or UPDATE stores against them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel::db {

struct ColumnRule {
    enum class Type { Number, Varchar, Char, Date, Text };  // Text: CLOB and types without a check
    Type type = Type::Text;
    int length = 0;              // Varchar, Char: the maximum
    bool charSemantics = false;  // length counted in characters instead of bytes
    int precision = -1;          // Number: p of NUMBER(p,s), -1 when not given
    int scale = -1;              // Number: s of NUMBER(p,s), -1 when not given (no rounding)
    bool notNull = false;        // NOT NULL or part of the primary key
    bool update = false;         // the rule of an UPDATE (its NULL error differs from INSERT's)
    std::string column;          // "SCHEMA"."TABLE"."COLUMN", as Oracle's messages name it
};

// Length semantics of VARCHAR2(n) and CHAR(n) declared without BYTE or CHAR. Oracle's default
// is bytes; a site whose database uses NLS_LENGTH_SEMANTICS=CHAR sets the environment
// variable VELTRANO_NLS_LENGTH_SEMANTICS=CHAR for the embedded ERP.
bool defaultCharSemantics();

// Reads a declared type ("VARCHAR2(20)", "VARCHAR2(20 CHAR)", "NUMBER(15,2)", "DATE", ...).
ColumnRule columnRule(const std::string& declaredType);

// Oracle's messages for a value a rule refuses.
std::string tooLargeMessage(const ColumnRule& r, size_t actual);  // ORA-12899
std::string nullMessage(const ColumnRule& r);                      // ORA-01400 / ORA-01407

// Counts the characters of a UTF-8 text.
size_t utf8Length(std::string_view s);

}  // namespace vel::db
