// Runs the ERP's Oracle SQL on the embedded SQLite engine: turns one Oracle statement into
// the SQLite statement (or small program, for anonymous PL/SQL blocks) that gives Oracle's
// result. The SQL kept in the integration code stays Oracle SQL; only the embedded engine
// sees the translation. A construct this translator does not know fails with an error that
// names it, never with a silently different result.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/value.h"

namespace vel::db::oracle {

// One statement of an anonymous PL/SQL block, already translated.
struct PlStatement {
    enum class Kind { Sql, If, Block, Null, Assign };
    Kind kind = Kind::Null;
    std::string sql;                                            // Kind::Sql; Kind::Assign: "SELECT <value>"
    std::string target;                                         // Kind::Assign: the parameter (":NAME := ...")
    std::vector<std::pair<std::string, std::vector<PlStatement>>> branches;  // Kind::If: condition, body
    std::vector<PlStatement> elseBody;                          // Kind::If
    std::vector<PlStatement> body;                              // Kind::Block
};

// Name of the parameter that carries the row count of the block's last DML statement;
// SQL%NOTFOUND, SQL%FOUND and SQL%ROWCOUNT are translated into tests of it.
inline constexpr const char* kRowCountParam = "ORA_SQL_ROWCOUNT_";

struct Translation {
    enum class Kind {
        Sql,             // `sql` runs as one SQLite statement
        Block,           // anonymous PL/SQL block: run `block` statement by statement
        Ignored,         // accepted and ignored (SET ROLE)
        CreateSequence,  // `sequenceSchema`.`sequenceName` starting at `sequenceStart`
    };
    Kind kind = Kind::Sql;
    std::string sql;
    std::vector<PlStatement> block;
    std::string sequenceSchema, sequenceName;
    double sequenceStart = 1, sequenceIncrement = 1;
    bool definition = false;  // CREATE, DROP or ALTER: the tables' rules change
    // INSERT ... VALUES of one row: SQLite computes every value and checks every constraint
    // before it writes anything, so the statement cannot fail half-done.
    bool singleRowInsert = false;
    // Parameters that an INSERT stores as they are, with the rule the backend checks their
    // bound value against (instead of a call of ora_store per row) and the column they go to.
    struct StoredParam {
        std::string name;    // the parameter, upper-cased, without ':'
        int rule = -1;       // the column's store rule
        std::string column;  // the column of insertTable it is stored into
    };
    std::vector<StoredParam> paramRules;
    // INSERT ... VALUES into a table of the catalog: the schema and the table.
    std::string insertSchema, insertTable;
};

// What the translator knows of the tables a statement writes, so that every value an INSERT
// or UPDATE stores passes the column's rule (ora_store, see column_rules.h).
class Catalog {
public:
    virtual ~Catalog() = default;
    // The columns of SCHEMA.TABLE in their order; null when there is no such table.
    virtual const std::vector<std::string>* columns(const std::string& schema, const std::string& table) = 0;
    // The id of the rule for a value stored into the column by an INSERT or an UPDATE; -1 when
    // the table has no such column.
    virtual int storeRule(const std::string& schema, const std::string& table, const std::string& column,
                          bool update) = 0;
    // The columns that may not stay NULL (NOT NULL or primary key) and have no default: an
    // INSERT that leaves one out stores NULL into it, which Oracle refuses (ORA-01400).
    virtual const std::vector<std::string>* requiredColumns(const std::string& schema, const std::string& table) = 0;
};

// Translates one Oracle statement (a trailing ";" is allowed, except that blocks end in "END;").
// Throws DatabaseError naming the construct when it is not supported. With a catalog, the
// values that INSERT and UPDATE store are checked against their columns' declared types.
Translation translate(const std::string& oracleSql, Catalog* catalog = nullptr);

// Splits a script of several statements at top-level ";" (PL/SQL blocks kept whole, from
// BEGIN or DECLARE to their final "END;"). Comments and blank statements are dropped.
std::vector<std::string> splitScript(const std::string& script);

}  // namespace vel::db::oracle
