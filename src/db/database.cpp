/*
 * Gives Statement its lookup of result columns by name and Database its one-call exec. It also
 * chooses a backend from the prefix of the Database setting.
 */
#include "db/database.h"

#include "common/text.h"
#include "db/sql_params.h"

namespace vel::db {

int Statement::columnIndex(const std::string& name) const {
    // The comparison ignores case, and the first of duplicate names wins. Each call scans all the
    // names.
    const std::string wanted = upperAscii(name);
    const auto& names = columnNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (upperAscii(names[i]) == wanted) return static_cast<int>(i);
    return -1;
}

Value Statement::column(const std::string& name) const {
    int i = columnIndex(name);
    if (i < 0) throw DatabaseError("no column named " + name + " in the result");
    return column(i);
}

long long Database::exec(const std::string& sql, const std::vector<std::pair<std::string, Value>>& params) {
    auto st = prepare(sql);
    for (const auto& [name, value] : params) st->bind(name, value);
    st->execute();
    // The count is read before close(), which starts the cursor afresh.
    long long n = st->rowsAffected();
    st->close();
    return n;
}

}  // namespace vel::db

#include "db/odbc_backend.h"
#include "db/sqlite_backend.h"

namespace vel::db {

std::unique_ptr<Database> openDatabase(const ConnectParams& p) {
    const std::string& d = p.database;
    if (d.rfind("sqlite:", 0) == 0) return openSqliteDatabase(d.substr(7), p.user, false, p.lockWaitSeconds);
    // The text after "odbc:" goes to the driver as given. Messages name only the part before the
    // first ";", so "odbc:DSN=x;PWD=y" shows as "DSN=x".
    if (d.rfind("odbc:", 0) == 0) return openOdbcDatabase(d.substr(5), p.user, p.password, d.substr(5, d.find(';') == std::string::npos ? std::string::npos : d.find(';') - 5));
    // This is checked only after both prefixes. Any other non-empty text is taken as an Oracle
    // name.
    if (d.empty()) throw DatabaseError("no database configured (setting Database is empty)");
    // An Oracle service name or connect descriptor, through the Oracle ODBC driver.
    return openOdbcDatabase("DRIVER={" + p.odbcDriver + "};DBQ=" + d, p.user, p.password, d, oracleSessionSetup());
}

}  // namespace vel::db
