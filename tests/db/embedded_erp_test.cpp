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
    for (const auto& s : vel::db::erpSchemas()) EXPECT_TRUE(std::filesystem::exists(dir.file(s + ".db"))) << s;
    EXPECT_THROW(vel::db::createEmbeddedErp(dir.path(), false, false), DatabaseError);
    // --force replaces it: rows written before are gone.
    {
        auto db = vel::db::openSqliteDatabase(dir.path(), "ARVEN");
        db->exec("INSERT INTO ARVEN_FIS.PAIS (ID_PAIS, SIGLA) VALUES (1, 'BR')");
    }
    vel::db::createEmbeddedErp(dir.path(), false, true);
    auto db = vel::db::openSqliteDatabase(dir.path(), "ARVEN");
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM ARVEN_FIS.PAIS"), std::vector<std::string>{"0"});
}

TEST(EmbeddedErp, OpeningAFolderWithoutAnErpSaysSo) {
    vel::test::TempDir dir;
    try {
        vel::db::openDatabase({"sqlite:" + dir.path(), "u", "p"});
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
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
    auto other = erp.connect();  // a second session shares the sequences
    for (const auto& s : sequences) {
        SCOPED_TRACE(s);
        const std::string sql = "SELECT " + s + ".NEXTVAL FROM DUAL";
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
        auto st = db.prepare("SELECT ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', :R) P FROM DUAL");
        st->bind("R", Value::text(resource));
        st->execute();
        EXPECT_TRUE(st->next());
        return st->column("P");
    };
    Value produto = pointer("PRODUTO");
    ASSERT_EQ(produto.kind(), Value::Kind::Date);
    EXPECT_EQ(produto.asDate(), (DateTime{2026, 11, 1, 0, 0, 0}));
    EXPECT_TRUE(pointer("PARCEIROS").isNull());
    EXPECT_TRUE(pointer("NAO_EXISTE").isNull());
    // Moving the pointer is seen by the function at once.
    db.exec("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = :P WHERE NOME_RECURSO = 'PARCEIROS' AND ID_INTEGRACAO_API = "
            "(SELECT ID_INTEGRACAO_API FROM ARVEN_MAT.INTEGRACAO_API WHERE NOME = 'MORVAN VELTRANO')",
            {{"P", Value::date({2026, 12, 13, 9, 30, 15})}});
    EXPECT_EQ(pointer("PARCEIROS").asDate(), (DateTime{2026, 12, 13, 9, 30, 15}));
}

TEST(EmbeddedErp, ValuesKeepTheirKindsAndEmptyTextIsNull) {
    vel::test::ErpFixture erp;
    auto& db = erp.db();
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
    EXPECT_EQ(st->column("CHAVE").asNumber(), 12345678901.5);
    EXPECT_EQ(st->column("IDENTIFICADOR").kind(), Value::Kind::Text);
    EXPECT_EQ(st->column("TIMESTAMP_LOG").kind(), Value::Kind::Date);
    EXPECT_EQ(st->column("TIMESTAMP_LOG").asDate(), (DateTime{2026, 12, 13, 8, 1, 2}));
    Value envio = st->column("JSON_ENVIO");
    EXPECT_EQ(envio.kind(), Value::Kind::LargeText);
    EXPECT_EQ(envio.rawText().size(), longXml.size());
    EXPECT_TRUE(envio.rawText() == longXml);
    EXPECT_TRUE(st->column("JSON_RETORNO").isNull());
    EXPECT_TRUE(st->column("INFORMACOES").isNull());
    const int chave = st->columnIndex("chave");  // by position, as the result's column order says
    ASSERT_GE(chave, 0);
    EXPECT_EQ(st->columnNames()[static_cast<size_t>(chave)], "CHAVE");
    EXPECT_EQ(st->column(chave).asNumber(), 12345678901.5);
    EXPECT_FALSE(st->next());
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
    EXPECT_EQ(rows(*other, count), std::vector<std::string>{"0"});
    db.begin();
    db.exec(insert, {{"ID", Value::number(2)}, {"S", Value::text("US")}});
    EXPECT_TRUE(db.inTransaction());
    db.commit();
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(rows(*other, count), std::vector<std::string>{"1"});
    db.exec(insert, {{"ID", Value::number(3)}, {"S", Value::text("AR")}});  // auto-commit again
    EXPECT_EQ(rows(*other, count), std::vector<std::string>{"2"});
    EXPECT_THROW(db.commit(), DatabaseError);
}

TEST(EmbeddedErp, SetRoleIsAcceptedAndIgnored) {
    vel::test::ErpFixture erp;
    EXPECT_NO_THROW(erp.db().exec("SET ROLE ARVEN_USER IDENTIFIED BY segredo"));
}

// ---- the command line --------------------------------------------------------------------

struct CommandResult {
    int status;
    std::string out;
};

CommandResult runServer(const std::string& args) {
    std::string cmd = std::string(VELTRANO_SERVER_BIN) + " " + args + " 2>&1";
    CommandResult r{0, {}};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(ServerCommandLine, InitErpThenQueryPrintsTabSeparatedRows) {
    vel::test::TempDir dir;
    const std::string erp = dir.file("erp");
    ASSERT_EQ(runServer("--init-erp " + erp + " --demo").status, 0);
    EXPECT_NE(runServer("--init-erp " + erp).status, 0);  // already there
    // The registry's passwords are in these files: nobody but their owner may read them.
    auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions(); };
    EXPECT_EQ(mode(erp), std::filesystem::perms::owner_all);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(erp)) {
        ++files;
        EXPECT_EQ(mode(e.path()), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << e.path();
    }
    EXPECT_GE(files, 7u);
    std::ofstream(dir.file("config.ini")) << "[Server]\nDatabase=sqlite:" << erp << "\nUser=arven\n";
    const std::string cfg = " --config " + dir.file("config.ini");

    CommandResult q = runServer("--query \"SELECT E.CODIGO_EMPRESA, E.REFERENCIA_KOVA, NULL VAZIO FROM ARVEN_FIS.EMPRESA E WHERE E.CODIGO_EMPRESA IN (1, 2) ORDER BY 1\"" + cfg);
    EXPECT_EQ(q.status, 0) << q.out;
    EXPECT_EQ(q.out, "CODIGO_EMPRESA\tREFERENCIA_KOVA\tVAZIO\n1\tARVEN-MATRIZ\t\n2\tARVEN-FILIAL-PR\t\n");

    CommandResult none = runServer("--query \"SELECT * FROM ARVEN_FIS.EMPRESA WHERE 1 = 0\"" + cfg);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");

    CommandResult bad = runServer("--query \"SELECT NADA FROM ARVEN_FIS.EMPRESA\"" + cfg);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.out.find("NADA"), std::string::npos) << bad.out;
}

}  // namespace
