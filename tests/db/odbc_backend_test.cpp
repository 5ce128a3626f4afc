// The ODBC backend against a real driver: the SQLite ODBC driver (Debian package
// libsqliteodbc, registered as "SQLite3"), on a database file in a fresh folder per test.
//
// How this driver reports column types (SQLite itself is loosely typed):
//  - NUMERIC / INTEGER / REAL columns and numeric expressions come back as numbers, but a
//    column declared NUMBER is reported as VARCHAR, so its values read as text. The tests
//    declare numeric columns NUMERIC.
//  - TIMESTAMP and DATE columns are reported as timestamps; the time of day survives in both.
//  - TEXT is reported as LONGVARCHAR (large text), while CLOB is reported as VARCHAR.
//  - A column computed by an expression gets its type from the first value the prepared
//    statement produced: if that was null, later numbers in it read as text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/odbc_backend.h"

namespace vel::db {
namespace {

namespace fs = std::filesystem;

std::string connectionString(const fs::path& file) { return "DRIVER=SQLite3;Database=" + file.string(); }

class OdbcBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "odbc_backend_test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = dir_ / "erp.db";
        db_ = openOdbcDatabase(connectionString(file_), "", "", "ERP test");
    }

    void TearDown() override {
        db_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::unique_ptr<Database> openSecondConnection() { return openOdbcDatabase(connectionString(file_), "", "", "ERP test"); }

    // Single value of a one-row query.
    static Value scalar(Database& db, const std::string& sql) {
        auto st = db.prepare(sql);
        st->execute();
        if (!st->next()) throw DatabaseError("no row from " + sql);
        return st->column(0);
    }

    fs::path dir_;
    fs::path file_;
    std::unique_ptr<Database> db_;
};

TEST_F(OdbcBackendTest, EveryValueKindRoundTrips) {
    struct Case {
        const char* columnType;
        Value stored;
        Value::Kind readKind;
    };
    const DateTime leapDayEvening{2024, 2, 29, 23, 59, 58};
    const std::vector<Case> cases = {
        {"NUMERIC", Value::number(42), Value::Kind::Number},
        {"NUMERIC", Value::number(-1234.5678), Value::Kind::Number},
        {"NUMERIC", Value::number(0.1), Value::Kind::Number},
        {"NUMERIC", Value::number(123456789012.25), Value::Kind::Number},
        {"VARCHAR(60)", Value::text("ação fiscal nº 7 – café"), Value::Kind::Text},
        {"TIMESTAMP", Value::date(leapDayEvening), Value::Kind::Date},
        {"DATE", Value::date(DateTime{1999, 12, 31, 0, 0, 0}), Value::Kind::Date},
        {"TEXT", Value::largeText("linha 1\nlinha 2: ação"), Value::Kind::LargeText},
        {"NUMERIC", Value::null(), Value::Kind::Null},
        {"VARCHAR(60)", Value::null(), Value::Kind::Null},
        {"TIMESTAMP", Value::null(), Value::Kind::Null},
        {"TEXT", Value::null(), Value::Kind::Null},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.columnType) + " case " + std::to_string(i));
        const std::string table = "T" + std::to_string(i);
        db_->exec("CREATE TABLE " + table + " (C " + c.columnType + ")");
        EXPECT_EQ(db_->exec("INSERT INTO " + table + " (C) VALUES (:V)", {{"V", c.stored}}), 1);

        Value read = scalar(*db_, "SELECT C FROM " + table);
        EXPECT_EQ(read.kind(), c.readKind);
        EXPECT_EQ(read, c.stored) << "read back as " << read.asText();
    }
}

TEST_F(OdbcBackendTest, EmptyTextReadsAsNull) {
    // Oracle has no empty text; a '' that reaches the database some other way must read as null.
    db_->exec("CREATE TABLE T (V VARCHAR(10), L TEXT)");
    db_->exec("INSERT INTO T VALUES ('', '')");
    auto st = db_->prepare("SELECT V, L FROM T");
    st->execute();
    ASSERT_TRUE(st->next());
    EXPECT_TRUE(st->column(0).isNull());
    EXPECT_TRUE(st->column(1).isNull());
}

