#include "db/sqlite_backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "db/column_rules.h"
#include "db/oracle_dialect.h"
#include "db/oracle_functions.h"
#include "db/sql_params.h"

namespace fs = std::filesystem;

namespace vel::db {

const std::vector<std::string>& erpSchemas() {
    static const std::vector<std::string> s = {"ARVEN_VEN", "ARVEN_FIS", "ARVEN_MAT", "ARVEN_FIN",
                                               "ARVEN_NFE", "ARVEN_PCP", "ARVEN_GER"};
    return s;
}

namespace {

// The main file holds DUAL; it also lets SQLite commit a transaction that spans several
// schema files atomically (its super-journal needs a main database file).
constexpr const char* kMainFile = "ERP.db";

class SqliteDatabase;

bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Raises the error of a failed SQLite call: a lock not had in time as DatabaseBusy, with the
// code Oracle gives for a lock wait that timed out.
[[noreturn]] void raise(int rc, const std::string& message) {
    if (isBusy(rc))
        throw DatabaseBusy("ORA-30006: resource busy; acquire with WAIT timeout expired (embedded ERP: " + message + ")");
    throw DatabaseError(message);
}

// The schema that holds a table, for Oracle's "SCHEMA"."TABLE"."COLUMN" in messages.
std::string schemaOfTable(sqlite3* db, const std::string& table) {
    for (const auto& s : erpSchemas()) {
        sqlite3_stmt* st = nullptr;
        std::string sql = "SELECT 1 FROM " + s + ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            continue;
        }
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        bool found = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        if (found) return s;
    }
    return "";
}

// The error of the connection's last failed step, in Oracle's words where SQLite's own
// constraints refused the statement ("NOT NULL constraint failed: T.C", "UNIQUE constraint
// failed: T.C"); errors of the ora_* functions carry their ORA code already. `sql` is the
// statement that failed (an UPDATE's NULL is told apart from an INSERT's).
std::string errorText(sqlite3* db, const std::string& sql) {
    std::string msg = sqlite3_errmsg(db);
    const int code = sqlite3_extended_errcode(db);
    const size_t colon = msg.find(": ");
    if (colon == std::string::npos ||
        (code != SQLITE_CONSTRAINT_NOTNULL && code != SQLITE_CONSTRAINT_PRIMARYKEY && code != SQLITE_CONSTRAINT_UNIQUE))
        return msg;
    std::string what = msg.substr(colon + 2);  // "T.C" or "T.C1, T.C2"
    size_t dot = what.find('.');
    if (dot == std::string::npos) return msg;
    std::string table = what.substr(0, dot);
    std::string schema = schemaOfTable(db, table);
    if (code == SQLITE_CONSTRAINT_NOTNULL) {
        ColumnRule r;
        r.column = "\"" + schema + "\".\"" + table + "\".\"" + what.substr(dot + 1) + "\"";
        r.update = upperAscii(sql.substr(0, 6)) == "UPDATE";
        return nullMessage(r);
    }
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) {
        std::string cols;
        for (size_t p = 0; p < what.size();) {
            size_t end = what.find(", ", p);
            std::string item = what.substr(p, end == std::string::npos ? std::string::npos : end - p);
            cols += (cols.empty() ? "" : ",") + item.substr(item.find('.') + 1);
            p = end == std::string::npos ? what.size() : end + 2;
        }
        return "ORA-00001: unique constraint (" + schema + "." + table + "." + cols + ") violated";
    }
    return msg;
}

