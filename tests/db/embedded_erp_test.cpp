// The embedded ERP: creation from the schema, every schema reachable, sequences, the pointer
// function, value kinds, large texts, transactions and the command-line tools.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "db/sqlite_backend.h"
#include "test_support.h"

using vel::db::DatabaseError;
using vel::db::DateTime;
using vel::db::Value;
using vel::test::rows;

namespace {

TEST(EmbeddedErp, CreatesSevenSchemaFilesAndRefusesToOverwrite) {
    vel::test::TempDir dir;
    vel::db::createEmbeddedErp(dir.path(), false, false);
    // createEmbeddedErp runs on an empty folder here, so it must leave one .db file for each name
    // that erpSchemas() returns. The second call, with the last flag false, must throw
    // DatabaseError rather than touch the existing files.
    for (const auto& s : vel::db::erpSchemas()) EXPECT_TRUE(std::filesystem::exists(dir.file(s + ".db"))) << s;
    EXPECT_THROW(vel::db::createEmbeddedErp(dir.path(), false, false), DatabaseError);
    // --force replaces it: rows written before are gone.
    {
        // The block ends this connection's lifetime before the forced rebuild replaces its files.
        // The insert runs outside begin(), so it commits at once and is on disk.
        auto db = vel::db::openSqliteDatabase(dir.path(), "ARVEN");
        db->exec("INSERT INTO ARVEN_FIS.PAIS (ID_PAIS, SIGLA) VALUES (1, 'BR')");
    }
    vel::db::createEmbeddedErp(dir.path(), false, true);
    auto db = vel::db::openSqliteDatabase(dir.path(), "ARVEN");
    // A count of 0 rather than 1 shows that the forced call rebuilt the schema files instead of
    // keeping the old ones.
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM ARVEN_FIS.PAIS"), std::vector<std::string>{"0"});
}

TEST(EmbeddedErp, OpeningAFolderWithoutAnErpSaysSo) {
    vel::test::TempDir dir;
    try {
        // The folder exists but holds no ERP files, so opening it through the "sqlite:" path must
        // fail.
        vel::db::openDatabase({"sqlite:" + dir.path(), "u", "p"});
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        // The message must name the folder and point to --init-erp, so the user learns where the
        // ERP was looked for and how to create one.
        EXPECT_NE(std::string(e.what()).find(dir.path()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("--init-erp"), std::string::npos) << e.what();
    }
}

TEST(EmbeddedErp, EveryTableOfEverySchemaAnswers) {
    vel::test::ErpFixture erp;
    // One table per schema, by its own name, through the Oracle path.
    const std::vector<std::string> tables = {"ARVEN_VEN.INTEGRACAO_KOVA", "ARVEN_FIS.EMPRESA",    "ARVEN_MAT.INTEGRACAO_LOG",
                                             "ARVEN_FIN.TITULO_PAGAR",    "ARVEN_NFE.NOTA_FISCAL", "ARVEN_PCP.IDIOMA",
                                             "ARVEN_GER.EMPENHO"};
    // Each name lies in a different schema, seven in all. A fresh fixture holds no rows in them,
    // so every count reads "0".
    for (const auto& t : tables) EXPECT_EQ(rows(erp.db(), "SELECT COUNT(*) FROM " + t), std::vector<std::string>{"0"}) << t;
}

TEST(EmbeddedErp, EverySequenceDrawsIncreasingValues) {
    vel::test::ErpFixture erp;
    const std::vector<std::string> sequences = {
        "ARVEN_MAT.SQ_INTEGRACAO_LOG",        "ARVEN_MAT.SQ_INTEGRACAO_LOG_ITEM",      "ARVEN_MAT.SQ_NOTA_ENTRADA",
        "ARVEN_MAT.SQ_NOTA_ENTRADA_INVOICE",  "ARVEN_MAT.SQ_NOTA_ENTRADA_CUSTO",       "ARVEN_FIN.SQ_TITULO_PAGAR",
        "ARVEN_FIN.SQ_CUSTO_TITULO_PAGAR",    "ARVEN_FIN.SQ_ADIANTAMENTO_FORNECEDOR",  "ARVEN_FIN.SQ_CONTRATO_CAMBIO",
        "ARVEN_FIN.SQ_MOVIMENTO_CONTRATO_CAMBIO", "ARVEN_FIN.SQ_ORDEM_PAGAMENTO",      "ARVEN_FIN.SQ_ORDEM_PAGAMENTO_ITEM",
        "ARVEN_FIN.SQ_ORDEM_PAGAMENTO_CONTRATO", "ARVEN_VEN.SQ_INVOICE",               "ARVEN_VEN.SQ_CONTAINER",
        "ARVEN_VEN.SQ_CONTAINER_PRODUTO",     "ARVEN_VEN.SQ_INVOICE_DESPESA_PREVISAO"};
    // Values a and c come from the fixture's session and b from this second one. Strictly rising a
    // < b < c holds only if both sessions draw from one shared counter.
    auto other = erp.connect();  // a second session shares the sequences
    for (const auto& s : sequences) {
        SCOPED_TRACE(s);
        const std::string sql = "SELECT " + s + ".NEXTVAL FROM DUAL";
        // Rows come back as text, so each value is parsed with stod before it is compared.
        double a = std::stod(rows(erp.db(), sql).at(0));
        double b = std::stod(rows(*other, sql).at(0));
        double c = std::stod(rows(erp.db(), sql).at(0));
        EXPECT_GE(a, 1);
        EXPECT_LT(a, b);
        EXPECT_LT(b, c);
    }
}

TEST(EmbeddedErp, PointerFunctionReturnsSetAndUnsetPointers) {
    vel::test::ErpFixture erp(true);
    auto& db = erp.db();
    auto pointer = [&](const char* resource) {
        // The function is queried from DUAL, so each call yields exactly one row, whose value is
        // read from the column aliased P.
        auto st = db.prepare("SELECT ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', :R) P FROM DUAL");
        st->bind("R", Value::text(resource));
        st->execute();
        EXPECT_TRUE(st->next());
        return st->column("P");
    };
    Value produto = pointer("PRODUTO");
    ASSERT_EQ(produto.kind(), Value::Kind::Date);
    EXPECT_EQ(produto.asDate(), (DateTime{2026, 11, 1, 0, 0, 0}));
    // PARCEIROS exists with no pointer set, and NAO_EXISTE is not registered. Both must come back
    // as null rather than raise an error.
    EXPECT_TRUE(pointer("PARCEIROS").isNull());
    EXPECT_TRUE(pointer("NAO_EXISTE").isNull());
    // Moving the pointer is seen by the function at once.
    db.exec("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = :P WHERE NOME_RECURSO = 'PARCEIROS' AND ID_INTEGRACAO_API = "
            "(SELECT ID_INTEGRACAO_API FROM ARVEN_MAT.INTEGRACAO_API WHERE NOME = 'MORVAN VELTRANO')",
            {{"P", Value::date({2026, 12, 13, 9, 30, 15})}});
    // The UPDATE above runs in auto-commit, and the next call already returns the new date, so the
    // function has no cached value.
    EXPECT_EQ(pointer("PARCEIROS").asDate(), (DateTime{2026, 12, 13, 9, 30, 15}));
}

TEST(EmbeddedErp, ValuesKeepTheirKindsAndEmptyTextIsNull) {
    vel::test::ErpFixture erp;
    auto& db = erp.db();
    // A text of 9,999,000 bytes, bound below as largeText into a CLOB column.
    const std::string longXml(9'999'000, 'x');
    db.exec(
        "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, CHAVE, IDENTIFICADOR, TIMESTAMP_LOG, JSON_ENVIO, JSON_RETORNO, INFORMACOES)"
        " VALUES (:ID, :CHAVE, :IDENT, :TS, :ENVIO, :RETORNO, :INFO)",
        {{"ID", Value::number(1)},
         {"CHAVE", Value::number(12345678901.5)},
         {"IDENT", Value::text("WSDL - Produtos (Empresa: 1)")},
         {"TS", Value::date({2026, 12, 13, 8, 1, 2})},
         {"ENVIO", Value::largeText(longXml)},
         {"RETORNO", Value::text("")},
         {"INFO", Value::null()}});
    auto st = db.prepare("SELECT * FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_LOG = :ID");
    st->bind(":id", Value::number(1));  // names are case-insensitive, with or without ':'
    st->execute();
    ASSERT_TRUE(st->next());
    // The key 12345678901.5 exceeds 32-bit range and has a fraction, so it comes back whole only
    // if numbers are not cut to integers.
    EXPECT_EQ(st->column("CHAVE").asNumber(), 12345678901.5);
    EXPECT_EQ(st->column("IDENTIFICADOR").kind(), Value::Kind::Text);
    EXPECT_EQ(st->column("TIMESTAMP_LOG").kind(), Value::Kind::Date);
    EXPECT_EQ(st->column("TIMESTAMP_LOG").asDate(), (DateTime{2026, 12, 13, 8, 1, 2}));
    Value envio = st->column("JSON_ENVIO");
    EXPECT_EQ(envio.kind(), Value::Kind::LargeText);
    EXPECT_EQ(envio.rawText().size(), longXml.size());
    // The comparison uses == inside EXPECT_TRUE so that a failure does not print both
    // multi-megabyte strings.
    EXPECT_TRUE(envio.rawText() == longXml);
    // The column was bound as text(""), yet it reads back null, which is the Oracle rule the test
    // name states.
    EXPECT_TRUE(st->column("JSON_RETORNO").isNull());
    EXPECT_TRUE(st->column("INFORMACOES").isNull());
    // The lookup is given "chave" in lowercase and still finds the column stored as CHAVE.
    const int chave = st->columnIndex("chave");  // by position, as the result's column order says
    ASSERT_GE(chave, 0);
    EXPECT_EQ(st->columnNames()[static_cast<size_t>(chave)], "CHAVE");
    EXPECT_EQ(st->column(chave).asNumber(), 12345678901.5);
    // The ID key matches a single row, so the cursor is exhausted after it.
    EXPECT_FALSE(st->next());
    // Binding a name that the statement does not contain throws instead of being ignored.
    EXPECT_THROW(st->bind("NAO_EXISTE", Value::number(1)), DatabaseError);
}

TEST(EmbeddedErp, TransactionsCommitAndRollBack) {
    vel::test::ErpFixture erp;
    auto& db = erp.db();
    auto other = erp.connect();
    const char* insert = "INSERT INTO ARVEN_FIS.PAIS (ID_PAIS, SIGLA) VALUES (:ID, :S)";
    const char* count = "SELECT COUNT(*) FROM ARVEN_FIS.PAIS";
    db.begin();
    db.exec(insert, {{"ID", Value::number(1)}, {"S", Value::text("BR")}});
    db.rollback();
    // The count is taken from a second session, so it shows what was committed: the rolled-back
    // row never reached the file.
    EXPECT_EQ(rows(*other, count), std::vector<std::string>{"0"});
    db.begin();
    db.exec(insert, {{"ID", Value::number(2)}, {"S", Value::text("US")}});
    EXPECT_TRUE(db.inTransaction());
    db.commit();
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(rows(*other, count), std::vector<std::string>{"1"});
    // Once commit() has closed the transaction, each exec commits by itself, and the other session
    // sees the third row at once.
    db.exec(insert, {{"ID", Value::number(3)}, {"S", Value::text("AR")}});  // auto-commit again
    EXPECT_EQ(rows(*other, count), std::vector<std::string>{"2"});
    // commit() with no open transaction is an error, not a no-op.
    EXPECT_THROW(db.commit(), DatabaseError);
}

// ---- large texts of the log rows ------------------------------------------------------------
// Texts of a megabyte and more that an INSERT stores into CLOB columns are written into the
// new row in place; shorter ones are bound. Either way they must read back byte for byte,
// count their characters, and leave nothing behind when the statement is refused.

// A text of about `bytes` bytes that differs along its length (a piece written at the wrong
// offset shows) and holds two-byte characters.
std::string patternedXml(size_t bytes) {
    // Each piece carries its own number n, so no two pieces are alike. "ação" holds two two-byte
    // characters. For n=0 a piece is 51 bytes but 49 characters. The loop stops at the first size
    // at or above `bytes`, so patternedXml(1) returns all 51 bytes.
    std::string s;
    for (size_t n = 0; s.size() < bytes; ++n) s += "<ns1:piDescItemOrdem>ação " + std::to_string(n) + "</ns1:piDescItemOrdem>";
    return s;
}

size_t utf8Chars(const std::string& s) {
    size_t n = 0;
    // A UTF-8 continuation byte has the form 10xxxxxx. Counting every other byte counts
    // characters: "ação" is 6 bytes but gives 4.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// DECODE stores null for a key of 0 and the key itself otherwise, and it reads the same bind name
// twice. SUBSTR caps the message at 2000 characters.
constexpr const char* kLogInsert =
    "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, RESOLVE_INTEGRACAO, TIMESTAMP_LOG, "
    "IDENTIFICADOR, CHAVE, SITUACAO, MENSAGEM_RETORNO, JSON_ENVIO, JSON_RETORNO, INFORMACOES) VALUES (:ID, 7, 0, :TS, "
    "'WSDL - Ordem de Venda', DECODE(:CHAVE, 0, NULL, :CHAVE), 'Executado', SUBSTR(:MSG, 1, 2000), :ENVIO, :RETORNO, :INFO)";

long long logInsert(vel::db::Database& db, double id, const std::string& envio, const std::string& retorno,
                    const std::string& info) {
    // The call returns exec's count of affected rows, which callers expect to be 1. Both texts are
    // always bound as largeText, even when they are empty.
    return db.exec(kLogInsert, {{"ID", Value::number(id)},
                                {"TS", Value::date({2026, 12, 14, 6, 0, 0})},
                                {"CHAVE", Value::number(100001)},
                                {"MSG", Value::text("Processado")},
                                {"ENVIO", Value::largeText(envio)},
                                {"RETORNO", Value::largeText(retorno)},
                                {"INFO", Value::text(info)}});
}

TEST(EmbeddedErp, LogTextsOfAnySizeReadBackAsWritten) {
    vel::test::ErpFixture erp;
    auto& db = erp.db();
    const struct {
        size_t envio, retorno;  // bytes; 0 is null
        const char* info;
    } cases[] = {
        {3u << 20, 300, "Nº Ordem Venda: 100001"},  // a large request beside a short answer
        {400, (2u << 20) + 7, "Nº Ordem Venda: 100002"},  // a large answer
        {(1u << 20) + 1, (1u << 20) + 3, ""},  // both large, nothing after them
        {3u << 20, 0, ""},
        {(1u << 20) - 1, 10, "just below a megabyte"},
    };
    double id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.envio) + "/" + std::to_string(c.retorno));
        const std::string envio = c.envio ? patternedXml(c.envio) : "";
        const std::string retorno = c.retorno ? patternedXml(c.retorno) : "";
        // In a transaction, as the flows write them, and in auto-commit.
        for (const bool inTransaction : {true, false}) {
            // Each case inserts twice, so the ids run 1 to 10 and no key repeats.
            ++id;
            if (inTransaction) db.begin();
            EXPECT_EQ(logInsert(db, id, envio, retorno, c.info), 1);
            if (inTransaction) db.commit();
            auto st = db.prepare(
                "SELECT JSON_ENVIO, JSON_RETORNO, INFORMACOES, CHAVE, MENSAGEM_RETORNO, LENGTH(JSON_ENVIO), "
                "LENGTH(JSON_RETORNO), SUBSTR(JSON_ENVIO, 1, 25), "
                "CASE WHEN JSON_ENVIO LIKE '%ação 1000<%' THEN 'S' ELSE 'N' END "
                "FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_LOG = :ID");
            st->bind("ID", Value::number(id));
            st->execute();
            ASSERT_TRUE(st->next());
            EXPECT_TRUE(st->column(0).rawText() == envio);
            EXPECT_TRUE(st->column(1).rawText() == retorno);
            // An empty answer was stored as null, the same rule seen for text("").
            EXPECT_EQ(st->column(1).isNull(), retorno.empty());
            EXPECT_EQ(st->column(2).asText(), c.info);
            EXPECT_EQ(st->column(3).asNumber(), 100001);
            EXPECT_EQ(st->column(4).asText(), "Processado");
            // LENGTH counts characters and returns null for a null text. That null is mapped to 0
            // so it can be compared with utf8Chars of an empty string.
            EXPECT_EQ(st->column(5).isNull() ? 0 : st->column(5).asNumber(), static_cast<double>(utf8Chars(envio)));
            EXPECT_EQ(st->column(6).isNull() ? 0 : st->column(6).asNumber(), static_cast<double>(utf8Chars(retorno)));
            // The first 25 characters are the 21-character tag plus "ação", which is 27 bytes. If
            // SUBSTR counted bytes it would end elsewhere.
            EXPECT_EQ(st->column(7).asText(), envio.empty() ? "" : "<ns1:piDescItemOrdem>ação");
            // Pieces 0 to 999 take 510 + 4,680 + 47,700 = 52,890 bytes, so piece 1000 begins near
            // 53 KB. Every text above 100,000 bytes contains it, and the 400-byte one does not.
            // The "<" keeps "ação 10000" from matching.
            EXPECT_EQ(st->column(8).asText(), envio.size() > 100000 ? "S" : "N");
            st->close();
        }
    }
    // The shipment's item rows keep their texts the same way.
    const std::string arquivo = patternedXml(2u << 20);
    // The item row points at log row 1, written by the first case above, and stores a 2 MiB text
    // in ARQUIVO_ENVIO.
    db.exec("INSERT INTO ARVEN_MAT.INTEGRACAO_LOG_ITEM (ID_INTEGRACAO_LOG_ITEM, ID_INTEGRACAO_LOG, ARQUIVO_ENVIO, "
            "ARQUIVO_RETORNO, SITUACAO, MENSAGEM_RETORNO, CHAVE, RESOLVE_INTEGRACAO) VALUES (:I, 1, :ENVIO, :RETORNO, "
            "'Executado', SUBSTR(:MSG, 1, 2000), 5, 0)",
            {{"I", Value::number(1)},
             {"ENVIO", Value::largeText(arquivo)},
             {"RETORNO", Value::largeText("<ok/>")},
             {"MSG", Value::text("Success")}});
    // The table holds only this one row, so no WHERE is needed.
    auto st = db.prepare("SELECT ARQUIVO_ENVIO, ARQUIVO_RETORNO, SITUACAO FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM");
    st->execute();
    ASSERT_TRUE(st->next());
    EXPECT_TRUE(st->column(0).rawText() == arquivo);
    EXPECT_EQ(st->column(1).asText(), "<ok/>");
    EXPECT_EQ(st->column(2).asText(), "Executado");
}