TEST_F(OdbcBackendTest, ParameterUsedTwiceIsBoundOnce) {
    auto st = db_->prepare("SELECT CASE WHEN :CHAVE = 0 THEN NULL ELSE :CHAVE * 10 END AS R, :outro AS O");
    EXPECT_EQ(st->paramNames(), (std::vector<std::string>{"CHAVE", "OUTRO"}));

    // The driver types an expression column by the first value it produced, so after the
    // null of the first case R reads as text ("50.0"); its value is what matters here.
    struct Case {
        const char* bindName;
        double key;
        std::optional<double> expected;
    };
    for (const Case& c : {Case{"CHAVE", 0, std::nullopt}, Case{":chave", 5, 50.0}, Case{"Chave", -2.5, -25.0}}) {
        SCOPED_TRACE(c.bindName);
        st->bind(c.bindName, Value::number(c.key));
        st->bind("OUTRO", Value::text("x"));
        st->execute();
        ASSERT_TRUE(st->next());
        EXPECT_EQ(st->column("R").numberOr(), c.expected) << st->column("R").asText();
        EXPECT_EQ(st->column("O"), Value::text("x"));
        EXPECT_FALSE(st->next());
    }

    st->clearBindings();
    st->execute();
    ASSERT_TRUE(st->next());
    EXPECT_TRUE(st->column("O").isNull());

    EXPECT_THROW(st->bind("NAO_EXISTE", Value::number(1)), DatabaseError);
}

TEST_F(OdbcBackendTest, RowsReadByNameAndPosition) {
    db_->exec("CREATE TABLE ITEM (CODIGO NUMERIC, DESCRICAO VARCHAR(40), VALOR NUMERIC, DT_CADASTRO TIMESTAMP)");
    const DateTime day{2023, 7, 1, 8, 30, 0};
    for (int code : {3, 1, 2})
        db_->exec("INSERT INTO ITEM VALUES (:C, :D, :V, :T)",
                  {{"C", Value::number(code)}, {"D", Value::text("item " + std::to_string(code))},
                   {"V", Value::number(code * 1.5)}, {"T", Value::date(day)}});

    auto st = db_->prepare("SELECT DESCRICAO, CODIGO, VALOR * 2 AS DOBRO, DT_CADASTRO FROM ITEM ORDER BY CODIGO");
    st->execute();
    EXPECT_EQ(st->columnCount(), 4);
    EXPECT_EQ(st->columnNames(), (std::vector<std::string>{"DESCRICAO", "CODIGO", "DOBRO", "DT_CADASTRO"}));

    for (int code = 1; code <= 3; ++code) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(st->next());
        EXPECT_EQ(st->column(0), Value::text("item " + std::to_string(code)));
        EXPECT_EQ(st->column(1), Value::number(code));
        EXPECT_EQ(st->column("codigo"), st->column(1));
        EXPECT_EQ(st->column("Dobro"), Value::number(code * 3.0));
        EXPECT_EQ(st->column("DT_CADASTRO"), Value::date(day));
    }
    EXPECT_FALSE(st->next());
    EXPECT_FALSE(st->next());
    EXPECT_THROW(st->column(0), DatabaseError);

    // Executing again while a cursor is open starts over.
    st->execute();
    ASSERT_TRUE(st->next());
    st->execute();
    ASSERT_TRUE(st->next());
    EXPECT_EQ(st->column("CODIGO"), Value::number(1));
    EXPECT_THROW(st->column(4), DatabaseError);
    EXPECT_THROW(st->column("NAO_EXISTE"), DatabaseError);
}

TEST_F(OdbcBackendTest, RowsAffectedCountsChangedRows) {
    db_->exec("CREATE TABLE T (K NUMERIC, S VARCHAR(5))");
    for (int k = 1; k <= 3; ++k) db_->exec("INSERT INTO T VALUES (:K, 'A')", {{"K", Value::number(k)}});

    struct Case {
        const char* sql;
        long long expected;
    };
    for (const Case& c : {Case{"UPDATE T SET S = 'B' WHERE K >= 2", 2}, Case{"UPDATE T SET S = 'C' WHERE K > 99", 0},
                          Case{"DELETE FROM T WHERE S = 'A'", 1}, Case{"DELETE FROM T", 2}}) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(db_->exec(c.sql), c.expected);
    }
}

TEST_F(OdbcBackendTest, NineMillionCharacterTextIsStoredAndReadWhole) {
    // 9,999,000 characters, some of them two bytes in UTF-8, so that the text is sent and read
    // in several pieces whose boundaries fall next to (and would split) multi-byte characters.
    const std::vector<std::string> pattern = {"D", "e", "c", "l", "a", "r", "a", "ç", "ã", "o", " ", "n", "º", " "};
    const size_t characters = 9'999'000;
    std::string text;
    for (size_t i = 0; i < characters; ++i) text += pattern[i % pattern.size()];
    ASSERT_GT(text.size(), characters);

    db_->exec("CREATE TABLE DOC (ID NUMERIC, CONTEUDO TEXT)");
    db_->exec("INSERT INTO DOC VALUES (1, :C)", {{"C", Value::largeText(text)}});

    EXPECT_EQ(scalar(*db_, "SELECT LENGTH(CONTEUDO) FROM DOC"), Value::number(static_cast<double>(characters)));
    Value read = scalar(*db_, "SELECT CONTEUDO FROM DOC WHERE ID = 1");
    EXPECT_EQ(read.kind(), Value::Kind::LargeText);
    ASSERT_EQ(read.rawText().size(), text.size());
    EXPECT_TRUE(read.rawText() == text);  // not EXPECT_EQ: a failure would print megabytes
}