void check(sqlite3* db, int rc, const std::string& what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        raise(rc, what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// The declared types of the ERP's tables, read from the files themselves (so an ERP created
// by an older build is checked by the same rules), and the store rules made from them.
class SqliteCatalog : public oracle::Catalog {
public:
    SqliteCatalog(sqlite3* db, oracle::FunctionContext& fctx) : db_(db), fctx_(fctx) {}

    const std::vector<std::string>* columns(const std::string& schema, const std::string& table) override {
        const Table* t = load(schema, table);
        return t ? &t->columns : nullptr;
    }
    int storeRule(const std::string& schema, const std::string& table, const std::string& column, bool update) override {
        const Table* t = load(schema, table);
        if (!t) return -1;
        auto it = t->rules.find(upperAscii(column));
        if (it == t->rules.end()) return -1;
        return update ? it->second.second : it->second.first;
    }
    const std::vector<std::string>* requiredColumns(const std::string& schema, const std::string& table) override {
        const Table* t = load(schema, table);
        return t ? &t->required : nullptr;
    }
    // Whether a new row of the table can have its large texts written after it is inserted
    // (see kStreamedTextBytes): a table with a rowid and without triggers, which would see
    // the row before its texts are in.
    bool writableInPlace(const std::string& schema, const std::string& table) {
        const Table* t = load(schema, table);
        return t && t->writableInPlace;
    }
    // After a definition ran: tables are read again when next used. The rules already handed
    // out stay valid (statements prepared before keep their ids).
    void clear() { tables_.clear(); }

private:
    struct Table {
        std::vector<std::string> columns;
        std::vector<std::string> required;  // NOT NULL or key, without a default
        std::map<std::string, std::pair<int, int>> rules;  // column -> rule ids (insert, update)
        bool writableInPlace = false;
    };

    // A rowid table of the schema without triggers (its own or temporary ones).
    bool rowidTableWithoutTriggers(const std::string& schema, const std::string& table) {
        const std::string sql =
            "SELECT (SELECT COUNT(*) FROM \"" + schema +
            "\".sqlite_master WHERE (type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE) OR (type = 'table' AND name = ?1 "
            "COLLATE NOCASE AND UPPER(sql) LIKE '%WITHOUT%ROWID%')) + (SELECT COUNT(*) FROM temp.sqlite_master WHERE type "
            "= 'trigger' AND tbl_name = ?1 COLLATE NOCASE)";
        sqlite3_stmt* st = nullptr;
        bool ok = false;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
        }
        sqlite3_finalize(st);
        return ok;
    }

    static bool plainName(const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
        });
    }

    const Table* load(const std::string& schema, const std::string& table) {
        const std::string key = schema + "." + table;
        auto it = tables_.find(key);
        if (it != tables_.end()) return it->second ? &*it->second : nullptr;
        std::optional<Table> t;
        sqlite3_stmt* st = nullptr;
        if (plainName(schema) && plainName(table) &&
            sqlite3_prepare_v2(db_, ("PRAGMA \"" + schema + "\".table_info(\"" + table + "\")").c_str(), -1, &st,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                if (!t) t.emplace();
                std::string name = upperAscii(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
                const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
                ColumnRule r = columnRule(type ? type : "");
                r.notNull = sqlite3_column_int(st, 3) != 0 || sqlite3_column_int(st, 5) > 0;
                r.column = "\"" + schema + "\".\"" + table + "\".\"" + name + "\"";
                int insertId = static_cast<int>(fctx_.rules.size());
                fctx_.rules.push_back(r);
                r.update = true;
                fctx_.rules.push_back(r);
                t->columns.push_back(name);
                if (r.notNull && sqlite3_column_type(st, 4) == SQLITE_NULL) t->required.push_back(name);
                t->rules[name] = {insertId, insertId + 1};
            }
        }
        sqlite3_finalize(st);
        if (t) t->writableInPlace = rowidTableWithoutTriggers(schema, table);
        auto& slot = tables_[key];
        slot = std::move(t);
        return slot ? &*slot : nullptr;
    }

    sqlite3* db_;
    oracle::FunctionContext& fctx_;
    std::map<std::string, std::optional<Table>> tables_;
};

struct StmtHandle {
    sqlite3_stmt* st = nullptr;
    std::vector<std::string> params;  // name of each SQLite parameter index (1-based -> [i-1])
    ~StmtHandle() { sqlite3_finalize(st); }
};

std::unique_ptr<StmtHandle> prepareRaw(sqlite3* db, const std::string& sql) {
    auto h = std::make_unique<StmtHandle>();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &h->st, &tail);
    if (rc != SQLITE_OK) throw DatabaseError(std::string(sqlite3_errmsg(db)) + " (in: " + sql.substr(0, 300) + ")");
    if (!h->st) throw DatabaseError("empty SQL statement");
    int n = sqlite3_bind_parameter_count(h->st);
    for (int i = 1; i <= n; ++i) {
        const char* name = sqlite3_bind_parameter_name(h->st, i);
        h->params.push_back(name ? upperAscii(name + 1) : "");
    }
    return h;
}

void bindValue(sqlite3_stmt* st, int index, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: sqlite3_bind_null(st, index); break;
        case Value::Kind::Number: {
            double d = v.rawNumber();
            if (std::fabs(d) < 9.0e15 && d == std::trunc(d)) sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(d));
            else sqlite3_bind_double(st, index, d);
            break;
        }
        case Value::Kind::Date: {
            std::string t = v.asDate().iso();
            sqlite3_bind_text(st, index, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case Value::Kind::Text:
        case Value::Kind::LargeText:
            // The value stays in the statement's bindings until it is bound again, and every
            // execution binds all parameters afresh, so SQLite may read the text in place (no
            // copy of a multi-megabyte XML).
            sqlite3_bind_text(st, index, v.rawText().data(), static_cast<int>(v.rawText().size()), SQLITE_STATIC);
            break;
    }
}

// A text at least this long that an INSERT stores as it is into a CLOB column is written
// into the new row after the insert, a piece at a time (incremental blob I/O), instead of
// being bound: SQLite builds a bound row whole in memory before it writes it, a second copy
// of a multi-megabyte XML beside the caller's. The column then holds the text's bytes as a
// blob, which the engine reads back as the same text. Shorter texts are bound as usual.
constexpr size_t kStreamedTextBytes = std::size_t{1} << 20;
constexpr size_t kStreamedPieceBytes = std::size_t{256} << 10;

class SqliteStatement : public Statement {
public:
    SqliteStatement(SqliteDatabase& db, oracle::Translation tr);

