/*
 * Hands out sequence keys. Outside a run, each key is one NEXTVAL query. Inside a run, keys are
 * drawn in growing blocks and cached per sequence name, and a block is dropped when the
 * connection's rollback count has moved since it was drawn. Prepared statements are kept per name
 * and block size.
 */
#include "core/sequences.h"

#include <algorithm>
#include <cctype>

namespace vel::core {

namespace {

// The most keys one statement draws ahead for a run.
constexpr int kMaxKeyBlock = 256;

}  // namespace

double Sequences::Sequence(const std::string& ASqName) {
    // The name goes into the statement's text (a sequence cannot be a bind parameter), so
    // only a plain schema-qualified name is accepted.
    size_t dot = ASqName.find('.');
    // Accepts exactly one dot with text on both sides, and only letters, digits and the characters
    // _ . $ #: S.SQ_X passes, while SQ_X or A.B.C throw.
    bool ok = !ASqName.empty() && dot != std::string::npos && dot > 0 && dot + 1 < ASqName.size() &&
              ASqName.find('.', dot + 1) == std::string::npos;
    for (char c : ASqName)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '$' && c != '#') ok = false;
    if (!ok) throw db::DatabaseError("not a sequence name: \"" + ASqName + "\"");
    KeyBlock* block = nullptr;
    int count = 1;
    if (InRun()) {
        block = &keyBlocks_[ASqName];
        // A rollback since the draw throws away the block's leftover keys.
        if (block->rollbacksAtDraw != cnx_.rollbacks()) block->keys.clear();
        if (block->next < block->keys.size()) return block->keys[block->next++];
        count = block->size;
    }
    // One statement per block size, keyed e.g. S.Q, S.Q/4, S.Q/16.
    const std::string key = count == 1 ? ASqName : ASqName + "/" + std::to_string(count);
    auto& st = statements_[key];
    if (!st)
        st = cnx_.prepare(count == 1 ? "SELECT " + ASqName + ".NEXTVAL FROM DUAL"
                                     : "SELECT " + ASqName + ".NEXTVAL FROM DUAL CONNECT BY LEVEL <= " +
                                           std::to_string(count));
    st->close();
    st->execute();
    std::vector<double> keys;
    keys.reserve(static_cast<size_t>(count));
    while (st->next()) keys.push_back(st->column(0).asNumber());
    st->close();
    if (keys.size() != static_cast<size_t>(count))
        throw db::DatabaseError("sequence " + ASqName + " returned " + std::to_string(keys.size()) + " values for " +
                                std::to_string(count));
    if (!block) return keys.front();
    // Sorting hands the block's keys out in ascending order, whatever order the rows arrived in.
    std::sort(keys.begin(), keys.end());
    block->keys = std::move(keys);
    block->next = 1;
    // Sizes go 1, 4, 16, 64, 256 and then stay at 256. The first key is returned now, and next
    // points at the second.
    block->size = std::min(block->size * 4, kMaxKeyBlock);
    block->rollbacksAtDraw = cnx_.rollbacks();
    return block->keys.front();
}

}  // namespace vel::core