TEST(EmbeddedErp, RefusedLogRowWithALargeTextLeavesNothing) {
    vel::test::ErpFixture erp;
    auto& db = erp.db();
    auto other = erp.connect();
    const std::string big = patternedXml(2u << 20);
    const char* count = "SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG";
    db.begin();
    // The first insert succeeds and stays uncommitted. The refused attempts below run inside the
    // same transaction.
    logInsert(db, 1, big, "<r/>", "");
    // A repeated key, and a VARCHAR2 column over its length beside the large text: refused
    // with Oracle's error, no row of theirs stays, the transaction goes on.
    try {
        logInsert(db, 1, big, "<r/>", "");
        ADD_FAILURE() << "repeated key accepted";
    } catch (const DatabaseError& e) {
        // ORA-00001 is Oracle's unique-constraint error: id 1 already exists.
        EXPECT_NE(std::string(e.what()).find("ORA-00001"), std::string::npos) << e.what();
    }
    try {
        logInsert(db, 2, big, "<r/>", std::string(4001, 'i'));
        ADD_FAILURE() << "INFORMACOES of 4001 bytes accepted";
    } catch (const DatabaseError& e) {
        // ORA-12899 is Oracle's value-too-large error, raised here even though a multi-megabyte
        // text sits in the same row.
        EXPECT_NE(std::string(e.what()).find("ORA-12899"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(db.inTransaction());
    // Only the first insert remains, and the transaction is still open after two refusals.
    EXPECT_EQ(rows(db, count), std::vector<std::string>{"1"});
    db.commit();
    EXPECT_EQ(rows(*other, count), std::vector<std::string>{"1"});
    // In auto-commit too.
    EXPECT_THROW(logInsert(db, 1, big, "", ""), DatabaseError);
    EXPECT_EQ(rows(*other, count), std::vector<std::string>{"1"});
    auto st = other->prepare("SELECT JSON_ENVIO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_LOG = 1");
    st->execute();
    ASSERT_TRUE(st->next());
    // The surviving row's large text still reads back whole after the refused attempts.
    EXPECT_TRUE(st->column(0).rawText() == big);
}

// A large text in a CLOB column that a filled column follows is bound as usual.
TEST(EmbeddedErp, LargeTextBeforeAnotherValueIsStoredToo) {
    vel::test::ErpFixture erp;
    auto& db = erp.db();
    db.exec("CREATE TABLE ARVEN_MAT.NOTAS (ID NUMBER NOT NULL, TEXTO CLOB, NOTA VARCHAR2(10), PRIMARY KEY (ID))");
    const std::string big = patternedXml(2u << 20);
    for (const char* nota : {"depois", ""}) {
        // Each pass reuses ID 1, so the primary key requires the table to be emptied first.
        db.exec("DELETE FROM ARVEN_MAT.NOTAS");
        db.exec("INSERT INTO ARVEN_MAT.NOTAS (ID, TEXTO, NOTA) VALUES (1, :T, :N)",
                {{"T", Value::largeText(big)}, {"N", Value::text(nota)}});
        auto st = db.prepare("SELECT TEXTO, NOTA, LENGTH(TEXTO) FROM ARVEN_MAT.NOTAS");
        st->execute();
        ASSERT_TRUE(st->next());
        EXPECT_TRUE(st->column(0).rawText() == big) << nota;
        // An empty NOTA becomes null, and asText of that null must give "".
        EXPECT_EQ(st->column(1).asText(), nota);
        EXPECT_EQ(st->column(2).asNumber(), static_cast<double>(utf8Chars(big)));
    }
}

TEST(EmbeddedErp, SetRoleIsAcceptedAndIgnored) {
    vel::test::ErpFixture erp;
    // The statement carries a role password, and running it must not throw.
    EXPECT_NO_THROW(erp.db().exec("SET ROLE ARVEN_USER IDENTIFIED BY segredo"));
}

// ---- the command line --------------------------------------------------------------------

struct CommandResult {
    // Holds the exit code, or -1 when the process did not end normally.
    int status;
    // Standard output and standard error are merged into this one string.
    std::string out;
};

CommandResult runServer(const std::string& args) {
    // "2>&1" sends error messages into the captured output, where the tests look for them.
    std::string cmd = std::string(VELTRANO_SERVER_BIN) + " " + args + " 2>&1";
    CommandResult r{0, {}};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    // The exit code is returned only for a normal exit. A process ended by a signal gives -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(ServerCommandLine, InitErpThenQueryPrintsTabSeparatedRows) {
    vel::test::TempDir dir;
    const std::string erp = dir.file("erp");
    // --demo fills the new ERP, so the query below finds companies 1 and 2.
    ASSERT_EQ(runServer("--init-erp " + erp + " --demo").status, 0);
    // Without --force, a second --init-erp on the same folder must fail.
    EXPECT_NE(runServer("--init-erp " + erp).status, 0);  // already there
    // The registry's passwords are in these files: nobody but their owner may read them.
    auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions(); };
    // The folder must be exactly owner read/write/execute, and each file only owner read/write.
    EXPECT_EQ(mode(erp), std::filesystem::perms::owner_all);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(erp)) {
        ++files;
        EXPECT_EQ(mode(e.path()), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << e.path();
    }
    // At least one file per schema, the seven the first test checks.
    EXPECT_GE(files, 7u);
    // The config gives the database and the user; no password line is written.
    std::ofstream(dir.file("config.ini")) << "[Server]\nDatabase=sqlite:" << erp << "\nUser=arven\n";
    const std::string cfg = " --config " + dir.file("config.ini");

    CommandResult q = runServer("--query \"SELECT E.CODIGO_EMPRESA, E.REFERENCIA_KOVA, NULL VAZIO FROM ARVEN_FIS.EMPRESA E WHERE E.CODIGO_EMPRESA IN (1, 2) ORDER BY 1\"" + cfg);
    EXPECT_EQ(q.status, 0) << q.out;
    // Output is a header line, then one row per line with tab-separated fields. The null VAZIO
    // prints as an empty last field, leaving a trailing tab.
    EXPECT_EQ(q.out, "CODIGO_EMPRESA\tREFERENCIA_KOVA\tVAZIO\n1\tARVEN-MATRIZ\t\n2\tARVEN-FILIAL-PR\t\n");

    // No row matches: the header line alone, so a script still sees which columns it asked for.
    CommandResult none = runServer("--query \"SELECT * FROM ARVEN_FIS.EMPRESA WHERE 1 = 0\"" + cfg);
    EXPECT_EQ(none.status, 0);
    // SELECT * lists EMPRESA's columns in table order.
    EXPECT_EQ(none.out, "CODIGO_EMPRESA\tCGC\tREFERENCIA_KOVA\tID_ORGANIZACAO_KOVA\tCODIGO_AREA_NEG_KOVA\n");

    CommandResult bad = runServer("--query \"SELECT NADA FROM ARVEN_FIS.EMPRESA\"" + cfg);
    EXPECT_NE(bad.status, 0);
    // An unknown column makes the command fail, and its output names the column.
    EXPECT_NE(bad.out.find("NADA"), std::string::npos) << bad.out;
}

}  // namespace