    const std::vector<std::string>& paramNames() const override { return names_; }
    void bind(const std::string& name, const Value& v) override { bind(name, Value(v)); }
    void bind(const std::string& name, Value&& v) override {
        std::string key = upperAscii(name);
        if (!key.empty() && key[0] == ':') key.erase(0, 1);
        auto it = values_.find(key);
        if (it == values_.end()) throw DatabaseError("statement has no parameter :" + key);
        // Swapped in, so the old value's text is freed here: assigning would keep its buffer
        // (a multi-megabyte XML, say) as spare capacity for the statement's whole life.
        std::swap(it->second, v);
    }
    void clearBindings() override {
        for (auto& [k, v] : values_) v = Value();
    }
    void bindOutput(const std::string& name, Value::Kind kind) override {
        std::string key = upperAscii(name);
        if (!key.empty() && key[0] == ':') key.erase(0, 1);
        auto it = values_.find(key);
        if (it == values_.end()) throw DatabaseError("statement has no parameter :" + key);
        it->second = Value();
        outputs_[key] = kind;
    }
    Value output(const std::string& name) const override;
    void execute() override;
    bool next() override;
    void close() override;
    ~SqliteStatement() override;
    int columnCount() const override { return static_cast<int>(columns_.size()); }
    const std::vector<std::string>& columnNames() const override { return columns_; }
    Value column(int index) const override;
    long long rowsAffected() const override { return changes_; }

    // Reads the rows this cursor has not handed out yet into memory and lets go of the
    // statement, so the connection holds no read lock for it any more. The caller goes on
    // reading as before.
    void spill();

private:
    Value liveColumn(int index) const;  // the current row of the SQLite statement
    std::vector<Value> liveRow() const;
    void readAllInto(std::deque<std::vector<Value>>& rows);
    void executeLocked();  // a write outside a transaction, as a transaction of its own

    // `zeroed`: parameters bound as zero-filled blobs of their text's size (see insertStreamed).
    void bindAll(StmtHandle& h, long long rowCount = 0, const std::vector<std::string>* zeroed = nullptr);
    // The parameters of this execution whose texts are written after the insert; none for
    // another statement than an INSERT ... VALUES into a table that allows it.
    std::vector<const oracle::Translation::StoredParam*> streamedParams() const;
    // Inserts the row with those parameters zero-filled, then writes their texts into it;
    // nothing stays of the statement when either fails.
    void insertStreamed(const std::vector<const oracle::Translation::StoredParam*>& streamed);
    void writeInPlace(sqlite3_int64 row, const oracle::Translation::StoredParam& param);
    long long runBlock(const std::vector<oracle::PlStatement>& stmts, long long lastCount);
    long long runSql(const std::string& sql, long long lastCount);
    void assign(const oracle::PlStatement& s, long long lastCount);
    bool evaluate(const std::string& condition, long long lastCount);
    void collectBlockParams(const std::vector<oracle::PlStatement>& stmts);
    void addNames(const std::vector<std::string>& names);

    SqliteDatabase& db_;
    oracle::Translation tr_;
    std::unique_ptr<StmtHandle> main_;
    std::map<std::string, std::unique_ptr<StmtHandle>> blockStmts_;  // prepared block statements by SQL
    std::vector<std::string> names_;
    std::map<std::string, Value> values_;
    std::map<std::string, Value::Kind> outputs_;  // output parameters and the kind they are read as
    std::vector<std::string> columns_;
    std::vector<int> columnKinds_;  // 0 plain, 1 date, 2 large text
    bool hasPending_ = false, onRow_ = false;
    long long changes_ = 0;
    bool writes_ = false;   // changes the database (a DML statement, a block, a sequence draw)
    bool nextval_ = false;  // draws a sequence
    // An INSERT ... VALUES whose large texts may be written in place: for each column of the
    // table in its order, the entry of tr_.paramRules that stores into it, or -1.
    bool streamable_ = false;
    std::vector<int> storedColumns_;
    // Rows read into memory (spill, or a statement run as a transaction of its own): served
    // from here, the current one in current_.
    bool buffered_ = false;
    std::deque<std::vector<Value>> rows_;
    std::vector<Value> current_;
};

