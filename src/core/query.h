// A named query of the integration module: a statement declared as text (SqlText), prepared
// on first use on the module's connection, parameters kept from one execution to the next
// until set again.
#pragma once

#include <memory>
#include <string>

#include "core/sql.h"
#include "db/database.h"

namespace vel::core {

class Query {
public:
    Query(db::Database& connection, const SqlText& sql) : connection_(connection), sql_(sql.text) {}

    const std::string& sql() const { return sql_; }
    db::Statement& statement();                  // prepares on first use
    void bind(const std::string& name, const db::Value& v) { statement().bind(name, v); }
    void bind(const std::string& name, db::Value&& v) { statement().bind(name, std::move(v)); }
    void close();                                // closes the cursor, keeps the bindings
    // Close, execute and move to the first row; false when there is none.
    bool open();
    void execute();                              // for statements without rows
    db::Value field(const std::string& name) { return statement().column(name); }

private:
    db::Database& connection_;
    std::string sql_;
    std::unique_ptr<db::Statement> st_;
};

}  // namespace vel::core
