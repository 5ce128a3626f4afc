/*
 * Prepares the query's statement lazily and reuses it; open and execute first close any earlier
 * cursor, so a rerun starts clean.
 */
#include "core/query.h"

namespace vel::core {

db::Statement& Query::statement() {
    if (!st_) st_ = connection_.prepare(sql_);
    return *st_;
}

void Query::close() {
    if (st_) st_->close();
}

bool Query::open() {
    auto& st = statement();
    st.close();
    st.execute();
    return st.next();
}

void Query::execute() {
    auto& st = statement();
    st.close();
    st.execute();
}

}  // namespace vel::core
