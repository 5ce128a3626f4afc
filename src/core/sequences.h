// The ERP's id sequences as the integration module draws from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/run_memory.h"
#include "db/database.h"

namespace vel::core {

// Outside a run each key is one statement. In a run keys are drawn in blocks that grow with
// use, 1, 4, 16 ... 256 keys a statement, and handed out in order. Keys left at the end of the
// run are not used (a gap, as a sequence's cache leaves in Oracle); so are those of a block
// when the connection rolls a transaction back.
class Sequences : public RunMemory {
public:
    explicit Sequences(db::Database& cnx) : cnx_(cnx) {}

    // The next key of the sequence named (a plain schema-qualified name, else DatabaseError).
    double Sequence(const std::string& ASqName);

private:
    void Forget() override { keyBlocks_.clear(); }

    db::Database& cnx_;
    std::unordered_map<std::string, std::unique_ptr<db::Statement>> statements_;  // NEXTVAL per sequence name and block size
    // Keys drawn ahead for the run, per sequence.
    struct KeyBlock {
        std::vector<double> keys;  // in the order they are handed out
        size_t next = 0;
        int size = 1;  // keys the next draw takes
        std::uint64_t rollbacksAtDraw = 0;
    };
    std::unordered_map<std::string, KeyBlock> keyBlocks_;
};

}  // namespace vel::core