class SqliteDatabase : public Database {
public:
    SqliteDatabase(const std::string& folder, const std::string& user, bool create, int lockWaitSeconds)
        : folder_(folder) {
        fctx_.user = upperAscii(user);
        fs::path dir(folder);
        if (create) fs::create_directories(dir);
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        std::string mainPath = (dir / kMainFile).string();
        int rc = sqlite3_open_v2(mainPath.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError("cannot open embedded ERP in \"" + folder + "\": " + msg);
        }
        fctx_.db = db_;
        sqlite3_busy_timeout(db_, std::max(0, lockWaitSeconds) * 1000);
        sqlite3_extended_result_codes(db_, 1);
        execRaw("PRAGMA case_sensitive_like = ON");  // Oracle's LIKE tells case apart
        for (const auto& s : erpSchemas()) {
            std::string path = (dir / (s + ".db")).string();
            if (!create && !fs::exists(path))
                throw DatabaseError("embedded ERP in \"" + folder + "\" has no file " + s + ".db");
            execRaw("ATTACH DATABASE '" + replaceAll(path, "'", "''") + "' AS " + s);
        }
        execRaw("CREATE TABLE IF NOT EXISTS main.DUAL (DUMMY VARCHAR2(1))");
        execRaw("INSERT INTO main.DUAL SELECT 'X' WHERE NOT EXISTS (SELECT 1 FROM main.DUAL)");
        for (const auto& s : erpSchemas())
            execRaw("CREATE TABLE IF NOT EXISTS " + s +
                    ".ORA_SEQUENCES (NAME VARCHAR2(128) PRIMARY KEY, LAST_VALUE INTEGER NOT NULL, INCREMENT_BY INTEGER NOT NULL)");
        oracle::registerFunctions(db_, &fctx_);
        catalog_ = std::make_unique<SqliteCatalog>(db_, fctx_);
        savepoint_ = prepareRaw(db_, "SAVEPOINT ora_statement");
        release_ = prepareRaw(db_, "RELEASE ora_statement");
        rollbackTo_ = prepareRaw(db_, "ROLLBACK TO ora_statement");
    }
    ~SqliteDatabase() override {
        savepoint_.reset();
        release_.reset();
        rollbackTo_.reset();
        if (inTx_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        oracle::releaseStatements(fctx_);
        sqlite3_close_v2(db_);
    }

    std::unique_ptr<Statement> prepare(const std::string& sql) override {
        // The flows prepare the same fixed statements over and over (lookups, sequences, log
        // rows): translate each text once per connection.
        auto it = translations_.find(sql);
        if (it == translations_.end()) {
            if (translations_.size() > 2000) translations_.clear();
            it = translations_.emplace(sql, oracle::translate(sql, catalog_.get())).first;
        }
        return std::make_unique<SqliteStatement>(*this, it->second);
    }
    void begin() override {
        if (inTx_) throw DatabaseError("a transaction is already open");
        spillCursors();
        execRaw("BEGIN IMMEDIATE");
        inTx_ = true;
    }
    void commit() override {
        if (!inTx_) throw DatabaseError("no transaction to commit");
        countRoundTrip();
        execRaw("COMMIT");
        inTx_ = false;
    }
    void rollback() override {
        if (!inTx_) throw DatabaseError("no transaction to roll back");
        inTx_ = false;
        ++rollbacks_;
        countRoundTrip();
        execRaw("ROLLBACK");
    }
    bool inTransaction() const override { return inTx_; }
    std::string backendName() const override { return "sqlite"; }
    void releaseCursors() override {
        while (!open_.empty()) (*open_.begin())->close();
    }

    // Cursors that hold a read lock (executed, rows left on the SQLite statement).
    void cursorOpened(SqliteStatement* st) { open_.insert(st); }
    void cursorClosed(SqliteStatement* st) { open_.erase(st); }
    void spillCursors() {
        while (!open_.empty()) (*open_.begin())->spill();
    }

    sqlite3* handle() { return db_; }
    const std::vector<ColumnRule>& rules() const { return fctx_.rules; }
    bool writableInPlace(const std::string& schema, const std::string& table) {
        return catalog_->writableInPlace(schema, table);
    }
    const std::vector<std::string>* columnsOf(const std::string& schema, const std::string& table) {
        return catalog_->columns(schema, table);
    }

    // A definition ran: tables are read again and statements translated again.
    void definitionsChanged() {
        catalog_->clear();
        translations_.clear();
    }

    // Statement-level atomicity, as on Oracle: a statement that fails inside a transaction
    // leaves none of its own changes, and the transaction stays open with its earlier ones.
    void statementBegins() { stepOnce(*savepoint_); }
    void statementSucceeded() { stepOnce(*release_); }
    void statementFailed() {
        sqlite3_step(rollbackTo_->st);
        sqlite3_reset(rollbackTo_->st);
        sqlite3_step(release_->st);
        sqlite3_reset(release_->st);
    }
    void execRaw(const std::string& sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            raise(rc, msg);
        }
    }

private:
    static std::string replaceAll(std::string s, const std::string& a, const std::string& b) {
        for (size_t p = s.find(a); p != std::string::npos; p = s.find(a, p + b.size())) s.replace(p, a.size(), b);
        return s;
    }

    void stepOnce(StmtHandle& h) {
        int rc = sqlite3_step(h.st);
        sqlite3_reset(h.st);
        if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(db_));
    }

    std::string folder_;
    std::unordered_map<std::string, oracle::Translation> translations_;
    sqlite3* db_ = nullptr;
    oracle::FunctionContext fctx_;
    std::unique_ptr<SqliteCatalog> catalog_;
    std::unique_ptr<StmtHandle> savepoint_, release_, rollbackTo_;
    bool inTx_ = false;
    std::unordered_set<SqliteStatement*> open_;
};

