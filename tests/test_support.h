// Shared helpers of the tests: temporary folders and fresh embedded ERPs.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"

namespace vel::test {

// A folder under the system's temp directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// An embedded ERP built from the project's schema (and demo data when asked), in its own
// temporary folder, with an open connection.
class ErpFixture {
public:
    explicit ErpFixture(bool demo = false);
    db::Database& db() { return *db_; }
    const std::string& folder() const { return dir_.path(); }
    std::unique_ptr<db::Database> connect(const std::string& user = "ARVEN") const;
    // Builds the ERP anew in the same folder (close every other connection to it first).
    void reset(bool demo = true);

private:
    TempDir dir_;
    std::unique_ptr<db::Database> db_;
};

// Runs a query with its parameters and returns its rows as text (fields joined by "|", NULL as
// "<null>").
std::vector<std::string> rows(db::Database& db, const std::string& sql,
                              const std::vector<std::pair<std::string, db::Value>>& params = {});

}  // namespace vel::test
