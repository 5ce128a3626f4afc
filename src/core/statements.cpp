/*
 * Keeps one prepared statement per SqlText identity, prepared on first use and with the earlier
 * cursor closed on reuse.
 */
#include "core/statements.h"

#include <algorithm>

namespace vel::core {

db::Statement& Statements::Prepared(const SqlText& sql) {
    // Growing to declared() sizes the table for every declaration so far at once.
    if (sql.id >= prepared_.size()) prepared_.resize(std::max(sql.id + 1, SqlText::declared()));
    auto& st = prepared_[sql.id];
    if (!st) st = cnx_.prepare(sql.text);
    else st->close();
    return *st;
}

}  // namespace vel::core
