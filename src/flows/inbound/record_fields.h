// Binding a write-back record through a field table: each row names a parameter of the
// write-back's block and the record member it takes (text, number, date, or a date that may be
// unset and then binds null), so a record's binding is data, written once.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/tsm_veltrano.h"
#include "db/value.h"

namespace vel::flows {

template <class Record>
struct RecordField {
    const char* param;
    std::variant<std::string Record::*, double Record::*, db::DateTime Record::*, std::optional<db::DateTime> Record::*>
        member;
};

template <class Record>
using RecordFields = std::vector<RecordField<Record>>;

template <class Record>
void BindRecord(db::Statement& st, const RecordFields<Record>& fields, const Record& r) {
    for (const auto& f : fields) {
        std::visit(
            [&](auto member) {
                const auto& v = r.*member;
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) st.bind(f.param, db::Value::text(v));
                else if constexpr (std::is_same_v<T, double>) st.bind(f.param, db::Value::number(v));
                else if constexpr (std::is_same_v<T, db::DateTime>) st.bind(f.param, db::Value::date(v));
                else st.bind(f.param, v ? db::Value::date(*v) : db::Value::null());
            },
            f.member);
    }
}

// Prepares the block (once per connection), binds the record and runs it.
template <class Record>
void RunWriteBack(core::TSMVeltrano& m, const core::SqlText& block, const RecordFields<Record>& fields, const Record& r) {
    db::Statement& st = m.Prepared(block);
    BindRecord(st, fields, r);
    st.execute();
}

}  // namespace vel::flows
