// The first rows of reference statements (master data a run never writes) that a run found,
// so that a run of many documents asks the ERP once per company or account, not once per
// document.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/run_memory.h"
#include "db/database.h"

namespace vel::core {

// Only rows found are kept, in a run; they are forgotten when the connection rolls a
// transaction back, as the row found may have been one that transaction wrote.
class ReferenceRows : public RunMemory {
public:
    explicit ReferenceRows(db::Database& cnx) : cnx_(cnx) {}

    // The row kept under `key` in this run; nullptr outside a run, when none is kept, or when
    // the connection has rolled a transaction back since it was kept.
    const std::vector<db::Value>* Find(const std::string& key);
    // Keeps a row found under `key` for the rest of the run (nothing outside a run).
    void Keep(std::string key, std::vector<db::Value> row);

private:
    void Forget() override { rows_.clear(); }

    db::Database& cnx_;
    std::unordered_map<std::string, std::vector<db::Value>> rows_;  // by statement and parameters
    std::uint64_t rollbacks_ = 0;  // the connection's count when they were found
};

}  // namespace vel::core
