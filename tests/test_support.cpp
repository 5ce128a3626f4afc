/*
 * TempDir creates a unique folder with mkdtemp and removes it recursively on destruction, ignoring
 * errors. ErpFixture builds an embedded ERP in its own TempDir and keeps one connection open.
 * rows() runs a query and flattens each row to text.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "db/sqlite_backend.h"

namespace vel::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "veltrano-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp replaces XXXXXX in place, so it needs a writable, null-terminated copy.
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ErpFixture::ErpFixture(bool demo) {
    db::createEmbeddedErp(dir_.path(), demo, false);
    db_ = connect();
}

void ErpFixture::reset(bool demo) {
    // The fixture's own connection is closed before the ERP is rebuilt in the folder.
    db_.reset();
    db::createEmbeddedErp(dir_.path(), demo, true);
    db_ = connect();
}

std::unique_ptr<db::Database> ErpFixture::connect(const std::string& user) const {
    return db::openSqliteDatabase(dir_.path(), user);
}

std::vector<std::string> rows(db::Database& db, const std::string& sql,
                              const std::vector<std::pair<std::string, db::Value>>& params) {
    auto st = db.prepare(sql);
    for (const auto& [name, value] : params) st->bind(name, value);
    st->execute();
    std::vector<std::string> out;
    while (st->next()) {
        std::string line;
        for (int i = 0; i < st->columnCount(); ++i) {
            auto v = st->column(i);
            line += (i ? "|" : "") + (v.isNull() ? std::string("<null>") : v.asText());
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace vel::test