TEST_F(OdbcBackendTest, CommitKeepsAndRollbackDiscards) {
    db_->exec("CREATE TABLE T (K NUMERIC)");
    auto other = openSecondConnection();
    auto count = [&](Database& db) { return scalar(db, "SELECT COUNT(*) FROM T").asNumber(); };

    EXPECT_FALSE(db_->inTransaction());
    db_->begin();
    EXPECT_TRUE(db_->inTransaction());
    EXPECT_THROW(db_->begin(), DatabaseError);
    db_->exec("INSERT INTO T VALUES (1)");
    EXPECT_EQ(count(*other), 0) << "an open transaction must not be visible to other sessions";
    db_->commit();
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(count(*other), 1);

    db_->begin();
    db_->exec("INSERT INTO T VALUES (2)");
    EXPECT_EQ(count(*db_), 2);
    db_->rollback();
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(count(*db_), 1);

    // Auto-commit is back on after the transaction: another session sees the row at once.
    db_->exec("INSERT INTO T VALUES (3)");
    EXPECT_EQ(count(*other), 2);
    EXPECT_NO_THROW(db_->rollback());  // nothing to roll back outside a transaction

    // Closing the connection with a transaction open drops its work.
    other->begin();
    other->exec("INSERT INTO T VALUES (4)");
    other.reset();
    EXPECT_EQ(scalar(*db_, "SELECT COUNT(*) FROM T WHERE K = 4"), Value::number(0));
}

TEST_F(OdbcBackendTest, StatementOutlivesItsDatabase) {
    db_->exec("CREATE TABLE T (K NUMERIC)");
    db_->exec("INSERT INTO T VALUES (7)");
    auto st = db_->prepare("SELECT K FROM T");
    db_.reset();
    st->execute();
    ASSERT_TRUE(st->next());
    EXPECT_EQ(st->column(0), Value::number(7));
}

