// The Oracle dialect of the embedded ERP: each construct that the ERP's SQL uses, run on a
// small fixture, with the rows Oracle gives.
#include <algorithm>
#include <gtest/gtest.h>

#include "db/oracle_dialect.h"
#include "db/sqlite_backend.h"
#include "test_support.h"

using vel::db::DatabaseError;
using vel::db::DateTime;
using vel::db::Value;
using vel::test::rows;

namespace {

// Countries, partners (one without a country) and partner functions: enough for outer joins.
const char* kFixture = R"(
INSERT INTO ARVEN_FIS.PAIS (ID_PAIS, SIGLA) VALUES (1, 'BR');
INSERT INTO ARVEN_FIS.PAIS (ID_PAIS, SIGLA) VALUES (2, 'US');
INSERT INTO ARVEN_VEN.ENTIDADE (ID_ENTIDADE, CODIGO_ENTIDADE, NOME, ID_PAIS, DATA_ALTERACAO)
  VALUES (10, 100, 'Açougue São João', 1, TO_DATE('2026-03-05 14:07:09', 'YYYY-MM-DD HH24:MI:SS'));
INSERT INTO ARVEN_VEN.ENTIDADE (ID_ENTIDADE, CODIGO_ENTIDADE, NOME, ID_PAIS, DATA_ALTERACAO)
  VALUES (11, 101, 'Beef Co', 2, TO_DATE('2026-11-30 23:59:59', 'YYYY-MM-DD HH24:MI:SS'));
INSERT INTO ARVEN_VEN.ENTIDADE (ID_ENTIDADE, CODIGO_ENTIDADE, NOME, ID_PAIS, DATA_ALTERACAO)
  VALUES (12, 102, 'Sem País', NULL, NULL);
INSERT INTO ARVEN_VEN.RELACIONAMENTO_ENTIDADE (ID_ENTIDADE, FUNCAO_PARCEIRO_KOVA, ID_TIPO_ENTIDADE) VALUES (10, 'CLI', 1);
INSERT INTO ARVEN_VEN.RELACIONAMENTO_ENTIDADE (ID_ENTIDADE, FUNCAO_PARCEIRO_KOVA, ID_TIPO_ENTIDADE) VALUES (11, 'FOR', 2);
INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, PESO_EXPEDIDO, PESO_BRUTO_EXPEDIDO) VALUES (1, 7, 1000.5, 1100.25);
INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, PESO_EXPEDIDO, PESO_BRUTO_EXPEDIDO) VALUES (2, 7, 0, 10);
INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO (ID_CONTAINER_PRODUTO, ID_CONTAINER, PESO_EXPEDIDO, PESO_BRUTO_EXPEDIDO) VALUES (3, 7, 0.1, 0.2);
)";

// One dialect check: a label for SCOPED_TRACE, the SQL, the named parameters rows() binds before
// it runs the SQL, and the rows expected back. An empty expected list means the query must return
// no rows.
struct Case {
    const char* what;
    const char* sql;
    std::vector<std::pair<std::string, Value>> params;
    std::vector<std::string> expected;  // rows, fields joined by "|", NULL as <null>
};

// A suite whose tests share one ErpFixture loaded with kFixture. The fixture is built once per
// suite, so whatever one test writes to erp_ stays for the tests after it. The write-back, block
// and error tests below build a local ErpFixture and leave erp_ alone.
class OracleDialect : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. erp_ is a static raw pointer owned by the
    // suite: it is created here and deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        erp_ = new vel::test::ErpFixture(false);
        // Adds three entities (12 has no country and no change date), two partner relationships
        // (for 10 and 11 only) and three container products of one container. The cases below get
        // their expected rows from exactly these values.
        vel::db::runScript(erp_->db(), kFixture);
    }
    static void TearDownTestSuite() {
        delete erp_;
        // Clearing the pointer after delete leaves no dangling pointer for anything that runs
        // after the suite.
        erp_ = nullptr;
    }
    // Runs a Case on the shared database with its parameters bound. Each row comes back as one
    // string of fields joined by "|", with NULL as <null>.
    std::vector<std::string> run(const Case& c) { return rows(erp_->db(), c.sql, c.params); }
    static vel::test::ErpFixture* erp_;
};
// The out-of-class definition that the non-inline static member needs. It stays null until
// SetUpTestSuite runs.
vel::test::ErpFixture* OracleDialect::erp_ = nullptr;

