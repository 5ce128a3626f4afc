// SQLite functions that give Oracle's results for the Oracle built-ins the ERP's SQL uses
// (the translator maps NVL to ora_nvl, DECODE to ora_decode, and so on).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "db/column_rules.h"
#include "db/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vel::db::oracle {

// What the functions need to know about their connection.
struct FunctionContext {
    sqlite3* db = nullptr;
    std::string user;  // the login, upper-cased, for USER
    // NEXTVAL's statement per schema, prepared once per connection; see releaseStatements.
    std::map<std::string, sqlite3_stmt*> nextval;
    // The rules ora_store checks stored values against, by the id the statement passes.
    std::vector<ColumnRule> rules;
};

// Checks a value stored into a column against the column's rule and turns it into what the
// column stores (NUMBER(p,s) rounded, CHAR(n) padded, numbers as text in a VARCHAR2, texts of
// dates as dates); throws DatabaseError with Oracle's error when the column refuses it.
void checkStoredValue(Value& value, const ColumnRule& rule);

// Finalizes the statements the functions keep; call before the connection is closed.
void releaseStatements(FunctionContext& ctx);

// Registers every ora_* function on the connection. `ctx` must outlive the connection.
void registerFunctions(sqlite3* db, FunctionContext* ctx);

// Date texts in the embedded engine are "YYYY-MM-DD HH24:MI:SS" (the session's date format).
// Formats a date with an Oracle date format model ("DD/MM/YYYY", "HH24:MI:ss", "Mon", ...).
std::string formatDate(const std::string& isoDate, const std::string& format);

}  // namespace vel::db::oracle