SqliteStatement::SqliteStatement(SqliteDatabase& db, oracle::Translation tr) : db_(db), tr_(std::move(tr)) {
    switch (tr_.kind) {
        case oracle::Translation::Kind::Sql: {
            main_ = prepareRaw(db_.handle(), tr_.sql);
            nextval_ = tr_.sql.find("ora_nextval(") != std::string::npos;
            writes_ = nextval_ || !sqlite3_stmt_readonly(main_->st);
            addNames(main_->params);
            if (tr_.singleRowInsert && !tr_.insertTable.empty()) {
                const bool clob = std::any_of(tr_.paramRules.begin(), tr_.paramRules.end(), [&](const auto& p) {
                    return db_.rules().at(static_cast<size_t>(p.rule)).type == ColumnRule::Type::Text;
                });
                const auto* columns = db_.columnsOf(tr_.insertSchema, tr_.insertTable);
                streamable_ = clob && columns && db_.writableInPlace(tr_.insertSchema, tr_.insertTable);
                if (streamable_)
                    for (const std::string& column : *columns) {
                        int stored = -1;
                        for (size_t k = 0; k < tr_.paramRules.size(); ++k)
                            if (upperAscii(tr_.paramRules[k].column) == column) stored = static_cast<int>(k);
                        storedColumns_.push_back(stored);
                    }
            }
            int n = sqlite3_column_count(main_->st);
            for (int i = 0; i < n; ++i) {
                columns_.push_back(sqlite3_column_name(main_->st, i));
                const char* decl = sqlite3_column_decltype(main_->st, i);
                std::string d = decl ? upperAscii(decl) : "";
                columnKinds_.push_back(d.find("DATE") != std::string::npos || d.find("TIMESTAMP") != std::string::npos ? 1
                                       : d.find("CLOB") != std::string::npos                                             ? 2
                                       : decl                                                                            ? 0
                                                                                                                         : 3);
            }
            break;
        }
        case oracle::Translation::Kind::Block:
            writes_ = true;
            collectBlockParams(tr_.block);
            break;
        case oracle::Translation::Kind::Ignored:
        case oracle::Translation::Kind::CreateSequence:
            break;
    }
}

void SqliteStatement::addNames(const std::vector<std::string>& names) {
    for (const auto& n : names) {
        if (n == oracle::kRowCountParam) continue;
        if (!values_.count(n)) {
            values_[n] = Value();
            names_.push_back(n);
        }
    }
}

void SqliteStatement::collectBlockParams(const std::vector<oracle::PlStatement>& stmts) {
    for (const auto& s : stmts) {
        switch (s.kind) {
            case oracle::PlStatement::Kind::Sql: {
                auto& h = blockStmts_[s.sql];
                if (!h) h = prepareRaw(db_.handle(), s.sql);
                addNames(h->params);
                break;
            }
            case oracle::PlStatement::Kind::If:
                for (const auto& [cond, body] : s.branches) {
                    std::string sql = "SELECT CASE WHEN " + cond + " THEN 1 ELSE 0 END";
                    auto& h = blockStmts_[sql];
                    if (!h) h = prepareRaw(db_.handle(), sql);
                    addNames(h->params);
                    collectBlockParams(body);
                }
                collectBlockParams(s.elseBody);
                break;
            case oracle::PlStatement::Kind::Block: collectBlockParams(s.body); break;
            case oracle::PlStatement::Kind::Null: break;
            case oracle::PlStatement::Kind::Assign: {
                auto& h = blockStmts_[s.sql];
                if (!h) h = prepareRaw(db_.handle(), s.sql);
                addNames(h->params);
                addNames({s.target});
                break;
            }
        }
    }
}

void SqliteStatement::bindAll(StmtHandle& h, long long rowCount, const std::vector<std::string>* zeroed) {
    sqlite3_reset(h.st);
    for (size_t i = 0; i < h.params.size(); ++i) {
        const std::string& name = h.params[i];
        const int index = static_cast<int>(i + 1);
        if (name == oracle::kRowCountParam) sqlite3_bind_int64(h.st, index, rowCount);
        else if (zeroed && std::find(zeroed->begin(), zeroed->end(), name) != zeroed->end())
            sqlite3_bind_zeroblob64(h.st, index, values_.at(name).rawText().size());
        else bindValue(h.st, index, values_.at(name));
    }
}

// SQLite keeps a zero-filled blob out of the row it builds only when nothing but nulls and
// other such blobs follow it in the table's column order. So the large text's column and
// every later column that holds a value must be CLOB columns stored as bound: their texts,
// short ones too, are all written in place; otherwise the row is bound whole, as usual.
std::vector<const oracle::Translation::StoredParam*> SqliteStatement::streamedParams() const {
    std::vector<const oracle::Translation::StoredParam*> out;
    if (!streamable_) return out;
    auto clobText = [&](int k) {
        if (k < 0) return false;
        const auto& p = tr_.paramRules[static_cast<size_t>(k)];
        const Value::Kind kind = values_.at(p.name).kind();
        return (kind == Value::Kind::Text || kind == Value::Kind::LargeText) &&
               db_.rules().at(static_cast<size_t>(p.rule)).type == ColumnRule::Type::Text;
    };
    size_t first = 0;
    while (first < storedColumns_.size() &&
           !(clobText(storedColumns_[first]) &&
             values_.at(tr_.paramRules[static_cast<size_t>(storedColumns_[first])].name).rawText().size() >=
                 kStreamedTextBytes))
        ++first;
    for (size_t c = first; c < storedColumns_.size(); ++c) {
        const int k = storedColumns_[c];
        if (k < 0) return {};  // a column the row fills otherwise (an expression, a default)
        if (clobText(k)) out.push_back(&tr_.paramRules[static_cast<size_t>(k)]);
        else if (!values_.at(tr_.paramRules[static_cast<size_t>(k)].name).isNull()) return {};
    }
    return out;
}

