// The statements of a session's connection: each declaration (SqlText) prepared once, by its
// identity, and kept for the session's life.
#pragma once

#include <memory>
#include <vector>

#include "core/sql.h"
#include "db/database.h"

namespace vel::core {

class Statements {
public:
    explicit Statements(db::Database& cnx) : cnx_(cnx) {}
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    // The statement of `sql`, prepared on the first use. The cursor of an earlier use is
    // closed; the parameters bound earlier stay bound until set again.
    db::Statement& Prepared(const SqlText& sql);

private:
    db::Database& cnx_;
    std::vector<std::unique_ptr<db::Statement>> prepared_;  // by the declaration's identity
};

}  // namespace vel::core
