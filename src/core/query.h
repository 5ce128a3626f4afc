// A named query of the integration module: fixed SQL text, prepared on first use on the
// module's connection, parameters kept from one execution to the next until set again.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "db/database.h"

namespace vel::core {

class Query {
public:
    // The SQL is given line by line, as the ERP's Oracle SQL is written; lines are joined
    // with line breaks.
    Query(db::Database& connection, std::initializer_list<const char*> lines);
    Query(db::Database& connection, std::string sql) : connection_(connection), sql_(std::move(sql)) {}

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