TEST_F(OracleDialect, ConstructsGiveOraclesResults) {
    // Computed once, before any case runs. It is the expected value of TRUNC(SYSDATE), so it must
    // have the same "YYYY-MM-DD 00:00:00" form that TRUNC of a date gives below. Its pieces
    // rebuild the YYYYMMDD text: for "2026-03-05 00:00:00", substr(0,4), substr(5,2) and
    // substr(8,2) give "2026" + "03" + "05" = "20260305".
    const std::string today = DateTime::now().dateOnly().iso();
    // Worked numbers from the fixture: NVL(E.ID_PAIS, 0) gives 1, 2 and 0 for entities 10, 11 and
    // 12. The weights 1000.5 + 0 + 0.1 must sum to exactly 1000.6, with no binary-float tail.
    // ROUND(1100.25 / 1000.5, 10) gives 1.0997001499. TRUNC(1000.5 + 0.12345, 4) cuts 1000.62345
    // to 1000.6234. ROWNUM = 2 matches nothing, because no first row ever passes to make a second.
    const std::vector<Case> cases = {
        {"DUAL and a literal", "SELECT 'X' A FROM DUAL", {}, {"X"}},
        {"NVL with null and with the empty text",
         "SELECT NVL(NULL, 'a'), NVL('', 'b'), NVL('c', 'd'), NVL(E.ID_PAIS, 0) FROM ARVEN_VEN.ENTIDADE E ORDER BY E.ID_ENTIDADE",
         {}, {"a|b|c|1", "a|b|c|2", "a|b|c|0"}},
        {"DECODE: pairs, default, no default, NULL matches NULL",
         "SELECT DECODE(2, 1, 'um', 2, 'dois', 'outro'), DECODE(3, 1, 'um', 'outro'), DECODE(3, 1, 'um'),"
         " DECODE(NULL, NULL, 'nulo', 'x'), DECODE('S', 'S', 'sim', 'N', 'não') FROM DUAL",
         {}, {"dois|outro|<null>|nulo|sim"}},
        {"DECODE of a parameter used twice (0 stores null)",
         "SELECT DECODE(:CHAVE, 0, NULL, :CHAVE) A FROM DUAL", {{"CHAVE", Value::number(0)}}, {"<null>"}},
        {"DECODE of a parameter used twice (other values pass)",
         "SELECT DECODE(:CHAVE, 0, NULL, :CHAVE) A FROM DUAL", {{"CHAVE", Value::number(42)}}, {"42"}},
        {"DECODE compares numbers as numbers", "SELECT DECODE(P.PESO_EXPEDIDO, 0, '0', 'peso') FROM ARVEN_VEN.CONTAINER_PRODUTO P ORDER BY 1",
         {}, {"0", "peso", "peso"}},
        {"SUBSTR: position 0, negative position, of a number",
         "SELECT SUBSTR('abcdef', 0, 2), SUBSTR('abcdef', -3), SUBSTR('abcdef', 3, 2), SUBSTR('abc', 5), SUBSTR(12.5, 1, 47),"
         " SUBSTR(0.5, 1, 10), SUBSTR(E.CODIGO_ENTIDADE, 1, 100) FROM ARVEN_VEN.ENTIDADE E WHERE E.ID_ENTIDADE = 10",
         {}, {"ab|def|cd|<null>|12.5|.5|100"}},
        {"SUBSTR counts characters, not bytes", "SELECT SUBSTR('ação', 2, 2) FROM DUAL", {}, {"çã"}},
        {"SUBSTR, LENGTH and UPPER over characters of two, three and four bytes",
         "SELECT SUBSTR('aé€😀b', 2, 3), SUBSTR('aé€😀b', -2), SUBSTR('aé€😀b', 5), SUBSTR('aé€😀b', 6), LENGTH('aé€😀b'),"
         " UPPER('ação€') FROM DUAL",
         {}, {"é€😀|😀b|b|<null>|5|AÇÃO€"}},
        {"REPLACE: removal, no match, null operand",
         "SELECT REPLACE('1.234.5', '.', ''), REPLACE('abc', 'b'), REPLACE('abc', 'x', 'y'), REPLACE(NULL, 'a', 'b'),"
         " REPLACE(1.5, '.', ',') FROM DUAL",
         {}, {"12345|ac|abc|<null>|1,5"}},
        {"UPPER of accented Portuguese text", "SELECT UPPER('ação'), UPPER(E.NOME), LOWER('ÇÃO') FROM ARVEN_VEN.ENTIDADE E WHERE E.ID_ENTIDADE = 10",
         {}, {"AÇÃO|AÇOUGUE SÃO JOÃO|ção"}},
        {"|| with NULL operands", "SELECT 'a' || NULL || 'b', NULL || NULL, 'n' || 5 || '-' || 2.50 FROM DUAL", {},
         {"ab|<null>|n5-2.5"}},
        {"|| binds like + and -: after * and /", "SELECT 'x' || 6 / 4, 1 + 2 || 'y' FROM DUAL", {}, {"x1.5|3y"}},
        {"division is exact", "SELECT 7 / 2, 1 / 4 * 2 FROM DUAL", {}, {"3.5|.5"}},
        {"TO_CHAR of dates",
         "SELECT TO_CHAR(E.DATA_ALTERACAO, 'YYYYMMDD'), TO_CHAR(E.DATA_ALTERACAO, 'DD-MM-YYYY'), TO_CHAR(E.DATA_ALTERACAO, 'DD/MM/YYYY'),"
         " TO_CHAR(E.DATA_ALTERACAO, 'HH24:MI:ss'), TO_CHAR(E.DATA_ALTERACAO, 'DD-Mon-YYYY') FROM ARVEN_VEN.ENTIDADE E WHERE E.ID_ENTIDADE = 10",
         {}, {"20260305|05-03-2026|05/03/2026|14:07:09|05-Mar-2026"}},
        {"TO_CHAR of a date and time joined, as the packaging seal time",
         "SELECT DECODE(E.DATA_ALTERACAO, NULL, NULL, TO_CHAR(E.DATA_ALTERACAO, 'DD/MM/YYYY')||' '||TO_CHAR(E.DATA_ALTERACAO, 'HH24:MI:ss')) H"
         " FROM ARVEN_VEN.ENTIDADE E ORDER BY E.ID_ENTIDADE",
         {}, {"05/03/2026 14:07:09", "30/11/2026 23:59:59", "<null>"}},
        {"TO_CHAR of numbers", "SELECT TO_CHAR(1234.5), TO_CHAR(0.25), TO_CHAR(-3), TO_CHAR(1234.5, 'FM999G990D00') FROM DUAL", {},
         {"1234.5|.25|-3|1,234.50"}},
        {"TO_DATE with named months, as the date conversion query",
         "SELECT TO_DATE(TO_CHAR(TO_DATE(:DATA, 'DD-MON-YYYY', 'NLS_DATE_LANGUAGE = American'))) as FLEX FROM DUAL",
         {{"DATA", Value::text("05-mar-2026")}}, {"2026-03-05 00:00:00"}},
        {"TO_DATE of a null text", "SELECT TO_DATE(:DATA, 'DD-MON-YYYY', 'NLS_DATE_LANGUAGE = American') FROM DUAL",
         {{"DATA", Value::text("")}}, {"<null>"}},
        {"TO_DATE with full month name and day-first formats",
         "SELECT TO_DATE('17-December-2026', 'DD-MON-YYYY'), TO_DATE('31/12/2026 08:05', 'DD/MM/YYYY HH24:MI') FROM DUAL", {},
         {"2026-12-17 00:00:00|2026-12-31 08:05:00"}},
        {"TRUNC of dates and numbers",
         "SELECT TRUNC(E.DATA_ALTERACAO), TRUNC(1.23999, 3), TRUNC(-7.9), TRUNC(1000.5 + 0.12345, 4) FROM ARVEN_VEN.ENTIDADE E WHERE E.ID_ENTIDADE = 10",
         {}, {"2026-03-05 00:00:00|1.239|-7|1000.6234"}},
        {"SYSDATE and TRUNC(SYSDATE)", "SELECT TRUNC(SYSDATE) FROM DUAL", {}, {today}},
        {"NVL of a date with TRUNC(SYSDATE), as a product's start date",
         "SELECT TO_CHAR(NVL(E.DATA_ALTERACAO, TRUNC(SYSDATE)), 'YYYYMMDD') FROM ARVEN_VEN.ENTIDADE E WHERE E.ID_ENTIDADE = 12",
         {}, {today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2)}},
        {"ROUND half away from zero", "SELECT ROUND(2.675, 2), ROUND(-2.5), ROUND(1100.25 / 1000.5, 10) FROM DUAL", {},
         {"2.68|-3|1.0997001499"}},
        {"SUM() OVER () and COUNT() OVER () on every row, decimal sums",
         "SELECT SUM(CP.PESO_EXPEDIDO) OVER() TOTAL, COUNT(CP.ID_CONTAINER_PRODUTO) OVER() QTDE_ITEM, CP.ID_CONTAINER_PRODUTO"
         " FROM ARVEN_VEN.CONTAINER_PRODUTO CP ORDER BY CP.ID_CONTAINER_PRODUTO",
         {}, {"1000.6|3|1", "1000.6|3|2", "1000.6|3|3"}},
        {"ROWNUM in a select list numbers rows in the inner query's order",
         "SELECT Z.*, ROWNUM FROM (SELECT E.NOME FROM ARVEN_VEN.ENTIDADE E ORDER BY E.NOME DESC) Z", {},
         {"Sem País|1", "Beef Co|2", "Açougue São João|3"}},
        {"ROWNUM = 1 in a subquery of the select list",
         "SELECT E.ID_ENTIDADE, (SELECT R.FUNCAO_PARCEIRO_KOVA FROM ARVEN_VEN.RELACIONAMENTO_ENTIDADE R WHERE R.ID_ENTIDADE = E.ID_ENTIDADE AND ROWNUM = 1) F"
         " FROM ARVEN_VEN.ENTIDADE E ORDER BY 1",
         {}, {"10|CLI", "11|FOR", "12|<null>"}},
        {"ROWNUM = 1 over an ordered inner query",
         "SELECT * FROM (SELECT E.ID_ENTIDADE FROM ARVEN_VEN.ENTIDADE E ORDER BY E.ID_ENTIDADE DESC) WHERE ROWNUM = 1", {}, {"12"}},
        {"ROWNUM = 1 over a UNION ALL, as the head-office lookup",
         "SELECT ID FROM (SELECT ID_PAIS ID FROM ARVEN_FIS.PAIS WHERE ID_PAIS = :P UNION ALL SELECT ID_ENTIDADE ID FROM ARVEN_VEN.ENTIDADE WHERE ID_ENTIDADE = :P) WHERE ROWNUM = 1",
         {{"P", Value::number(10)}}, {"10"}},
        {"ROWNUM <= n and ROWNUM = 2", "SELECT COUNT(*) FROM (SELECT 1 FROM ARVEN_VEN.ENTIDADE WHERE ROWNUM <= 2)", {}, {"2"}},
        {"ROWNUM = 2 never holds", "SELECT E.ID_ENTIDADE FROM ARVEN_VEN.ENTIDADE E WHERE ROWNUM = 2", {}, {}},
        {"(+) outer join with a constant on the optional side",
         "SELECT E.ID_ENTIDADE, P.SIGLA, R.FUNCAO_PARCEIRO_KOVA FROM ARVEN_VEN.ENTIDADE E, ARVEN_FIS.PAIS P, ARVEN_VEN.RELACIONAMENTO_ENTIDADE R"
         " WHERE E.ID_PAIS = P.ID_PAIS (+) AND R.ID_ENTIDADE (+) = E.ID_ENTIDADE AND R.FUNCAO_PARCEIRO_KOVA (+) = 'CLI' ORDER BY E.ID_ENTIDADE",
         {}, {"10|BR|CLI", "11|US|<null>", "12|<null>|<null>"}},
        {"(+) chain: A = B (+) AND B.x = C.x (+), mixed with a plain condition",
         "SELECT E.ID_ENTIDADE, R.FUNCAO_PARCEIRO_KOVA, P.SIGLA FROM ARVEN_FIS.PAIS P, ARVEN_VEN.RELACIONAMENTO_ENTIDADE R, ARVEN_VEN.ENTIDADE E"
         " WHERE E.ID_ENTIDADE = R.ID_ENTIDADE (+) AND R.ID_TIPO_ENTIDADE = P.ID_PAIS (+) AND E.ID_ENTIDADE <> 11 ORDER BY E.ID_ENTIDADE",
         {}, {"10|CLI|BR", "12|<null>|<null>"}},
        {"a plain condition on the optional table still filters",
         "SELECT E.ID_ENTIDADE FROM ARVEN_VEN.ENTIDADE E, ARVEN_VEN.RELACIONAMENTO_ENTIDADE R"
         " WHERE E.ID_ENTIDADE = R.ID_ENTIDADE (+) AND R.FUNCAO_PARCEIRO_KOVA = 'CLI'",
         {}, {"10"}},
        {"'' is NULL", "SELECT COUNT(*) FROM ARVEN_VEN.ENTIDADE WHERE NOME = ''", {}, {"0"}},
        {"ORDER BY puts NULLs last ascending and first descending",
         "SELECT E.ID_PAIS FROM ARVEN_VEN.ENTIDADE E ORDER BY E.ID_PAIS", {}, {"1", "2", "<null>"}},
        {"ORDER BY DESC puts NULLs first", "SELECT E.ID_PAIS FROM ARVEN_VEN.ENTIDADE E ORDER BY E.ID_PAIS DESC", {},
         {"<null>", "2", "1"}},
        {"LIKE tells case apart", "SELECT COUNT(*) FROM ARVEN_VEN.ENTIDADE WHERE NOME LIKE 'beef%'", {}, {"0"}},
        {"LIKE: _ is one character (accented too), % backtracks, ESCAPE, NULL",
         "SELECT CASE WHEN 'ação' LIKE 'a_ão' THEN 1 ELSE 0 END, CASE WHEN 'abcabd' LIKE '%ab_' THEN 1 ELSE 0 END, "
         "CASE WHEN 'abc' LIKE '%b' THEN 1 ELSE 0 END, CASE WHEN '10%' LIKE '10\\%' ESCAPE '\\' THEN 1 ELSE 0 END, "
         "CASE WHEN '100' LIKE '10\\%' ESCAPE '\\' THEN 1 ELSE 0 END, CASE WHEN 'a_c' NOT LIKE 'a!_c' ESCAPE '!' THEN 1 ELSE 0 END, "
         "CASE WHEN NULL LIKE '%' THEN 1 ELSE 0 END, CASE WHEN 'x' LIKE '' THEN 1 ELSE 0 END FROM DUAL",
         {}, {"1|1|0|1|0|0|0|0"}},
        {"ROW_NUMBER() OVER (PARTITION BY ...)",
         "SELECT E.ID_ENTIDADE, ROW_NUMBER() OVER (PARTITION BY E.ID_PAIS ORDER BY E.ID_ENTIDADE) AS SEQ_ITEM FROM ARVEN_VEN.ENTIDADE E ORDER BY 1",
         {}, {"10|1", "11|1", "12|1"}},
        {"registry query with || and a lower-case nvl",
         "SELECT API.URL||IR.STORED_PROCEDURE STORED_PROCEDURE, nvl(IR.COD_SISTEMA,2) COD_SISTEMA FROM ARVEN_MAT.INTEGRACAO_RECURSO IR,"
         " ARVEN_MAT.INTEGRACAO_API API WHERE API.ID_INTEGRACAO_API = IR.ID_INTEGRACAO_API AND UPPER(IR.NOME_RECURSO)= UPPER(:NOME_RECURSO)",
         {{"NOME_RECURSO", Value::text("produto")}}, {}},
        {"USER is the login", "SELECT USER FROM DUAL", {}, {"ARVEN"}},
    };
    // Each case runs on its own. Any std::exception, not only DatabaseError, becomes one failure
    // carrying the SQL and the message. continue then moves to the next case, so one broken
    // construct does not hide the results of the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> got;
        try {
            got = run(c);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.sql << "\n  raised: " << e.what();
            continue;
        }
        // Compares whole row lists, order included, so the cases with ORDER BY also check where
        // NULLs sort.
        EXPECT_EQ(got, c.expected) << c.sql;
    }
}