void SqliteStatement::insertStreamed(const std::vector<const oracle::Translation::StoredParam*>& streamed) {
    sqlite3* db = db_.handle();
    std::vector<std::string> zeroed;
    for (const auto* p : streamed) zeroed.push_back(p->name);
    // The insert and the writes are one statement: a savepoint takes back the row when a
    // write fails.
    db_.statementBegins();
    try {
        bindAll(*main_, 0, &zeroed);
        const int rc = sqlite3_step(main_->st);
        if (rc != SQLITE_DONE) {
            std::string msg = errorText(db, tr_.sql);
            sqlite3_reset(main_->st);
            raise(rc, msg);
        }
        changes_ = sqlite3_changes64(db);
        const sqlite3_int64 row = sqlite3_last_insert_rowid(db);
        sqlite3_reset(main_->st);
        for (const auto* p : streamed) writeInPlace(row, *p);
    } catch (...) {
        db_.statementFailed();
        throw;
    }
    db_.statementSucceeded();
}

void SqliteStatement::writeInPlace(sqlite3_int64 row, const oracle::Translation::StoredParam& param) {
    sqlite3* db = db_.handle();
    sqlite3_blob* blob = nullptr;
    auto fail = [&](int rc) {
        const std::string msg = "cannot write " + tr_.insertSchema + "." + tr_.insertTable + "." + param.column + ": " +
                                sqlite3_errmsg(db);
        sqlite3_blob_close(blob);
        raise(rc, msg);
    };
    int rc = sqlite3_blob_open(db, tr_.insertSchema.c_str(), tr_.insertTable.c_str(), param.column.c_str(), row, 1, &blob);
    if (rc != SQLITE_OK) fail(rc);
    const std::string& text = values_.at(param.name).rawText();
    for (size_t at = 0; at < text.size(); at += kStreamedPieceBytes) {
        const size_t n = std::min(kStreamedPieceBytes, text.size() - at);
        rc = sqlite3_blob_write(blob, text.data() + at, static_cast<int>(n), static_cast<int>(at));
        if (rc != SQLITE_OK) fail(rc);
    }
    rc = sqlite3_blob_close(blob);
    blob = nullptr;
    if (rc != SQLITE_OK) fail(rc);
}

long long SqliteStatement::runSql(const std::string& sql, long long lastCount) {
    StmtHandle& h = *blockStmts_.at(sql);
    bindAll(h, lastCount);
    int rc;
    while ((rc = sqlite3_step(h.st)) == SQLITE_ROW) {
    }
    long long n = sqlite3_changes64(db_.handle());
    if (rc != SQLITE_DONE) {
        std::string msg = errorText(db_.handle(), sql);
        sqlite3_reset(h.st);
        if (isBusy(rc)) raise(rc, msg);
        throw DatabaseError(msg.rfind("ORA-", 0) == 0 ? msg : "statement failed: " + msg);
    }
    sqlite3_reset(h.st);
    return n;
}

bool SqliteStatement::evaluate(const std::string& condition, long long lastCount) {
    StmtHandle& h = *blockStmts_.at("SELECT CASE WHEN " + condition + " THEN 1 ELSE 0 END");
    bindAll(h, lastCount);
    int rc = sqlite3_step(h.st);
    check(db_.handle(), rc, "condition failed");
    bool result = rc == SQLITE_ROW && sqlite3_column_int(h.st, 0) == 1;
    sqlite3_reset(h.st);
    return result;
}

// ":NAME := value": the parameter takes the value (the block's caller reads it with output()).
void SqliteStatement::assign(const oracle::PlStatement& s, long long lastCount) {
    StmtHandle& h = *blockStmts_.at(s.sql);
    bindAll(h, lastCount);
    int rc = sqlite3_step(h.st);
    Value v;
    if (rc == SQLITE_ROW) {
        switch (sqlite3_column_type(h.st, 0)) {
            case SQLITE_NULL: break;
            case SQLITE_INTEGER: v = Value::number(static_cast<double>(sqlite3_column_int64(h.st, 0))); break;
            case SQLITE_FLOAT: v = Value::number(sqlite3_column_double(h.st, 0)); break;
            default: {
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(h.st, 0));
                v = Value::text(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(h.st, 0))));
            }
        }
    }
    sqlite3_reset(h.st);
    check(db_.handle(), rc, "assignment failed");
    values_.at(s.target) = std::move(v);
}

Value SqliteStatement::output(const std::string& name) const {
    std::string key = upperAscii(name);
    if (!key.empty() && key[0] == ':') key.erase(0, 1);
    auto kind = outputs_.find(key);
    if (kind == outputs_.end()) throw DatabaseError("parameter :" + key + " is not an output parameter");
    const Value& v = values_.at(key);
    if (v.isNull()) return v;
    return kind->second == Value::Kind::Number ? Value::number(v.asNumber()) : Value::text(v.asText());
}

// Runs a block's statements in order; returns the row count of the last DML (SQL%ROWCOUNT).
long long SqliteStatement::runBlock(const std::vector<oracle::PlStatement>& stmts, long long lastCount) {
    for (const auto& s : stmts) {
        switch (s.kind) {
            case oracle::PlStatement::Kind::Sql: lastCount = runSql(s.sql, lastCount); break;
            case oracle::PlStatement::Kind::If: {
                bool taken = false;
                for (const auto& [cond, body] : s.branches) {
                    if (evaluate(cond, lastCount)) {
                        lastCount = runBlock(body, lastCount);
                        taken = true;
                        break;
                    }
                }
                if (!taken) lastCount = runBlock(s.elseBody, lastCount);
                break;
            }
            case oracle::PlStatement::Kind::Block: lastCount = runBlock(s.body, lastCount); break;
            case oracle::PlStatement::Kind::Null: break;
            case oracle::PlStatement::Kind::Assign: assign(s, lastCount); break;
        }
    }
    return lastCount;
}

