// The one form of SQL in the system: a statement declared once, as a constant, in the file of
// the flow (or core operation) that runs it, e.g.
//     const core::SqlText kProdutos{R"sql(SELECT ... FROM ARVEN_VEN.PRODUTO P ...)sql"};
// and run through TSMVeltrano::Prepared, which prepares it once per connection.
//
// Each declaration gets an identity of its own when the program starts (a small number, in
// declaration order); a connection keeps its prepared statements by that identity. Two
// declarations of the same text are two statements; a declaration is never made per call.
#pragma once

#include <atomic>
#include <cstddef>

namespace vel::core {

class SqlText {
public:
    explicit SqlText(const char* sql) : text(sql), id(nextId()) {}
    SqlText(const SqlText&) = delete;
    SqlText& operator=(const SqlText&) = delete;

    const char* const text;
    const std::size_t id;

    // How many statements have been declared so far.
    static std::size_t declared() { return counter().load(std::memory_order_relaxed); }

private:
    static std::atomic<std::size_t>& counter() {
        static std::atomic<std::size_t> n{0};
        return n;
    }
    static std::size_t nextId() { return counter().fetch_add(1, std::memory_order_relaxed); }
};

}  // namespace vel::core