// Column names as the statement reports them before it executes.
TEST_F(OracleDialect, ColumnNamesFollowOraclesRules) {
    auto st = erp_->db().prepare(
        "SELECT E.NOME, E.ID_PAIS pais, NVL(E.ID_PAIS, 0), ROWNUM, SUM(E.ID_PAIS) OVER() TOTAL, 'x' AS \"Quoted\" "
        "FROM ARVEN_VEN.ENTIDADE E");
    // A plain column keeps its name (NOME), and an unquoted alias is upper-cased (pais becomes
    // PAIS). An unaliased expression is named by its text with spaces removed: "NVL(E.ID_PAIS, 0)"
    // becomes "NVL(E.ID_PAIS,0)". Only a quoted alias keeps its case.
    std::vector<std::string> expected = {"NOME", "PAIS", "NVL(E.ID_PAIS,0)", "ROWNUM", "TOTAL", "Quoted"};
    EXPECT_EQ(st->columnNames(), expected);
}

// Runs on the shared database, so the sequences may already have been drawn from. Every check here
// is therefore relative to the values it draws, never absolute.
TEST_F(OracleDialect, SequenceAndStoredFunctionInStatements) {
    auto& db = erp_->db();
    auto a = rows(db, "SELECT ARVEN_VEN.SQ_INVOICE.NEXTVAL FROM DUAL");
    auto b = rows(db, "SELECT ARVEN_VEN.SQ_INVOICE.NEXTVAL FROM DUAL");
    ASSERT_EQ(a.size(), 1u);
    // Two NEXTVAL calls in separate statements differ by exactly one, so the sequence steps by 1.
    EXPECT_EQ(std::stoi(b[0]), std::stoi(a[0]) + 1);
    // NEXTVAL draws once per inserted row.
    db.exec("INSERT INTO ARVEN_VEN.CONTAINER (ID_CONTAINER, ID_INVOICE) SELECT ARVEN_VEN.SQ_CONTAINER.NEXTVAL, E.ID_ENTIDADE FROM ARVEN_VEN.ENTIDADE E");
    EXPECT_EQ(rows(db, "SELECT COUNT(DISTINCT ID_CONTAINER) FROM ARVEN_VEN.CONTAINER"), std::vector<std::string>{"3"});
    // A sequence that does not exist raises DatabaseError instead of returning a value.
    EXPECT_THROW(rows(db, "SELECT ARVEN_VEN.SQ_NAO_EXISTE.NEXTVAL FROM DUAL"), DatabaseError);
    // A block of keys in one statement, as Oracle draws it with CONNECT BY LEVEL.
    auto block = rows(db, "SELECT ARVEN_VEN.SQ_INVOICE.NEXTVAL FROM DUAL CONNECT BY LEVEL <= 4");
    // Only this form of CONNECT BY runs, NEXTVAL from DUAL with LEVEL <= n for a positive n.
    // UnsupportedConstructsAreNamed refuses CONNECT BY with LEVEL < 3, and with LEVEL <= 0.
    ASSERT_EQ(block.size(), 4u);
    std::vector<int> keys;
    for (const auto& k : block) keys.push_back(std::stoi(k));
    // The rows are sorted first, so the test checks only which keys were drawn, not the order they
    // come back in.
    std::sort(keys.begin(), keys.end());
    // The four keys follow b directly. Nothing drew from SQ_INVOICE in between: the CONTAINER
    // insert used SQ_CONTAINER, and the unknown sequence failed. If b is 5, the block gives 6, 7,
    // 8 and 9.
    EXPECT_EQ(keys, (std::vector<int>{std::stoi(b[0]) + 1, std::stoi(b[0]) + 2, std::stoi(b[0]) + 3, std::stoi(b[0]) + 4}));
}

