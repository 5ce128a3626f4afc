// The ERP database as the integration code sees it: statements with named parameters
// (":NAME", as the ERP's Oracle SQL writes them), rows read by name or position, and
// explicit transactions on top of auto-commit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/value.h"

namespace vel::db {

// Round trips to the database made on this thread: statements executed, commits and
// rollbacks (a transaction's start sends nothing). A run reads the count before and after to
// know what it cost; the backends add to it.
inline thread_local std::uint64_t tRoundTrips = 0;
inline std::uint64_t roundTripsOnThisThread() { return tRoundTrips; }
inline void countRoundTrip() { ++tRoundTrips; }

class Statement {
public:
    virtual ~Statement() = default;

    // Names of the statement's parameters, in first-appearance order, without the colon,
    // upper-cased. A name used twice appears once and takes one value.
    virtual const std::vector<std::string>& paramNames() const = 0;
    // Binds a value to a parameter by name (case-insensitive, with or without ':').
    // Throws DatabaseError for a name the statement does not have.
    virtual void bind(const std::string& name, const Value& v) = 0;
    // The same, taking the value over (no copy of a large text).
    virtual void bind(const std::string& name, Value&& v) { bind(name, static_cast<const Value&>(v)); }
    // Clears every bound value to null.
    virtual void clearBindings() = 0;
    // Makes :NAME an output parameter of a PL/SQL block, one the block assigns
    // (":NAME := SQL%ROWCOUNT;"): it goes in as null and, after execute(), output() gives what
    // the block put in it, read as `kind` (Number or Text). Throws DatabaseError for a name the
    // statement does not have. A block's row count (rowsAffected) is whatever the driver says,
    // so a caller that needs to know what a block changed has the block return it this way.
    virtual void bindOutput(const std::string& name, Value::Kind kind = Value::Kind::Number) = 0;
    // What the last execute() left in output parameter :NAME; null when the block assigned
    // nothing to it.
    virtual Value output(const std::string& name) const = 0;

    // Runs the statement. For a query the cursor is then before the first row; call next().
    virtual void execute() = 0;
    // Moves to the next row; false when there is none.
    virtual bool next() = 0;
    // Closes the cursor; the statement can be executed again with new bindings.
    virtual void close() = 0;

    virtual int columnCount() const = 0;
    virtual const std::vector<std::string>& columnNames() const = 0;
    virtual Value column(int index) const = 0;  // 0-based
    Value column(const std::string& name) const;  // case-insensitive; throws when absent
    int columnIndex(const std::string& name) const;  // -1 when absent

    // Rows changed by the last DML statement.
    virtual long long rowsAffected() const = 0;
};

class Database {
public:
    virtual ~Database() = default;

    virtual std::unique_ptr<Statement> prepare(const std::string& sql) = 0;

    // Shorthand: prepare, bind, execute; returns the rows changed.
    long long exec(const std::string& sql,
                   const std::vector<std::pair<std::string, Value>>& params = {});

    // Auto-commit holds until begin(); commit() and rollback() end the transaction.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    // How many transactions this connection has rolled back. Keys drawn from a sequence in a
    // transaction that was rolled back may come again on the embedded engine, so whoever
    // keeps drawn keys for later drops them when this count moves.
    std::uint64_t rollbacks() const { return rollbacks_; }

    // Short name of the backend ("sqlite", "odbc") for messages.
    virtual std::string backendName() const = 0;

    // Closes every cursor still open on this connection, so that nothing it read keeps a lock
    // once a call is over (a session's connection lives on between calls).
    virtual void releaseCursors() {}

protected:
    std::uint64_t rollbacks_ = 0;
};

// How to reach the database: the "Database" setting plus the login.
struct ConnectParams {
    std::string database;   // "sqlite:<folder>", "odbc:<connection string or DSN>", or an Oracle name
    std::string user;
    std::string password;
    std::string odbcDriver = "Oracle 19 ODBC driver";  // used for the Oracle form only
    // How long a statement waits for a lock another connection holds before it fails with
    // DatabaseBusy (embedded ERP).
    int lockWaitSeconds = 30;
};

// Opens the backend that `database` names. Errors name the database and the driver's
// message, never the password.
std::unique_ptr<Database> openDatabase(const ConnectParams& params);

}  // namespace vel::db