TEST_F(OdbcBackendTest, DriverErrorsCarryTheDiagnostic) {
    db_->exec("CREATE TABLE T (K NUMERIC PRIMARY KEY)");
    db_->exec("INSERT INTO T VALUES (1)");

    auto messageOf = [](auto&& action) -> std::string {
        try {
            action();
        } catch (const DatabaseError& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_NE(messageOf([&] { db_->prepare("SELECT * FROM TABELA_INEXISTENTE"); }).find("no such table: TABELA_INEXISTENTE"),
              std::string::npos);
    EXPECT_NE(messageOf([&] { db_->exec("INSERT INTO T VALUES (1)"); }).find("UNIQUE constraint failed"),
              std::string::npos);

    // The statement is still usable after a failed execution.
    auto st = db_->prepare("INSERT INTO T VALUES (:K)");
    st->bind("K", Value::number(1));
    EXPECT_THROW(st->execute(), DatabaseError);
    st->bind("K", Value::number(2));
    st->execute();
    EXPECT_EQ(st->rowsAffected(), 1);
}

// Output parameters over ODBC. Oracle's driver writes what a PL/SQL block assigns into the
// buffer bound for output. SQLite has neither PL/SQL nor output parameters, and its ODBC
// driver takes a marker bound for output as one more input (its bind ignores the direction;
// checked with a probe: it never writes the buffer). What this driver can show is everything
// around the value: the marker is bound for output, goes in as null, the input markers beside
// it still reach their own columns, and an output the statement did not assign reads as null
// on every run, never as a value from before.
TEST_F(OdbcBackendTest, AnOutputParameterBindsBesideTheInputsAndReadsNullWhenNothingIsAssigned) {
    db_->exec("CREATE TABLE SAIDA (A NUMERIC, B NUMERIC, C VARCHAR(20))");
    auto st = db_->prepare("INSERT INTO SAIDA (A, B, C) VALUES (:A, :LINHAS, :C)");
    st->bindOutput(":linhas");
    for (int run : {1, 2}) {
        st->bind("A", Value::number(run));
        st->bind("C", Value::text("c" + std::to_string(run)));
        st->execute();
        EXPECT_EQ(st->rowsAffected(), 1);
        EXPECT_EQ(st->output("LINHAS"), Value::null()) << run;
    }
    auto read = db_->prepare("SELECT A, B, C FROM SAIDA ORDER BY A");
    read->execute();
    std::vector<std::string> stored;
    while (read->next())
        stored.push_back(read->column(0).asText() + "|" + (read->column(1).isNull() ? "<null>" : read->column(1).asText()) +
                         "|" + read->column(2).asText());
    EXPECT_EQ(stored, (std::vector<std::string>{"1|<null>|c1", "2|<null>|c2"}));

    // A text output goes in as null too.
    auto update = db_->prepare("UPDATE SAIDA SET C = :C WHERE A = :A AND :TEXTO IS NULL");
    update->bindOutput("TEXTO", Value::Kind::Text);
    update->bind("C", Value::text("novo"));
    update->bind("A", Value::number(1));
    update->execute();
    EXPECT_EQ(update->rowsAffected(), 1);
    EXPECT_EQ(update->output("TEXTO"), Value::null());
    EXPECT_EQ(scalar(*db_, "SELECT C FROM SAIDA WHERE A = 1"), Value::text("novo"));

    // Refused: a name written twice (two values would come back), a name the statement does
    // not have, a kind other than number or text, and the output of an input parameter.
    auto twice = db_->prepare("SELECT :X + :X");
    EXPECT_THROW(twice->bindOutput("X"), DatabaseError);
    EXPECT_THROW(st->bindOutput("NAO_EXISTE"), DatabaseError);
    EXPECT_THROW(st->bindOutput("A", Value::Kind::Date), DatabaseError);
    EXPECT_THROW(st->output("A"), DatabaseError);
}

TEST_F(OdbcBackendTest, LoginIsAppendedToTheConnectionString) {
    // Passwords with ';', '}' and '=' must not spill into other attributes: if they did, or
    // if the separator before UID were missing, the driver would open some other file.
    db_->exec("CREATE TABLE MARCA (K NUMERIC)");
    for (const char* password : {"simples", "a;b}c=d", " espaço "}) {
        SCOPED_TRACE(password);
        for (const std::string& cs : {connectionString(file_), connectionString(file_) + ";", connectionString(file_) + " "}) {
            auto db = openOdbcDatabase(cs, "erp", password, "ERP test");
            EXPECT_NO_THROW(scalar(*db, "SELECT COUNT(*) FROM MARCA"));
        }
    }
}

TEST_F(OdbcBackendTest, SessionSetupRunsOnTheNewConnectionInOrder) {
    auto db = openOdbcDatabase(connectionString(file_), "", "", "ERP test",
                               {"CREATE TEMP TABLE SESSAO (K NUMERIC)", "INSERT INTO SESSAO VALUES (7)"});
    EXPECT_EQ(scalar(*db, "SELECT K FROM SESSAO").asNumber(), 7);
    // The Oracle session settings are issued on connect; SQLite refuses the first of them, and
    // the connection fails naming it.
    try {
        openOdbcDatabase(connectionString(file_), "", "S3nha", "ERP test", vel::db::oracleSessionSetup());
        ADD_FAILURE() << "connected";
    } catch (const DatabaseError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Cannot connect to database \"ERP test\": session setting \"ALTER SESSION SET NLS_DATE_FORMAT = "
                             "'YYYY-MM-DD HH24:MI:SS'\" refused: ",
                             0),
                  0u)
            << what;
        EXPECT_EQ(what.find("S3nha"), std::string::npos);
    }
}

TEST(OdbcConnect, FailureNamesTheDatabaseAndHidesThePassword) {
    const std::string password = "S3nha;Secreta}";
    struct Case {
        std::string target;
        std::string driverSays;  // part of the driver's own message
    };
    const std::vector<Case> cases = {
        {"DRIVER=DriverQueNaoExiste;DBQ=erp.example:1521/PROD", "DriverQueNaoExiste"},
        {"DSN_QUE_NAO_EXISTE", "Data source name not found"},
        {"DRIVER=SQLite3;Database=/pasta/que/nao/existe/erp.db", "connect failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        try {
            openOdbcDatabase(c.target, "erp", password, "ERP Produção");
            ADD_FAILURE() << "connected";
        } catch (const DatabaseError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot connect to database \"ERP Produção\": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.driverSays), std::string::npos) << message;
            EXPECT_EQ(message.find("S3nha"), std::string::npos) << message;
        }
    }
}

TEST(OdbcConnect, MaskPasswordRemovesEveryFormOfIt) {
    struct Case {
        std::string message, password, expected;
    };
    const std::vector<Case> cases = {
        {"login failed for erp/segredo", "segredo", "login failed for erp/***"},
        {"bad string DRIVER=X;UID=erp;PWD={a;b}}c};DBQ=y", "a;b}c", "bad string DRIVER=X;UID=erp;PWD=***;DBQ=y"},
        {"echo: Driver=X;pwd=outra;Server=s", "", "echo: Driver=X;pwd=***;Server=s"},
        {"echo: Password={x y};Server=s and PWD=z", "", "echo: Password=***;Server=s and PWD=***"},
        {"nothing to hide", "", "nothing to hide"},
    };
    for (const Case& c : cases) EXPECT_EQ(maskPassword(c.message, c.password), c.expected) << c.message;
}

}  // namespace
}  // namespace vel::db