// The write-back blocks: insert, accumulate-or-insert and update branches chosen by
// :TIPO_TRANSACAO, with SQL%NOTFOUND after the accumulating UPDATE.
const char* kProvisionBlock = R"(BEGIN
  IF :TIPO_TRANSACAO = '1' THEN
    BEGIN
      UPDATE ARVEN_VEN.INVOICE_DESPESA_PREVISAO
         SET VALOR = VALOR + :VALOR
       WHERE ID_INVOICE = :ID_INVOICE
         AND CODIGO_CONTA_CONTABIL = :CODIGO_CONTA_CONTABIL;
      IF SQL%NOTFOUND THEN
        INSERT INTO ARVEN_VEN.INVOICE_DESPESA_PREVISAO (ID_INVOICE_DESPESA_PREVISAO, ID_INVOICE, CODIGO_EMPRESA,
          CODIGO_CONTA_CONTABIL, DATA_CRIACAO, DATA_PREVISAO, USUARIO_CRIACAO, VALOR, ID_LANCAMENTO_KOVA)
        VALUES (:ID_INVOICE_DESPESA_PREVISAO, :ID_INVOICE, :CODIGO_EMPRESA, :CODIGO_CONTA_CONTABIL, :DATA_CRIACAO,
          :DATA_PREVISAO, :USUARIO_CRIACAO, :VALOR, :ID_LANCAMENTO_KOVA);
      END IF;
    END;
  ELSIF :TIPO_TRANSACAO = '2' THEN
    UPDATE ARVEN_VEN.INVOICE_DESPESA_PREVISAO
       SET ID_INVOICE = :ID_INVOICE, CODIGO_CONTA_CONTABIL = :CODIGO_CONTA_CONTABIL, VALOR = :VALOR
     WHERE ID_INVOICE_DESPESA_PREVISAO = :ID_INVOICE_DESPESA_PREVISAO
       AND CODIGO_EMPRESA = :CODIGO_EMPRESA;
  END IF;
END;)";

