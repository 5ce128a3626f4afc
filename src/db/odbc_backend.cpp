// ODBC backend: statements go through the driver manager with "?" markers in place of the
// ":NAME" parameters, values are bound in their natural ODBC types, and rows are read into
// Values column by column as each row is fetched.
#include "db/odbc_backend.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "db/sql_params.h"

namespace vel::db {
namespace {

bool succeeded(SQLRETURN rc) { return SQL_SUCCEEDED(rc); }

// Every diagnostic record the driver left on a handle, "message [SQLSTATE xxxxx]", joined by "; ".
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string out;
    if (handle == SQL_NULL_HANDLE) return "no diagnostic from the driver manager";
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        std::vector<SQLCHAR> text(1024);
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, rec, state, &native, text.data(),
                                     static_cast<SQLSMALLINT>(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<size_t>(length) + 1);
            rc = SQLGetDiagRec(handleType, handle, rec, state, &native, text.data(),
                               static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!succeeded(rc)) break;
        std::string message(reinterpret_cast<const char*>(text.data()),
                            std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1));
        while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
        if (!out.empty()) out += "; ";
        out += message;
        out += " [SQLSTATE ";
        out += reinterpret_cast<const char*>(state);
        out += "]";
    }
    return out.empty() ? "the driver gave no diagnostic" : out;
}

// Raises a driver's error: a lock the database could not give in time (Oracle's lock-wait
// time-out, resource busy or deadlock; a driver's query time-out; SQLite's locked database)
// as DatabaseBusy, anything else as DatabaseError.
[[noreturn]] void raiseDriverError(const std::string& message) {
    for (const char* busy : {"ORA-00054", "ORA-30006", "ORA-00060", "ORA-04021", "[SQLSTATE HYT00]", "database is locked"})
        if (message.find(busy) != std::string::npos) throw DatabaseBusy(message);
    throw DatabaseError(message);
}

void replaceAll(std::string& text, const std::string& secret, const std::string& with) {
    if (secret.empty()) return;
    for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + with.size()))
        text.replace(pos, secret.size(), with);
}

// A connection string attribute value, in braces when it holds characters that would end or
// confuse the attribute (a "}" inside braces is doubled).
std::string attributeValue(const std::string& value) {
    bool plain = value.find_first_of(";{}=") == std::string::npos &&
                 !(value.size() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                    std::isspace(static_cast<unsigned char>(value.back()))));
    if (plain) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

// The handles of one connection. Statements share it with the Database object, so the
// connection stays open while any of them exists.
struct Connection {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    bool inTransaction = false;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (connected) {
            // Many drivers refuse to disconnect with a transaction open; unfinished work is dropped.
            if (inTransaction) SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            SQLDisconnect(dbc);
        }
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    void setAutoCommit(bool on) {
        SQLRETURN rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                         SQL_IS_UINTEGER);
        if (!succeeded(rc))
            throw DatabaseError(std::string("Cannot turn auto-commit ") + (on ? "on" : "off") + ": " +
                                diagnostics(SQL_HANDLE_DBC, dbc));
    }
};

// Long texts are sent to the driver in pieces of this size.
constexpr size_t kPutDataChunk = 1 << 20;
// First buffer for reading a text column; long values are then read in one more call.
constexpr size_t kFirstReadSize = 8192;

