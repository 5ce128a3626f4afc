// The ERP database reached through an ODBC driver: the production Oracle database, or any
// other data source configured as "odbc:<connection string or DSN>".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/database.h"

namespace vel::db {

// Connects through the ODBC driver manager.
//
// `connectionStringOrDsn` is a connection string when it contains '=' ("DRIVER=...;DBQ=...");
// `user` and `password`, when not empty, are then appended as UID and PWD. Otherwise it is
// the name of a data source configured in odbc.ini, and the login is passed alongside it.
//
// `displayName` names the database in error messages. A failed connection throws
// DatabaseError "Cannot connect to database "<displayName>": <driver messages>"; the
// password is removed from the driver messages in case a driver repeats the connection string.
//
// The connection starts in auto-commit; begin() turns it off until commit() or rollback().
// commit() and rollback() outside a transaction do nothing. Statements may outlive the
// Database object: they keep the connection open until they are destroyed.
// `sessionSetup` runs right after connecting, one statement at a time; a statement the
// database refuses fails the connection with its text and the driver's message.
std::unique_ptr<Database> openOdbcDatabase(const std::string& connectionStringOrDsn, const std::string& user,
                                           const std::string& password, const std::string& displayName,
                                           const std::vector<std::string>& sessionSetup = {});

// The session settings the ERP's SQL relies on, set on every connection to Oracle: the date
// format of implicit date/text conversions and TO_DATE without a format, '.' as the decimal
// point of implicit number/text conversions, English month names, and byte-wise comparison
// and sorting of texts (as the embedded ERP does).
const std::vector<std::string>& oracleSessionSetup();

// `message` with the password taken out: the password itself, its braced connection-string
// form, and the value of any PWD= or PASSWORD= attribute in it. Used on every connection
// error, since some drivers repeat the connection string in their messages.
std::string maskPassword(const std::string& message, const std::string& password);

}  // namespace vel::db