// Uses its own ErpFixture, so the forecast rows it writes never reach the shared suite database.
TEST_F(OracleDialect, WriteBackBlockInsertsAccumulatesAndUpdates) {
    vel::test::ErpFixture erp;
    auto& db = erp.db();
    auto st = db.prepare(kProvisionBlock);
    // Binds every parameter of the block on every call, including those the chosen branch never
    // reads. Each bound name must exist in the block, since bind() refuses unknown names.
    // ID_LANCAMENTO_KOVA is key * 10.
    auto call = [&](const char* tipo, double key, double value, double account) {
        st->bind("TIPO_TRANSACAO", Value::text(tipo));
        st->bind("ID_INVOICE_DESPESA_PREVISAO", Value::number(key));
        st->bind("ID_INVOICE", Value::number(500));
        st->bind("CODIGO_EMPRESA", Value::number(1));
        st->bind("CODIGO_CONTA_CONTABIL", Value::number(account));
        st->bind("DATA_CRIACAO", Value::date(DateTime{2026, 12, 1, 10, 0, 0}));
        st->bind("DATA_PREVISAO", Value::date(DateTime{2026, 12, 20, 0, 0, 0}));
        st->bind("USUARIO_CRIACAO", Value::text("veltrano"));
        st->bind("VALOR", Value::number(value));
        st->bind("ID_LANCAMENTO_KOVA", Value::number(key * 10));
        st->execute();
    };
    const char* table = "SELECT ID_INVOICE_DESPESA_PREVISAO, CODIGO_CONTA_CONTABIL, VALOR, DATA_PREVISAO FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO ORDER BY 1";
    // Type '1' with nothing stored yet: the UPDATE matches no row, SQL%NOTFOUND holds, and the
    // block inserts row 1 with 100.25.
    call("1", 1, 100.25, 3001);
    // Invoice 500 and account 3001 already exist, so the UPDATE adds 50.5 and 100.25 becomes
    // 150.75. SQL%NOTFOUND is false, so key 2 is never stored.
    call("1", 2, 50.5, 3001);  // same invoice and account: adds to the first row
    call("1", 3, 7, 3002);     // other account: a new row
    // Only keys 1 and 3 exist; key 2 went into the accumulating UPDATE and was not inserted.
    EXPECT_EQ(rows(db, table), (std::vector<std::string>{"1|3001|150.75|2026-12-20 00:00:00", "3|3002|7|2026-12-20 00:00:00"}));
    // Type '2' updates by key and company. Row 3 (company 1) gets account 3003 and value 9 in
    // place of 3002 and 7.
    call("2", 3, 9, 3003);  // update by key: value replaced
    call("3", 1, 999, 3001);  // any other type: nothing changes
    // The empty text is NULL in this dialect, so NULL = '1' and NULL = '2' are both unknown and no
    // branch runs.
    call("", 1, 999, 3001);
    EXPECT_EQ(rows(db, table), (std::vector<std::string>{"1|3001|150.75|2026-12-20 00:00:00", "3|3003|9|2026-12-20 00:00:00"}));
}

// Uses its own fixture, because the block writes TITULO_PAGAR.
TEST_F(OracleDialect, FailingBlockLeavesNothingBehind) {
    vel::test::ErpFixture erp;
    auto& db = erp.db();
    // The second insert repeats the key of the first: the block fails and its first insert goes too.
    auto st = db.prepare(
        "BEGIN IF :T = '1' THEN "
        "INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_EMPRESA, NUMERO_TITULO_BANCO, ID_ADIANTAMENTO_FORNECEDOR)"
        " VALUES (:SEQ, 1, '.', DECODE(:ADI, 0, NULL, :ADI)); "
        "INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_EMPRESA) VALUES (:SEQ, 1); "
        "END IF; END;");
    st->bind("T", Value::text("1"));
    st->bind("SEQ", Value::number(77));
    // ADI 0 makes DECODE(:ADI, 0, NULL, :ADI) store NULL, the way the ERP stores "no advance".
    st->bind("ADI", Value::number(0));
    EXPECT_THROW(st->execute(), DatabaseError);
    // The count is 0: the first INSERT of key 77 succeeded inside the block, and was undone when
    // the second INSERT failed.
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM ARVEN_FIN.TITULO_PAGAR"), std::vector<std::string>{"0"});
    // Inside a caller's transaction the block's failure does not end the transaction.
    db.begin();
    db.exec("INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_EMPRESA) VALUES (1, 1)");
    EXPECT_THROW(st->execute(), DatabaseError);
    EXPECT_TRUE(db.inTransaction());
    db.commit();
    // Only the caller's row survives the commit. Its advance column is null, because that INSERT
    // did not name it.
    EXPECT_EQ(rows(db, "SELECT SEQUENCIAL_TITULO_PAGAR, ID_ADIANTAMENTO_FORNECEDOR FROM ARVEN_FIN.TITULO_PAGAR"),
              std::vector<std::string>{"1|<null>"});
}

// A block returns what a caller must know (here the row count of its UPDATE) through an
// output parameter: a driver's row count of a block is not that of the statements inside it.
TEST_F(OracleDialect, BlockReturnsItsRowCountThroughAnOutputParameter) {
    // Its own fixture: the block updates TITULO_PAGAR.
    vel::test::ErpFixture erp;
    auto& db = erp.db();
    // Three titles: 1 and 2 in company 1, and 3 in company 2. The UPDATE by company therefore
    // touches 2, 1 or 0 rows.
    for (int seq : {1, 2, 3})
        db.exec("INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_EMPRESA) VALUES (:S, :E)",
                {{"S", Value::number(seq)}, {"E", Value::number(seq == 3 ? 2 : 1)}});
    auto st = db.prepare(
        "BEGIN\n"
        "  IF :T = '2' THEN\n"
        "    UPDATE ARVEN_FIN.TITULO_PAGAR SET NUMERO_TITULO = :N WHERE CODIGO_EMPRESA = :E;\n"
        "    :TEXTO := 'alterados: ' || SQL%ROWCOUNT;\n"
        "  END IF;\n"
        "  :LINHAS := NVL(SQL%ROWCOUNT, 0);\n"
        "END;");
    // Outputs are bound once, before the loop, and stay bound across every execute(). ":texto",
    // written with a colon and in lower case, resolves to the same parameter that output("TEXTO")
    // reads.
    st->bindOutput("LINHAS");
    st->bindOutput(":texto", Value::Kind::Text);
    struct Case {
        const char* tipo;
        double empresa;
        Value linhas, texto;  // the text is assigned only when the UPDATE runs
    };
    // Worked runs: company 1 updates two rows, so LINHAS is 2 and TEXTO is "alterados: 2". Company
    // 9 updates none, giving 0 and "alterados: 0". Type '1' skips the IF: LINHAS comes from
    // NVL(SQL%ROWCOUNT, 0) = 0, and TEXTO is never assigned.
    const std::vector<Case> cases = {
        {"2", 1, Value::number(2), Value::text("alterados: 2")},
        {"2", 2, Value::number(1), Value::text("alterados: 1")},
        {"2", 9, Value::number(0), Value::text("alterados: 0")},
        {"1", 1, Value::number(0), Value::null()},  // nothing assigned: null, not the last run's text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + " " + std::to_string(c.empresa));
        st->bind("T", Value::text(c.tipo));
        // N is "T-2" on every run that updates. The type '1' run changes nothing, so all three
        // titles end as "T-2".
        st->bind("N", Value::text("T-" + std::string(c.tipo)));
        st->bind("E", Value::number(c.empresa));
        st->execute();
        EXPECT_EQ(st->output("LINHAS"), c.linhas);
        EXPECT_EQ(st->output("TEXTO"), c.texto);
    }
    // Each title was written by one of the company-1 or company-2 runs. Company 9 matched nothing.
    EXPECT_EQ(rows(db, "SELECT SEQUENCIAL_TITULO_PAGAR, NUMERO_TITULO FROM ARVEN_FIN.TITULO_PAGAR ORDER BY 1"),
              (std::vector<std::string>{"1|T-2", "2|T-2", "3|T-2"}));
    EXPECT_THROW(st->bindOutput("NAO_EXISTE"), DatabaseError);
    // Only a parameter bound with bindOutput has an output. Reading the input T throws.
    EXPECT_THROW(st->output("T"), DatabaseError) << "an input parameter has no output";
}

