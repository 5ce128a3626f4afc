// Finds the ":NAME" parameters of a statement, skipping quoted texts and comments.
#pragma once

#include <string>
#include <vector>

namespace vel::db {

struct PositionalSql {
    std::string sql;                      // the statement with every ":NAME" replaced by "?"
    std::vector<std::string> positions;   // parameter name of each "?", in order (upper-case)
    std::vector<std::string> names;       // distinct names, in first-appearance order
};

// Replaces named parameters with "?" markers, keeping texts, quoted names and comments as
// they are. ":=" (PL/SQL assignment) and "::" are not parameters.
PositionalSql toPositional(const std::string& sql);

}  // namespace vel::db