class OdbcStatement : public Statement {
public:
    OdbcStatement(std::shared_ptr<Connection> connection, const std::string& sql)
        : connection_(std::move(connection)), sql_(sql) {
        PositionalSql positional = toPositional(sql);
        names_ = positional.names;
        values_.resize(names_.size());
        outputKinds_.resize(names_.size());
        for (const auto& name : positional.positions)
            markerParam_.push_back(static_cast<size_t>(std::find(names_.begin(), names_.end(), name) - names_.begin()));
        markers_.resize(markerParam_.size());

        if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_->dbc, &stmt_))) {
            stmt_ = SQL_NULL_HSTMT;
            throw DatabaseError("Cannot create a statement: " + diagnostics(SQL_HANDLE_DBC, connection_->dbc));
        }
        std::string text = positional.sql;
        SQLRETURN rc = SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
        if (!succeeded(rc)) {
            std::string message = failureMessage("Cannot prepare statement");
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            stmt_ = SQL_NULL_HSTMT;
            throw DatabaseError(message);
        }
    }

    ~OdbcStatement() override {
        if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }

    const std::vector<std::string>& paramNames() const override { return names_; }

    void bind(const std::string& name, const Value& v) override { bind(name, Value(v)); }
    void bind(const std::string& name, Value&& v) override {
        // Swapped in, so the old value's text is freed here rather than kept as spare capacity.
        std::swap(values_[paramIndex(name)], v);
    }

    void clearBindings() override {
        for (auto& v : values_) v = Value::null();
    }

    void bindOutput(const std::string& name, Value::Kind kind) override {
        const size_t param = paramIndex(name);
        if (kind != Value::Kind::Number && kind != Value::Kind::Text)
            throw DatabaseError("An output parameter is read as a number or a text: :" + names_[param] + abbreviatedSql());
        // Each "?" is a parameter of its own for the driver: a name written twice would come
        // back as two values.
        if (std::count(markerParam_.begin(), markerParam_.end(), param) != 1)
            throw DatabaseError("Output parameter :" + names_[param] + " must appear once" + abbreviatedSql());
        values_[param] = Value::null();
        outputKinds_[param] = kind;
    }

    Value output(const std::string& name) const override {
        const size_t param = paramIndex(name);
        if (!outputKinds_[param]) throw DatabaseError("Parameter :" + names_[param] + " is not an output parameter");
        return values_[param];
    }

    void execute() override {
        countRoundTrip();
        close();
        columnNames_.clear();
        columnKinds_.clear();
        rowsAffected_ = 0;

        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        for (size_t i = 0; i < markers_.size(); ++i) {
            if (outputKinds_[markerParam_[i]]) values_[markerParam_[i]] = Value::null();
            bindMarker(i);
        }

        SQLRETURN rc = SQLExecute(stmt_);
        if (rc == SQL_NEED_DATA) rc = sendLongTexts();
        // SQL_NO_DATA: a searched UPDATE or DELETE that matched no row.
        if (rc != SQL_NO_DATA && !succeeded(rc)) raiseDriverError(failureMessage("Statement failed"));
        readOutputs();

        SQLLEN count = 0;
        if (rc != SQL_NO_DATA && succeeded(SQLRowCount(stmt_, &count)) && count > 0) rowsAffected_ = count;

        SQLSMALLINT columns = 0;
        if (!succeeded(SQLNumResultCols(stmt_, &columns)))
            throw DatabaseError(failureMessage("Cannot read the result columns"));
        if (columns > 0) {
            describeColumns(columns);
            cursorOpen_ = true;
        }
    }

    bool next() override {
        row_.clear();
        onRow_ = false;
        if (!cursorOpen_) return false;
        SQLRETURN rc = SQLFetch(stmt_);
        if (rc == SQL_NO_DATA) {
            // Release the cursor (and the locks some engines hold for it) as soon as it is spent.
            closeCursor();
            return false;
        }
        if (!succeeded(rc)) raiseDriverError(failureMessage("Cannot fetch a row"));
        row_.reserve(columnKinds_.size());
        for (size_t i = 0; i < columnKinds_.size(); ++i) row_.push_back(readColumn(static_cast<SQLUSMALLINT>(i + 1)));
        onRow_ = true;
        return true;
    }

    void close() override {
        row_.clear();
        onRow_ = false;
        closeCursor();
    }

    int columnCount() const override { return static_cast<int>(columnNames_.size()); }
    const std::vector<std::string>& columnNames() const override { return columnNames_; }

    Value column(int index) const override {
        if (!onRow_) throw DatabaseError("No current row to read column " + std::to_string(index) + " from" + abbreviatedSql());
        if (index < 0 || index >= static_cast<int>(row_.size()))
            throw DatabaseError("Column " + std::to_string(index) + " is out of range (the row has " +
                                std::to_string(row_.size()) + " columns)" + abbreviatedSql());
        return row_[static_cast<size_t>(index)];
    }

    long long rowsAffected() const override { return rowsAffected_; }