void SqliteStatement::close() {
    if (main_) sqlite3_reset(main_->st);
    hasPending_ = onRow_ = buffered_ = false;
    rows_.clear();
    current_.clear();
    db_.cursorClosed(this);
}

SqliteStatement::~SqliteStatement() { db_.cursorClosed(this); }

void SqliteStatement::readAllInto(std::deque<std::vector<Value>>& rows) {
    int rc;
    while ((rc = sqlite3_step(main_->st)) == SQLITE_ROW) rows.push_back(liveRow());
    if (rc != SQLITE_DONE) {
        std::string msg = sqlite3_errmsg(db_.handle());
        sqlite3_reset(main_->st);
        raise(rc, msg);
    }
}

void SqliteStatement::spill() {
    db_.cursorClosed(this);
    if (!main_ || buffered_ || (!hasPending_ && !onRow_)) return;
    std::deque<std::vector<Value>> rows;
    if (onRow_) current_ = liveRow();
    if (hasPending_) rows.push_back(liveRow());  // stepped to, not handed out yet
    readAllInto(rows);
    sqlite3_reset(main_->st);
    rows_ = std::move(rows);
    hasPending_ = false;
    buffered_ = true;
}

void SqliteStatement::executeLocked() {
    sqlite3* db = db_.handle();
    const bool block = tr_.kind == oracle::Translation::Kind::Block;
    if (block) {
        for (const auto& [name, kind] : outputs_) values_.at(name) = Value();
    } else {
        for (const auto& p : tr_.paramRules)
            oracle::checkStoredValue(values_.at(p.name), db_.rules().at(static_cast<size_t>(p.rule)));
    }
    db_.execRaw("BEGIN IMMEDIATE");
    try {
        if (block) {
            changes_ = runBlock(tr_.block, 0);
        } else if (const auto streamed = streamedParams(); !streamed.empty()) {
            insertStreamed(streamed);
        } else {
            bindAll(*main_);
            std::deque<std::vector<Value>> rows;
            int rc;
            while ((rc = sqlite3_step(main_->st)) == SQLITE_ROW) rows.push_back(liveRow());
            if (rc != SQLITE_DONE) {
                std::string msg = errorText(db, tr_.sql);
                sqlite3_reset(main_->st);
                raise(rc, msg);
            }
            changes_ = sqlite3_stmt_readonly(main_->st) ? 0 : sqlite3_changes64(db);
            sqlite3_reset(main_->st);
            if (!rows.empty()) {
                rows_ = std::move(rows);
                buffered_ = true;
            }
        }
        db_.execRaw("COMMIT");
    } catch (...) {
        if (main_) sqlite3_reset(main_->st);
        rows_.clear();
        buffered_ = false;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (!block && tr_.definition) db_.definitionsChanged();
}

void SqliteStatement::execute() {
    countRoundTrip();
    close();
    changes_ = 0;
    sqlite3* db = db_.handle();
    if (writes_ && !db_.inTransaction()) {
        // A write outside a transaction: the connection's cursors let go of their read locks,
        // then the write takes its locks up front as a transaction of its own.
        db_.spillCursors();
        executeLocked();
        return;
    }
    switch (tr_.kind) {
        case oracle::Translation::Kind::Ignored: return;
        case oracle::Translation::Kind::CreateSequence: {
            auto h = prepareRaw(db, "INSERT INTO " + tr_.sequenceSchema +
                                        ".ORA_SEQUENCES (NAME, LAST_VALUE, INCREMENT_BY) VALUES (?1, ?2, ?3)");
            sqlite3_bind_text(h->st, 1, tr_.sequenceName.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(h->st, 2, static_cast<sqlite3_int64>(tr_.sequenceStart - tr_.sequenceIncrement));
            sqlite3_bind_int64(h->st, 3, static_cast<sqlite3_int64>(tr_.sequenceIncrement));
            int rc = sqlite3_step(h->st);
            if (rc == SQLITE_CONSTRAINT_PRIMARYKEY)
                throw DatabaseError("ORA-00955: name is already used by an existing object: " + tr_.sequenceSchema + "." +
                                    tr_.sequenceName);
            check(db, rc, "CREATE SEQUENCE");
            return;
        }
        case oracle::Translation::Kind::Block: {
            // An anonymous block is one call: when it fails, none of its changes stay. Its
            // output parameters hold only what this run assigns.
            for (const auto& [name, kind] : outputs_) values_.at(name) = Value();
            db_.execRaw("SAVEPOINT ora_block");
            try {
                changes_ = runBlock(tr_.block, 0);
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK TO ora_block; RELEASE ora_block", nullptr, nullptr, nullptr);
                throw;
            }
            db_.execRaw("RELEASE ora_block");
            return;
        }
        case oracle::Translation::Kind::Sql: {
            for (const auto& p : tr_.paramRules)
                oracle::checkStoredValue(values_.at(p.name), db_.rules().at(static_cast<size_t>(p.rule)));
            if (const auto streamed = streamedParams(); !streamed.empty()) {
                insertStreamed(streamed);
                return;
            }
            bindAll(*main_);
            const bool readOnly = sqlite3_stmt_readonly(main_->st);
            const bool guarded =
                !readOnly && db_.inTransaction() && columns_.empty() && !tr_.definition && !tr_.singleRowInsert;
            if (guarded) db_.statementBegins();
            int rc = sqlite3_step(main_->st);
            if (rc == SQLITE_ROW) {
                hasPending_ = true;
                db_.cursorOpened(this);
                return;
            }
            if (rc != SQLITE_DONE) {
                std::string msg = errorText(db, tr_.sql);
                sqlite3_reset(main_->st);
                if (guarded) db_.statementFailed();
                raise(rc, msg);
            }
            changes_ = readOnly ? 0 : sqlite3_changes64(db);
            sqlite3_reset(main_->st);
            if (guarded) db_.statementSucceeded();
            if (tr_.definition) db_.definitionsChanged();
            return;
        }
    }
}

bool SqliteStatement::next() {
    if (buffered_) {
        if (rows_.empty()) {
            buffered_ = onRow_ = false;
            current_.clear();
            return false;
        }
        current_ = std::move(rows_.front());
        rows_.pop_front();
        onRow_ = true;
        return true;
    }
    if (!main_) return false;
    if (hasPending_) {
        hasPending_ = false;
        onRow_ = true;
        return true;
    }
    if (!onRow_) return false;
    int rc = sqlite3_step(main_->st);
    if (rc == SQLITE_ROW) return true;
    onRow_ = false;
    db_.cursorClosed(this);
    if (rc != SQLITE_DONE) {
        std::string msg = sqlite3_errmsg(db_.handle());
        sqlite3_reset(main_->st);
        raise(rc, msg);
    }
    sqlite3_reset(main_->st);
    return false;
}

Value SqliteStatement::column(int index) const {
    if (!onRow_) throw DatabaseError("no current row");
    if (index < 0 || index >= columnCount()) throw DatabaseError("column index out of range: " + std::to_string(index));
    if (buffered_) return current_[static_cast<size_t>(index)];
    return liveColumn(index);
}

std::vector<Value> SqliteStatement::liveRow() const {
    std::vector<Value> row;
    row.reserve(columns_.size());
    for (int i = 0; i < columnCount(); ++i) row.push_back(liveColumn(i));
    return row;
}

Value SqliteStatement::liveColumn(int index) const {
    sqlite3_stmt* st = main_->st;
    switch (sqlite3_column_type(st, index)) {
        case SQLITE_NULL: return Value();
        case SQLITE_INTEGER: return Value::number(static_cast<double>(sqlite3_column_int64(st, index)));
        case SQLITE_FLOAT: return Value::number(sqlite3_column_double(st, index));
        default: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, index));
            std::string text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, index)));
            int kind = columnKinds_[static_cast<size_t>(index)];
            if (kind == 1 || (kind == 3 && text.size() == 19)) {
                if (auto d = DateTime::parseIso(text)) return Value::date(*d);
            }
            if (kind == 2) return Value::largeText(std::move(text));
            return Value::text(std::move(text));
        }
    }
}

}  // namespace