// Each construct the dialect refuses must raise DatabaseError, and the message must contain the
// named construct. Among them: CONNECT BY outside the NEXTVAL block form, ROWNUM > 1, ROWNUM = 1
// beside an aggregate, (+) mixed with OR, (+) on an unqualified column, CURRVAL, and a date
// language other than American.
TEST(OracleDialectErrors, UnsupportedConstructsAreNamed) {
    struct Bad {
        const char* sql;
        const char* named;
    };
    const std::vector<Bad> bad = {
        {"SELECT LEVEL FROM DUAL CONNECT BY LEVEL < 3", "CONNECT BY"},
        {"SELECT ARVEN_VEN.SQ_INVOICE.NEXTVAL FROM DUAL CONNECT BY LEVEL <= 0", "CONNECT BY"},
        {"SELECT INSTR('abc', 'b') FROM DUAL", "INSTR"},
        {"SELECT 1 FROM DUAL WHERE ROWNUM > 1", "ROWNUM"},
        {"SELECT COUNT(*) FROM ARVEN_VEN.ENTIDADE WHERE ROWNUM = 1", "aggregate"},
        {"SELECT 1 FROM ARVEN_VEN.ENTIDADE E, ARVEN_FIS.PAIS P WHERE E.ID_PAIS = P.ID_PAIS (+) OR E.ID_PAIS = 1", "OR"},
        {"SELECT 1 FROM ARVEN_VEN.ENTIDADE E, ARVEN_FIS.PAIS P WHERE ID_PAIS (+) = E.ID_PAIS", "(+)"},
        {"MERGE INTO X USING Y ON (1 = 1)", "MERGE"},
        {"DECLARE X NUMBER; BEGIN NULL; END;", "DECLARE"},
        {"BEGIN NULL; EXCEPTION WHEN OTHERS THEN NULL; END;", "EXCEPTION"},
        {"SELECT ARVEN_MAT.OUTRA_FUNCAO(1) FROM DUAL", "ARVEN_MAT.OUTRA_FUNCAO"},
        {"SELECT ARVEN_VEN.SQ_INVOICE.CURRVAL FROM DUAL", "CURRVAL"},
        {"SELECT TO_DATE('x', 'DD-MON-YYYY', 'NLS_DATE_LANGUAGE = German') FROM DUAL", "German"},
    };
    // One fixture for all cases. None of them writes, because every one is refused.
    vel::test::ErpFixture erp;
    for (const auto& b : bad) {
        SCOPED_TRACE(b.sql);
        // Success counts as a failure here. Only DatabaseError is caught, so any other exception
        // type escapes and fails the test.
        try {
            rows(erp.db(), b.sql);
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(b.named), std::string::npos) << e.what();
        }
    }
}

// Data errors carry Oracle's wording. 31/02 and 2026-02-31 give ORA-01839, and '12,5' is an
// invalid number, since a comma is not read as a decimal separator.
TEST(OracleDialectErrors, BadDataRaisesOraclesErrors) {
    vel::test::ErpFixture erp;
    const std::vector<std::pair<const char*, const char*>> bad = {
        {"SELECT TO_DATE('31-FOO-2026', 'DD-MON-YYYY') FROM DUAL", "not a valid month"},
        {"SELECT TO_DATE('31/02/2026', 'DD/MM/YYYY') FROM DUAL", "ORA-01839: date not valid for month specified"},
        {"SELECT TO_DATE('2026-02-31') FROM DUAL", "ORA-01839: date not valid for month specified"},
        {"SELECT SUBSTR('abc', 'x') FROM DUAL", "invalid number"},
        {"SELECT TO_NUMBER('12,5') FROM DUAL", "invalid number"},
    };
    // Each entry is matched by substring, so text around the expected message is allowed.
    for (const auto& [sql, msg] : bad) {
        SCOPED_TRACE(sql);
        try {
            rows(erp.db(), sql);
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(msg), std::string::npos) << e.what();
        }
    }
}

// A table of every kind of column the ERP declares, made as an older build made its tables:
// the key is declared PRIMARY KEY without NOT NULL.
const char* kTypes = R"(
CREATE TABLE ARVEN_GER.TIPOS (
    ID          NUMBER,
    TEXTO       VARCHAR2(5),
    TEXTO_CHAR  VARCHAR2(3 CHAR),
    CODIGO      CHAR(3),
    VALOR       NUMBER(7,2),
    QTD         NUMBER(3),
    DATA        DATE,
    PRIMARY KEY (ID)
);
INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO, VALOR, QTD, DATA) VALUES (1, 'ab', 10, 1, TO_DATE('2024-01-31', 'YYYY-MM-DD'));
INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO, VALOR, QTD, DATA) VALUES (2, 'abc', 20, 2, NULL);
)";

// A fresh ErpFixture comes with each test object, and SetUp creates TIPOS in it with rows 1 and 2.
// Changes never carry over from one test to the next.
class StrictEngine : public ::testing::Test {
protected:
    void SetUp() override { vel::db::runScript(erp_.db(), kTypes); }
    // A snapshot of all of TIPOS, ordered by ID, that the tests compare before and after each
    // statement.
    std::vector<std::string> table() { return rows(erp_.db(), "SELECT * FROM ARVEN_GER.TIPOS ORDER BY ID"); }
    vel::test::ErpFixture erp_;
};

