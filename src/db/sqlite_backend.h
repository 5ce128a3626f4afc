// The embedded ERP: one SQLite file per ERP schema in a folder, attached under the schema's
// name, running the ERP's Oracle SQL through the Oracle dialect.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/database.h"

namespace vel::db {

// The seven ERP schemas, each one file "<schema>.db" in the folder.
const std::vector<std::string>& erpSchemas();

// Opens the embedded ERP in `folder`. Fails when the folder holds no embedded ERP, unless
// `create` is set (then the schema files are created empty). `user` answers Oracle's USER.
// A statement waits up to `lockWaitSeconds` for a lock another connection holds, then fails
// with DatabaseBusy.
//
// Locking, so that two connections (sessions, or servers on one folder) never deadlock:
//  - every write takes its locks up front (BEGIN IMMEDIATE, in one fixed order of files),
//    for a transaction when it begins and for a write outside one (sequence draws included)
//    as a transaction of its own;
//  - before a write takes its locks, the rows still unread by this connection's open
//    cursors are read into memory and the cursors let go of their read locks (a connection
//    that holds a read lock while it waits for a write lock would wait on a writer that
//    waits on it);
//  - releaseCursors() lets go of every cursor at the end of a call.
std::unique_ptr<Database> openSqliteDatabase(const std::string& folder, const std::string& user, bool create = false,
                                             int lockWaitSeconds = 30);

// True when `folder` holds an embedded ERP.
bool sqliteErpExists(const std::string& folder);

// Runs a script of Oracle statements separated by ";" on `db`, in one transaction.
void runScript(Database& db, const std::string& script);

// Creates an embedded ERP in `folder` from the built-in schema (plus demo data when asked).
// Refuses a folder that already holds one unless `force`, which replaces it.
void createEmbeddedErp(const std::string& folder, bool withDemoData, bool force);

// The ERP schema and the demo data (Oracle SQL scripts compiled into the program).
const std::string& erpSchemaScript();
const std::string& erpDemoScript();

}  // namespace vel::db
