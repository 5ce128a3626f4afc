// The one form of SQL in the system: a statement declared as text in the file of the flow
// (or core operation) that runs it, e.g.
//     constexpr core::SqlText kProdutos{R"sql(SELECT ... FROM ARVEN_VEN.PRODUTO P ...)sql"};
// and run through TSMVeltrano::Prepared, which prepares it once per connection.
#pragma once

namespace vel::core {

struct SqlText {
    const char* text;
};

}  // namespace vel::core