private:
    // Buffers the driver reads from while the statement executes, one set per "?" marker (and
    // writes to, for an output parameter).
    struct Marker {
        double number = 0;
        SQL_TIMESTAMP_STRUCT timestamp{};
        char nullBuffer[1] = {0};
        std::vector<char> text;  // an output parameter read as text
        SQLLEN indicator = 0;
    };

    // Longest text an output parameter brings back (Oracle's VARCHAR2 limit in PL/SQL binds).
    static constexpr size_t kOutputTextBytes = 32767;

    size_t paramIndex(const std::string& name) const {
        std::string key = upperAscii(name);
        if (!key.empty() && key.front() == ':') key.erase(0, 1);
        auto it = std::find(names_.begin(), names_.end(), key);
        if (it == names_.end()) throw DatabaseError("The statement has no parameter :" + key + abbreviatedSql());
        return static_cast<size_t>(it - names_.begin());
    }

    // An output parameter's marker: its buffer starts as null, so a driver that assigns nothing
    // gives null back, never a value of an earlier run.
    SQLRETURN bindOutputMarker(size_t i, Value::Kind kind) {
        Marker& m = markers_[i];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        m.indicator = SQL_NULL_DATA;
        if (kind == Value::Kind::Number) {
            m.number = 0;
            return SQLBindParameter(stmt_, number, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &m.number, 0,
                                    &m.indicator);
        }
        m.text.assign(kOutputTextBytes + 1, '\0');
        return SQLBindParameter(stmt_, number, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, kOutputTextBytes, 0,
                                m.text.data(), static_cast<SQLLEN>(m.text.size()), &m.indicator);
    }

    // After the execution: the values the driver put in the output parameters.
    void readOutputs() {
        for (size_t i = 0; i < markers_.size(); ++i) {
            const size_t param = markerParam_[i];
            if (!outputKinds_[param]) continue;
            const Marker& m = markers_[i];
            if (m.indicator == SQL_NULL_DATA) continue;
            if (*outputKinds_[param] == Value::Kind::Number) {
                values_[param] = Value::number(m.number);
            } else {
                const size_t length = m.indicator == SQL_NO_TOTAL ? std::strlen(m.text.data())
                                                                 : std::min(static_cast<size_t>(m.indicator), m.text.size() - 1);
                values_[param] = Value::text(std::string(m.text.data(), length));
            }
        }
    }

    std::string abbreviatedSql() const {
        constexpr size_t kMax = 300;
        return " (SQL: " + (sql_.size() > kMax ? sql_.substr(0, kMax) + "..." : sql_) + ")";
    }

    std::string failureMessage(const std::string& what) const {
        return what + ": " + diagnostics(SQL_HANDLE_STMT, stmt_) + abbreviatedSql();
    }

    void bindMarker(size_t i) {
        const Value& value = values_[markerParam_[i]];
        Marker& m = markers_[i];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        if (const auto& out = outputKinds_[markerParam_[i]]) {
            if (!succeeded(bindOutputMarker(i, *out)))
                throw DatabaseError(failureMessage("Cannot bind output parameter :" + names_[markerParam_[i]]));
            return;
        }
        switch (value.kind()) {
            case Value::Kind::Null:
                m.indicator = SQL_NULL_DATA;
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, m.nullBuffer, 0,
                                      &m.indicator);
                break;
            case Value::Kind::Number:
                m.number = value.rawNumber();
                m.indicator = 0;
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &m.number, 0,
                                      &m.indicator);
                break;
            case Value::Kind::Text: {
                // The buffer is the Value's own text, which stays put until the next bind().
                const std::string& text = value.rawText();
                m.indicator = static_cast<SQLLEN>(text.size());
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                      std::max<SQLULEN>(text.size(), 1), 0, const_cast<char*>(text.data()),
                                      static_cast<SQLLEN>(text.size()), &m.indicator);
                break;
            }
            case Value::Kind::LargeText: {
                // Sent at execution time with SQLPutData; the marker number comes back as the token.
                const std::string& text = value.rawText();
                m.indicator = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(text.size()));
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                                      std::max<SQLULEN>(text.size(), 1), 0,
                                      reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(number)), 0, &m.indicator);
                break;
            }
            case Value::Kind::Date: {
                const DateTime d = value.asDate();
                m.timestamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(d.year),   static_cast<SQLUSMALLINT>(d.month),
                                                   static_cast<SQLUSMALLINT>(d.day),    static_cast<SQLUSMALLINT>(d.hour),
                                                   static_cast<SQLUSMALLINT>(d.minute), static_cast<SQLUSMALLINT>(d.second),
                                                   0};
                m.indicator = 0;
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                                      &m.timestamp, sizeof m.timestamp, &m.indicator);
                break;
            }
        }
        if (!succeeded(rc)) throw DatabaseError(failureMessage("Cannot bind parameter :" + names_[markerParam_[i]]));
    }

    // Answers the driver's requests for data-at-execution parameters; returns the final status.
    SQLRETURN sendLongTexts() {
        SQLPOINTER token = nullptr;
        SQLRETURN rc;
        while ((rc = SQLParamData(stmt_, &token)) == SQL_NEED_DATA) {
            const size_t marker = static_cast<size_t>(reinterpret_cast<std::uintptr_t>(token)) - 1;
            const std::string& text = values_[markerParam_.at(marker)].rawText();
            size_t offset = 0;
            while (offset < text.size()) {
                size_t n = std::min(kPutDataChunk, text.size() - offset);
                // Keep each UTF-8 character in one piece, for drivers that convert character sets per piece.
                size_t whole = n;
                while (offset + whole < text.size() && whole > 0 &&
                       (static_cast<unsigned char>(text[offset + whole]) & 0xC0) == 0x80)
                    --whole;
                if (whole > 0) n = whole;
                SQLRETURN put = SQLPutData(stmt_, const_cast<char*>(text.data() + offset), static_cast<SQLLEN>(n));
                if (!succeeded(put)) {
                    std::string message = failureMessage("Cannot send parameter :" + names_[markerParam_[marker]]);
                    SQLCancel(stmt_);
                    throw DatabaseError(message);
                }
                offset += n;
            }
        }
        if (rc != SQL_NO_DATA && !succeeded(rc)) {
            std::string message = failureMessage("Statement failed");
            SQLCancel(stmt_);
            throw DatabaseError(message);
        }
        return rc;
    }

    void describeColumns(SQLSMALLINT count) {
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
            std::vector<SQLCHAR> name(256);
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLRETURN rc = SQLDescribeCol(stmt_, c, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                                          &type, &size, &digits, &nullable);
            if (succeeded(rc) && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
                name.resize(static_cast<size_t>(nameLength) + 1);
                rc = SQLDescribeCol(stmt_, c, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &type,
                                    &size, &digits, &nullable);
            }
            if (!succeeded(rc)) throw DatabaseError(failureMessage("Cannot describe column " + std::to_string(c)));
            columnNames_.emplace_back(reinterpret_cast<const char*>(name.data()),
                                      static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)));
            columnKinds_.push_back(kindOf(type));
        }
    }

    static Value::Kind kindOf(SQLSMALLINT sqlType) {
        switch (sqlType) {
            case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT:
            case SQL_BIGINT: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_BIT:
                return Value::Kind::Number;
            case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: case SQL_DATE: case SQL_TIMESTAMP:
                return Value::Kind::Date;
            case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR:
                return Value::Kind::LargeText;
            default:  // char, varchar, wide variants, times, intervals and anything else: read as text
                return Value::Kind::Text;
        }
    }

    Value readColumn(SQLUSMALLINT column) {
        SQLLEN indicator = 0;
        switch (columnKinds_[column - 1]) {
            case Value::Kind::Number: {
                double d = 0;
                SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_DOUBLE, &d, 0, &indicator);
                if (!succeeded(rc)) throw DatabaseError(failureMessage(readFailure(column)));
                return indicator == SQL_NULL_DATA ? Value::null() : Value::number(d);
            }
            case Value::Kind::Date: {
                SQL_TIMESTAMP_STRUCT ts{};
                SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator);
                if (!succeeded(rc)) throw DatabaseError(failureMessage(readFailure(column)));
                if (indicator == SQL_NULL_DATA) return Value::null();
                return Value::date(DateTime{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second});
            }
            case Value::Kind::LargeText: {
                auto text = readText(column);
                return text ? Value::largeText(std::move(*text)) : Value::null();
            }
            default: {
                auto text = readText(column);
                return text ? Value::text(std::move(*text)) : Value::null();
            }
        }
    }

    // Reads a character column whole, however long, with as many SQLGetData calls as it takes.
    // nullopt for SQL NULL; Value::text turns an empty text into null as well.
    std::optional<std::string> readText(SQLUSMALLINT column) {
        std::string out(kFirstReadSize, '\0');
        size_t have = 0;
        for (;;) {
            const size_t room = out.size() - have;
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_CHAR, out.data() + have, static_cast<SQLLEN>(room), &indicator);
            if (rc == SQL_NO_DATA) break;  // everything was already returned
            if (!succeeded(rc)) throw DatabaseError(failureMessage(readFailure(column)));
            if (indicator == SQL_NULL_DATA) return std::nullopt;
            if (rc == SQL_SUCCESS || (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) < room)) {
                have += indicator == SQL_NO_TOTAL ? std::strlen(out.data() + have) : static_cast<size_t>(indicator);
                break;
            }
            // Truncated: the driver filled the buffer but for the terminating null. When it says
            // how much is left, make room for all of it so the next call finishes the column.
            have += room - 1;
            const size_t left = indicator == SQL_NO_TOTAL ? out.size() : static_cast<size_t>(indicator) - (room - 1);
            out.resize(have + left + 1);
        }
        out.resize(have);
        return out;
    }

    std::string readFailure(SQLUSMALLINT column) const {
        return "Cannot read column " + columnNames_[column - 1];
    }

    void closeCursor() {
        if (cursorOpen_) SQLFreeStmt(stmt_, SQL_CLOSE);
        cursorOpen_ = false;
    }

    std::shared_ptr<Connection> connection_;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    std::string sql_;
    std::vector<std::string> names_;     // distinct parameter names
    std::vector<Value> values_;          // bound value of each name (an output's: what came back)
    std::vector<std::optional<Value::Kind>> outputKinds_;  // for an output parameter, the kind it is read as
    std::vector<size_t> markerParam_;    // for each "?", the index of its name
    std::vector<Marker> markers_;
    std::vector<std::string> columnNames_;
    std::vector<Value::Kind> columnKinds_;
    std::vector<Value> row_;
    bool cursorOpen_ = false;
    bool onRow_ = false;
    long long rowsAffected_ = 0;
};