// Each statement Oracle refuses, with the start of Oracle's message. Every one runs inside a
// transaction after an earlier change: it must leave none of its own changes, and the
// transaction must stay open with the earlier change.
TEST_F(StrictEngine, RefusesWhatOracleRefusesAndLeavesTheRowsUnchanged) {
    // A statement that must be refused, and the exact prefix of the message it must raise.
    struct Case {
        const char* sql;
        std::string error;  // the message starts with it
    };
    // Oracle names a column in its messages as "SCHEMA"."TABLE"."COLUMN", quotes included.
    const std::string tipos = "\"ARVEN_GER\".\"TIPOS\".";
    // Worked limits: VARCHAR2(5) counts bytes, so 'ação!' is 7 and fails. TEXTO_CHAR counts
    // characters, so 'ação' is 4 against 3. NUMBER(7,2) leaves 5 integer digits, so 123456.78
    // fails, and QTD NUMBER(3) rounds 999.5 to 1000, four digits. The part-way cases pass row 1
    // and fail row 2: 10 / (2 - ID) divides by zero at ID 2, and 'abc' || 'xyz' is 6 bytes.
    const std::vector<Case> cases = {
        // VARCHAR2(n) counts bytes: 'ação!' is 5 characters in 7 bytes.
        {"INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO) VALUES (3, 'abcdef')",
         "ORA-12899: value too large for column " + tipos + "\"TEXTO\" (actual: 6, maximum: 5)"},
        {"INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO) VALUES (3, 'ação!')",
         "ORA-12899: value too large for column " + tipos + "\"TEXTO\" (actual: 7, maximum: 5)"},
        {"UPDATE ARVEN_GER.TIPOS SET TEXTO = 'abcdef' WHERE ID = 1",
         "ORA-12899: value too large for column " + tipos + "\"TEXTO\" (actual: 6, maximum: 5)"},
        {"UPDATE ARVEN_GER.TIPOS SET TEXTO_CHAR = 'ação' WHERE ID = 1",
         "ORA-12899: value too large for column " + tipos + "\"TEXTO_CHAR\" (actual: 4, maximum: 3)"},
        {"INSERT INTO ARVEN_GER.TIPOS (ID, CODIGO) VALUES (3, 'ABCD')",
         "ORA-12899: value too large for column " + tipos + "\"CODIGO\" (actual: 4, maximum: 3)"},
        {"INSERT INTO ARVEN_VEN.PRODUTO (SEQUENCIAL_PRODUTO, CODIGO_UNIDADE_MEDIDA) VALUES (1, 'QUILOGRAMA POR CAIXA PADRAO')",
         "ORA-12899: value too large for column \"ARVEN_VEN\".\"PRODUTO\".\"CODIGO_UNIDADE_MEDIDA\" (actual: 27, maximum: 20)"},
        // NUMBER holds numbers only.
        {"INSERT INTO ARVEN_GER.TIPOS (ID, VALOR) VALUES (3, 'abc')", "ORA-01722: invalid number"},
        {"UPDATE ARVEN_GER.TIPOS SET VALOR = 'abc' WHERE ID = 1", "ORA-01722: invalid number"},
        {"INSERT INTO ARVEN_GER.TIPOS (ID) VALUES ('3a')", "ORA-01722: invalid number"},
        // NUMBER(p,s): more than p-s integer digits, also after rounding (999.5 -> 1000).
        {"INSERT INTO ARVEN_GER.TIPOS (ID, VALOR) VALUES (3, 123456.78)",
         "ORA-01438: value larger than specified precision allowed for this column"},
        {"UPDATE ARVEN_GER.TIPOS SET QTD = 999.5 WHERE ID = 1",
         "ORA-01438: value larger than specified precision allowed for this column"},
        // A DATE column takes dates only.
        {"INSERT INTO ARVEN_GER.TIPOS (ID, DATA) VALUES (3, 5)", "ORA-00932: inconsistent datatypes: expected DATE got NUMBER"},
        {"UPDATE ARVEN_GER.TIPOS SET DATA = '2024-02-30' WHERE ID = 1", "ORA-01839: date not valid for month specified"},
        // Impossible dates, each with its own error.
        {"INSERT INTO ARVEN_GER.TIPOS (ID, DATA) VALUES (3, TO_DATE('30/02/2024', 'DD/MM/YYYY'))",
         "ORA-01839: date not valid for month specified"},
        {"UPDATE ARVEN_GER.TIPOS SET DATA = TO_DATE('32/01/2024', 'DD/MM/YYYY') WHERE ID = 1",
         "ORA-01847: day of month must be between 1 and last day of month"},
        {"UPDATE ARVEN_GER.TIPOS SET DATA = TO_DATE('31/13/2024', 'DD/MM/YYYY') WHERE ID = 1", "ORA-01843: not a valid month"},
        {"INSERT INTO ARVEN_GER.TIPOS (ID, DATA) VALUES (3, TO_DATE('2024-01-01 24:00', 'YYYY-MM-DD HH24:MI'))",
         "ORA-01850: hour must be between 0 and 23"},
        // Keys: NULL (given or left out) and repeated.
        {"INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO) VALUES (NULL, 'x')", "ORA-01400: cannot insert NULL into (" + tipos + "\"ID\")"},
        {"INSERT INTO ARVEN_GER.TIPOS (TEXTO) VALUES ('x')", "ORA-01400: cannot insert NULL into (" + tipos + "\"ID\")"},
        {"INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO) VALUES ('', 'x')", "ORA-01400: cannot insert NULL into (" + tipos + "\"ID\")"},
        {"UPDATE ARVEN_GER.TIPOS SET ID = NULL WHERE ID = 1", "ORA-01407: cannot update (" + tipos + "\"ID\") to NULL"},
        {"INSERT INTO ARVEN_FIN.TITULO_PAGAR (CODIGO_EMPRESA) VALUES (1)",
         "ORA-01400: cannot insert NULL into (\"ARVEN_FIN\".\"TITULO_PAGAR\".\"SEQUENCIAL_TITULO_PAGAR\")"},
        {"INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO) VALUES (1, 'x')", "ORA-00001: unique constraint (ARVEN_GER.TIPOS.ID) violated"},
        {"UPDATE ARVEN_GER.TIPOS SET ID = 2 WHERE ID = 1", "ORA-00001: unique constraint (ARVEN_GER.TIPOS.ID) violated"},
        // A scalar sub-select of two rows.
        {"INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO) VALUES (3, (SELECT TEXTO FROM ARVEN_GER.TIPOS))",
         "ORA-01427: single-row subquery returns more than one row"},
        {"UPDATE ARVEN_GER.TIPOS SET TEXTO = (SELECT T.TEXTO FROM ARVEN_GER.TIPOS T) WHERE ID = 1",
         "ORA-01427: single-row subquery returns more than one row"},
        // Division by zero.
        {"INSERT INTO ARVEN_GER.TIPOS (ID, VALOR) VALUES (3, 1 / 0)", "ORA-01476: divisor is equal to zero"},
        {"UPDATE ARVEN_GER.TIPOS SET VALOR = VALOR / (QTD - QTD) WHERE ID = 1", "ORA-01476: divisor is equal to zero"},
        // Statements that fail part-way: the first row passes, the second does not.
        {"UPDATE ARVEN_GER.TIPOS SET VALOR = 10 / (2 - ID)", "ORA-01476: divisor is equal to zero"},
        {"UPDATE ARVEN_GER.TIPOS SET TEXTO = TEXTO || 'xyz'",
         "ORA-12899: value too large for column " + tipos + "\"TEXTO\" (actual: 6, maximum: 5)"},
        {"INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO) SELECT ID + 10, TEXTO || 'xyz' FROM ARVEN_GER.TIPOS",
         "ORA-12899: value too large for column " + tipos + "\"TEXTO\" (actual: 6, maximum: 5)"},
        {"DELETE FROM ARVEN_GER.TIPOS WHERE 1 / (2 - ID) > 0", "ORA-01476: divisor is equal to zero"},
    };
    auto& db = erp_.db();
    // Runs outside a transaction, so QTD 9 on row 2 is part of the baseline every case must return
    // to.
    db.exec("UPDATE ARVEN_GER.TIPOS SET QTD = 9 WHERE ID = 2");
    const auto before = table();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case runs twice: once on its own, and once inside a transaction that already holds
        // an earlier change.
        for (bool inTransaction : {false, true}) {
            std::vector<std::string> withEarlierChange;
            if (inTransaction) {
                db.begin();
                // QTD 8 differs from the baseline 9, so the snapshot after the failure shows the
                // earlier change was kept.
                db.exec("UPDATE ARVEN_GER.TIPOS SET QTD = 8 WHERE ID = 2");
                withEarlierChange = table();
            }
            try {
                db.exec(c.sql);
                ADD_FAILURE() << "accepted";
            } catch (const DatabaseError& e) {
                // Only the first c.error.size() characters are compared, so the message may go on
                // past the expected prefix.
                EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error) << e.what();
            }
            if (inTransaction) {
                EXPECT_TRUE(db.inTransaction());
                EXPECT_EQ(table(), withEarlierChange);
                // The PRODUTO case must leave no product behind, even though the statement itself
                // was refused.
                EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM ARVEN_VEN.PRODUTO"), std::vector<std::string>{"0"});
                // The rollback drops the earlier change, so the check below compares both runs
                // against the same baseline.
                db.rollback();
            }
            EXPECT_EQ(table(), before);
        }
    }
}

