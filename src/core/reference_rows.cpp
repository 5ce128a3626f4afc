/*
 * Keeps reference rows only inside a run; Find first compares the connection's rollback count with
 * the one recorded, and clears every kept row when it has moved.
 */
#include "core/reference_rows.h"

namespace vel::core {

const std::vector<db::Value>* ReferenceRows::Find(const std::string& key) {
    if (!InRun()) return nullptr;
    if (rollbacks_ != cnx_.rollbacks()) {
        rows_.clear();
        rollbacks_ = cnx_.rollbacks();
    }
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
}

void ReferenceRows::Keep(std::string key, std::vector<db::Value> row) {
    if (InRun()) rows_.emplace(std::move(key), std::move(row));
}

}  // namespace vel::core