std::unique_ptr<Database> openSqliteDatabase(const std::string& folder, const std::string& user, bool create,
                                             int lockWaitSeconds) {
    if (!create && !sqliteErpExists(folder))
        throw DatabaseError("no embedded ERP in \"" + folder + "\" (create one with: veltrano-server --init-erp " + folder + ")");
    return std::make_unique<SqliteDatabase>(folder, user, create, lockWaitSeconds);
}

bool sqliteErpExists(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(fs::path(folder) / kMainFile, ec)) return false;
    for (const auto& s : erpSchemas())
        if (!fs::exists(fs::path(folder) / (s + ".db"), ec)) return false;
    return true;
}

void runScript(Database& db, const std::string& script) {
    bool own = !db.inTransaction();
    if (own) db.begin();
    try {
        for (const auto& stmt : oracle::splitScript(script)) {
            try {
                auto st = db.prepare(stmt);
                st->execute();
                st->close();
            } catch (const DatabaseError& e) {
                throw DatabaseError(std::string(e.what()) + "\n  in statement: " + stmt.substr(0, 200));
            }
        }
        if (own) db.commit();
    } catch (...) {
        if (own && db.inTransaction()) db.rollback();
        throw;
    }
}

void createEmbeddedErp(const std::string& folder, bool withDemoData, bool force) {
    if (sqliteErpExists(folder)) {
        if (!force) throw DatabaseError("\"" + folder + "\" already holds an embedded ERP (use --force to replace it)");
    }
    // Remove whatever files an earlier ERP left, so the new one starts empty.
    std::error_code ec;
    fs::remove(fs::path(folder) / kMainFile, ec);
    for (const auto& s : erpSchemas()) {
        fs::remove(fs::path(folder) / (s + ".db"), ec);
        fs::remove(fs::path(folder) / (s + ".db-journal"), ec);
    }
    auto db = openSqliteDatabase(folder, "ARVEN", true);
    runScript(*db, erpSchemaScript());
    if (withDemoData) runScript(*db, erpDemoScript());
}

}  // namespace vel::db