class OdbcDatabase : public Database {
public:
    explicit OdbcDatabase(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    std::unique_ptr<Statement> prepare(const std::string& sql) override {
        return std::make_unique<OdbcStatement>(connection_, sql);
    }

    void begin() override {
        if (connection_->inTransaction) throw DatabaseError("A transaction is already open");
        connection_->setAutoCommit(false);
        connection_->inTransaction = true;
    }

    void commit() override { endTransaction(SQL_COMMIT); }
    void rollback() override {
        ++rollbacks_;
        endTransaction(SQL_ROLLBACK);
    }
    bool inTransaction() const override { return connection_->inTransaction; }
    std::string backendName() const override { return "odbc"; }

private:
    void endTransaction(SQLSMALLINT completion) {
        if (!connection_->inTransaction) return;
        countRoundTrip();
        // On failure the transaction stays open: turning auto-commit back on now would commit
        // whatever a failed rollback left behind.
        if (!succeeded(SQLEndTran(SQL_HANDLE_DBC, connection_->dbc, completion)))
            raiseDriverError(std::string(completion == SQL_COMMIT ? "Commit" : "Rollback") + " failed: " +
                             diagnostics(SQL_HANDLE_DBC, connection_->dbc));
        connection_->inTransaction = false;
        connection_->setAutoCommit(true);
    }

    std::shared_ptr<Connection> connection_;
};

}  // namespace