// What Oracle stores for values a column takes: NUMBER(p,s) rounded to s decimals, texts
// up to the limit (bytes, or characters where the column says CHAR), CHAR(n) padded,
// numbers as text, texts of numbers and of dates converted, the empty text as NULL.
TEST_F(StrictEngine, StoresWhatOracleStores) {
    // The column set, the column read back, and the text rows() gives for it.
    struct Case {
        const char* set;
        const char* column;
        std::string stored;
    };
    // Worked values: 2.675 rounds half away from zero to 2.68, and -0.005 to -.01. 99999.994
    // rounds to 99999.99, which still fits five integer digits. QTD 999.4 rounds to 999 and fits,
    // unlike the refused 999.5. 'açã' is 5 bytes and fits VARCHAR2(5). CHAR(3) pads 'A' to "A  ".
    // The text '7' becomes the number key 7.
    const std::vector<Case> cases = {
        {"VALOR = 2.675", "VALOR", "2.68"},
        {"VALOR = -0.005", "VALOR", "-.01"},
        {"VALOR = 99999.994", "VALOR", "99999.99"},
        {"VALOR = '12.5'", "VALOR", "12.5"},
        {"QTD = 999.4", "QTD", "999"},
        {"TEXTO = 'açã'", "TEXTO", "açã"},  // 5 bytes
        {"TEXTO = 12345", "TEXTO", "12345"},
        {"TEXTO = 0.5", "TEXTO", ".5"},
        {"TEXTO = ''", "TEXTO", "<null>"},
        {"TEXTO_CHAR = 'ção'", "TEXTO_CHAR", "ção"},
        {"CODIGO = 'A'", "CODIGO", "A  "},
        {"DATA = '2024-02-29'", "DATA", "2024-02-29 00:00:00"},
        {"DATA = TO_DATE('29/02/2024 13:45', 'DD/MM/YYYY HH24:MI')", "DATA", "2024-02-29 13:45:00"},
        {"ID = '7'", "ID", "7"},
    };
    auto& db = erp_.db();
    // Every case updates the same row 1, so the values build up on that row from one case to the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        db.exec(std::string("UPDATE ARVEN_GER.TIPOS SET ") + c.set + " WHERE ID = 1");
        // The ID case turns key 1 into 7, so it must be read back by 7.
        const std::string where = std::string(c.column) == "ID" ? "7" : "1";
        EXPECT_EQ(rows(db, std::string("SELECT ") + c.column + " FROM ARVEN_GER.TIPOS WHERE ID = " + where),
                  std::vector<std::string>{c.stored});
        // Moves row 7 back to key 1 after the ID case. After every other case no row has ID 7, and
        // this updates nothing.
        db.exec("UPDATE ARVEN_GER.TIPOS SET ID = 1 WHERE ID = 7");
    }
    // The same values on insert, by bound parameters.
    db.exec("INSERT INTO ARVEN_GER.TIPOS (ID, TEXTO, TEXTO_CHAR, CODIGO, VALOR, QTD, DATA) VALUES (:ID, :T, :TC, :C, :V, :Q, :D)",
            {{"ID", Value::text("3")}, {"T", Value::text("açã")}, {"TC", Value::text("ção")}, {"C", Value::text("B")},
             {"V", Value::number(1.005)}, {"Q", Value::number(-999)}, {"D", Value::date(DateTime{2024, 2, 29, 8, 0, 0})}});
    // The bound values are converted the same way as the SET cases. Text "3" becomes 3, and 'B' is
    // padded to "B  ". 1.005 is stored as 1.01, although the nearest binary double lies just below
    // 1.005. -999 fits NUMBER(3).
    EXPECT_EQ(rows(db, "SELECT * FROM ARVEN_GER.TIPOS WHERE ID = 3"),
              std::vector<std::string>{"3|açã|ção|B  |1.01|-999|2024-02-29 08:00:00"});
}

// A scalar sub-select of one row (or none) gives its value; an aggregate or a ROWNUM = 1
// sub-select is one row by its form; IN and EXISTS take a set.
TEST_F(StrictEngine, SubSelectsOfOneRowAndSetsStillWork) {
    // For each row of T: the correlated sub-select gives its own TEXTO, and MAX(ID) gives 2.
    // ROWNUM = 1 gives one row's TEXTO, here 'ab'. ID = 99 finds no row and gives NULL. None of
    // these counts as a multi-row sub-select.
    EXPECT_EQ(rows(erp_.db(),
                   "SELECT (SELECT TEXTO FROM ARVEN_GER.TIPOS X WHERE X.ID = T.ID), (SELECT MAX(ID) FROM ARVEN_GER.TIPOS),"
                   " (SELECT TEXTO FROM ARVEN_GER.TIPOS WHERE ROWNUM = 1 AND ID > 0),"
                   " (SELECT TEXTO FROM ARVEN_GER.TIPOS WHERE ID = 99) FROM ARVEN_GER.TIPOS T"
                   " WHERE T.ID IN (SELECT ID FROM ARVEN_GER.TIPOS) AND EXISTS (SELECT 1 FROM ARVEN_GER.TIPOS) ORDER BY T.ID"),
              (std::vector<std::string>{"ab|2|ab|<null>", "abc|2|ab|<null>"}));
    // Division is exact (3.5), and dividing by NULL gives NULL rather than a divide-by-zero error.
    EXPECT_EQ(rows(erp_.db(), "SELECT 7 / 2, 1 / NULL FROM DUAL"), (std::vector<std::string>{"3.5|<null>"}));
}

// The ';' inside the comment and inside the quoted 'a;b' does not split. The comment line itself
// is not kept with the INSERT. The semicolons inside BEGIN ... END stay in one part. The last
// statement is returned without a closing ';', and the others keep theirs.
TEST(OracleScript, SplitsStatementsAndKeepsBlocksWhole) {
    auto parts = vel::db::oracle::splitScript(
        "-- comment; with a semicolon\nINSERT INTO T VALUES ('a;b');\n"
        "BEGIN IF :X = '1' THEN UPDATE T SET A = 1; END IF; END;\n"
        "SELECT 1 FROM DUAL");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "INSERT INTO T VALUES ('a;b');");
    EXPECT_EQ(parts[1], "BEGIN IF :X = '1' THEN UPDATE T SET A = 1; END IF; END;");
    EXPECT_EQ(parts[2], "SELECT 1 FROM DUAL");
}

}  // namespace