std::string maskPassword(const std::string& message, const std::string& password) {
    const std::string mask = "***";
    std::string text = message;
    replaceAll(text, password, mask);
    const std::string braced = attributeValue(password);
    if (braced.size() > 2 && braced.front() == '{') replaceAll(text, braced.substr(1, braced.size() - 2), mask);

    // Mask the value of every PWD= / PASSWORD= attribute, plain or in braces.
    const std::string upper = upperAscii(text);
    std::string out;
    size_t copied = 0, i = 0;
    while (i < text.size()) {
        size_t keyLength = upper.compare(i, 4, "PWD=") == 0         ? 4
                           : upper.compare(i, 9, "PASSWORD=") == 0 ? 9
                                                                    : 0;
        if (keyLength == 0) {
            ++i;
            continue;
        }
        const size_t start = i + keyLength;
        size_t end = start;
        if (end < text.size() && text[end] == '{') {
            for (++end; end < text.size(); ++end) {
                if (text[end] != '}') continue;
                if (end + 1 < text.size() && text[end + 1] == '}') {
                    ++end;  // "}}" is an escaped brace inside the value
                    continue;
                }
                ++end;
                break;
            }
        } else {
            while (end < text.size() && text[end] != ';' && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        }
        out.append(text, copied, start - copied);
        out += mask;
        copied = i = end;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

const std::vector<std::string>& oracleSessionSetup() {
    static const std::vector<std::string> statements = {
        "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS'",
        "ALTER SESSION SET NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF'",
        "ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,'",
        "ALTER SESSION SET NLS_DATE_LANGUAGE = 'AMERICAN'",
        "ALTER SESSION SET NLS_SORT = 'BINARY'",
        "ALTER SESSION SET NLS_COMP = 'BINARY'",
    };
    return statements;
}

std::unique_ptr<Database> openOdbcDatabase(const std::string& connectionStringOrDsn, const std::string& user,
                                           const std::string& password, const std::string& displayName,
                                           const std::vector<std::string>& sessionSetup) {
    const std::string prefix = "Cannot connect to database \"" + displayName + "\": ";
    auto failure = [&](const std::string& detail) { return DatabaseError(maskPassword(prefix + detail, password)); };

    auto connection = std::make_shared<Connection>();
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &connection->env))) {
        connection->env = SQL_NULL_HENV;
        throw failure("the ODBC driver manager could not be initialised");
    }
    if (!succeeded(SQLSetEnvAttr(connection->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        throw failure(diagnostics(SQL_HANDLE_ENV, connection->env));
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, connection->env, &connection->dbc))) {
        connection->dbc = SQL_NULL_HDBC;
        throw failure(diagnostics(SQL_HANDLE_ENV, connection->env));
    }
    // Give up on an unreachable server instead of waiting for the network stack; drivers that
    // do not support the setting ignore it.
    SQLSetConnectAttr(connection->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(std::uintptr_t{30}), 0);

    SQLRETURN rc;
    if (connectionStringOrDsn.find('=') != std::string::npos) {
        std::string text = connectionStringOrDsn;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        if (!text.empty() && text.back() != ';') text += ';';
        if (!user.empty()) text += "UID=" + attributeValue(user) + ";";
        if (!password.empty()) text += "PWD=" + attributeValue(password) + ";";
        rc = SQLDriverConnect(connection->dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                              nullptr, SQL_DRIVER_NOPROMPT);
        std::fill(text.begin(), text.end(), '\0');
    } else {
        std::string dsn = connectionStringOrDsn, uid = user, pwd = password;
        rc = SQLConnect(connection->dbc, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(uid.data()), SQL_NTS, reinterpret_cast<SQLCHAR*>(pwd.data()), SQL_NTS);
    }
    if (!succeeded(rc)) throw failure(diagnostics(SQL_HANDLE_DBC, connection->dbc));
    connection->connected = true;

    // A data source may be configured to start without auto-commit; this layer relies on it.
    try {
        connection->setAutoCommit(true);
    } catch (const DatabaseError& e) {
        throw failure(e.what());
    }
    auto db = std::make_unique<OdbcDatabase>(std::move(connection));
    for (const auto& sql : sessionSetup) {
        try {
            db->exec(sql);
        } catch (const DatabaseError& e) {
            throw failure("session setting \"" + sql + "\" refused: " + e.what());
        }
    }
    return db;
}

}  // namespace vel::db
