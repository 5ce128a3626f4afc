// The exchange write-backs on the embedded ERP: what "1" (insert) and "2" (update by key)
// leave in each table, that any other transaction type changes nothing, that the settlement
// cut-off (31 December 2000) does not depend on the process's date format, and that the
// write-backs run inside the caller's transaction without ending it.
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <functional>

#include "core/tsm_veltrano.h"
#include "flows/inbound/exchange_writebacks.h"
#include "erp_module_fixture.h"
#include "test_support.h"

using vel::core::TSMVeltrano;
using vel::db::DateTime;
using vel::flows::TAntecipacao;
using vel::flows::TMovimento;
using vel::flows::TOrdemContrato;
using vel::flows::TOrdemPagto;
using vel::flows::TOrdemPagtoItem;
using Rows = std::vector<std::string>;

namespace {

// Each query's rows come back from q as pipe-joined text, ordered by the first column (the key);
// the expected rows show dates as "YYYY-MM-DD HH:MI:SS" and nulls as "<null>".
const char* const kContratos =
    "SELECT ID_CONTRATO_CAMBIO, CODIGO_EMPRESA, CODIGO_BANCO, MOEDA, OPERACAO, NUMERO_CONTRATO, DATA_CONTRATO, "
    "DATA_ENTREGA_DOCUMENTOS, DATA_VALIDADE, DATA_CREDITO, VALOR_TOTAL, VALOR_CAMBIO, SEQUENCIAL_CONTA_CORRENTE, "
    "CODIGO_CONTA_CONTABIL, CODIGO_HISTORICO, ID_PRODUTO_FINANCEIRO FROM ARVEN_FIN.CONTRATO_CAMBIO ORDER BY 1";
// DATA_CRIACAO and USUARIO_CRIACAO are left out here because the database fills them;
// AMovementGetsTheDatabaseTimeAndUserAsCreationData checks them on their own.
const char* const kMovimentos =
    "SELECT ID_MOVIMENTO_CONTRATO_CAMBIO, ID_CONTRATO_CAMBIO, ID_INVOICE, CODIGO_EMPRESA, DATA_MOVIMENTO, VALOR, "
    "ADIANTAMENTO, DATA_LIQUIDACAO, TAXA_CONVERSAO FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO ORDER BY 1";
const char* const kVinculos =
    "SELECT ID_ORDEM_PAGAMENTO_CONTRATO, ID_ORDEM_PAGAMENTO_ITEM, ID_CONTRATO_CAMBIO, VALOR_VINCULADO "
    "FROM ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO ORDER BY 1";
const char* const kOrdens =
    "SELECT ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, DATA, NUMERO_ORDEM_PAGAMENTO, CODIGO_BANCO, CODIGO_INDICE, VALOR "
    "FROM ARVEN_FIN.ORDEM_PAGAMENTO ORDER BY 1";
// ID_INVOICE is selected so that the cases can show it stays null even though item() sets it.
const char* const kItens =
    "SELECT ID_ORDEM_PAGAMENTO_ITEM, ID_ORDEM_PAGAMENTO, ID_ORDEM_VENDA, ID_INVOICE, VALOR_VINCULADO, TIPO "
    "FROM ARVEN_FIN.ORDEM_PAGAMENTO_ITEM ORDER BY 1";

// Builds a contract in which only the transaction type, key, company and financial product vary;
// its four dates are the ones the first test spells out in `d`.
TAntecipacao contrato(const char* tipo, double key, double company, double produto) {
    TAntecipacao r;
    r.ID_CONTRATO_CAMBIO = key;
    r.CODIGO_BANCO = 341;
    r.MOEDA = 2;
    r.OPERACAO = "P";
    r.DATA_CONTRATO = DateTime{2026, 12, 1, 0, 0, 0};
    r.VALOR_TOTAL = 15000.5;
    r.VALOR_CAMBIO = 5.125;
    r.CODIGO_EMPRESA = company;
    r.NUMERO_CONTRATO = "ACC-001";
    r.DATA_ENTREGA_DOCUMENTOS = DateTime{2026, 12, 2, 0, 0, 0};
    r.DATA_VALIDADE = DateTime{2027, 3, 1, 0, 0, 0};
    r.SEQUENCIAL_CONTA_CORRENTE = 31;
    r.CODIGO_CONTA_CONTABIL = 5201;
    r.CODIGO_HISTORICO = 71;
    r.DATA_CREDITO = DateTime{2026, 12, 3, 0, 0, 0};
    r.ID_PRODUTO_FINANCEIRO = produto;
    r.TIPO_TRANSACAO = tipo;
    return r;
}

// The creation fields are filled with values the database could not produce, so the creation-data
// test can tell they were not used.
TMovimento movimento(const char* tipo, double key, double contract, const DateTime& liquidacao) {
    TMovimento r;
    r.ID_CONTRATO_CAMBIO = contract;
    r.ID_MOVIMENTO_CONTRATO_CAMBIO = key;
    r.ID_INVOICE = 7001;
    r.CODIGO_EMPRESA = 3;
    r.DATA_CRIACAO = DateTime{1999, 1, 1, 0, 0, 0};  // never written
    r.USUARIO_CRIACAO = "ninguem";                   // never written
    r.DATA_MOVIMENTO = DateTime{2026, 12, 4, 15, 30, 0};
    r.VALOR = 2500.25;
    r.ADIANTAMENTO = 100;
    r.DATA_LIQUIDACAO = liquidacao;
    r.TAXA_CONVERSAO = 5.2;
    r.TIPO_TRANSACAO = tipo;
    return r;
}

// DATA carries a time of day (17:45:10) so that the expected "2026-12-05 00:00:00" shows the
// write-back keeps the day only.
TOrdemPagto ordem(const char* tipo, double key, const std::string& numero) {
    TOrdemPagto r;
    r.ID_ORDEM_PAGAMENTO = key;
    r.CODIGO_EMPRESA = 1;
    r.DATA = DateTime{2026, 12, 5, 17, 45, 10};
    r.NUMERO_ORDEM_PAGAMENTO = numero;
    r.CODIGO_BANCO = 341;
    r.CODIGO_INDICE = 2;
    r.VALOR = 9000.75;
    r.TIPO_TRANSACAO = tipo;
    return r;
}

TOrdemPagtoItem item(const char* tipo, double key, double value) {
    TOrdemPagtoItem r;
    r.ID_ORDEM_PAGAMENTO_ITEM = key;
    r.ID_ORDEM_PAGAMENTO = 1;
    r.ID_ORDEM_VENDA = 4501;
    r.ID_INVOICE = 7001;  // never written
    r.VALOR_VINCULADO = value;
    r.TIPO = "A";
    r.TIPO_TRANSACAO = tipo;
    return r;
}

// Each test gets a new ErpModuleTest, so its tables start empty and hold only what the test
// writes.
class ExchangeWriteBacks : public vel::test::ErpModuleTest {};

// A table-driven test: each case empties the five exchange tables, runs its write-backs and
// compares the rows of one query.
TEST_F(ExchangeWriteBacks, EachTransactionTypeLeavesItsRows) {
    using namespace vel::flows;
    // `write` holds the calls under test, `table` is the query read back afterwards, and
    // `expected` is its rows.
    struct Case {
        const char* what;
        std::function<void(TSMVeltrano&)> write;
        const char* table;
        Rows expected;
    };
    // These are the four dates of contrato() in column order: DATA_CONTRATO,
    // DATA_ENTREGA_DOCUMENTOS, DATA_VALIDADE, DATA_CREDITO.
    const std::string d = "2026-12-01 00:00:00|2026-12-02 00:00:00|2027-03-01 00:00:00|2026-12-03 00:00:00";
    const std::vector<Case> cases = {
        {"contract inserted, product 0 stored as null",
         [](TSMVeltrano& m) {
             // Product 0 ends up as <null> in row 1, while product 61 in row 2 is stored as given.
             AtualizaAntecipacao(m, contrato("1", 1, 3, 0));
             AtualizaAntecipacao(m, contrato("1", 2, 3, 61));
         },
         kContratos,
         {"1|3|341|2|P|ACC-001|" + d + "|15000.5|5.125|31|5201|71|<null>",
          "2|3|341|2|P|ACC-001|" + d + "|15000.5|5.125|31|5201|71|61"}},
        {"contract updated by key and company; another company changes nothing",
         [](TSMVeltrano& m) {
             AtualizaAntecipacao(m, contrato("1", 1, 3, 61));
             // Key 1 with company 3 matches the row inserted above, so value, number and operation
             // change, and product 0 clears the stored 61 to null.
             TAntecipacao u = contrato("2", 1, 3, 0);
             u.VALOR_TOTAL = 20000;
             u.NUMERO_CONTRATO = "ACC-002";
             u.OPERACAO = "C";
             AtualizaAntecipacao(m, u);
             // The same key under company 1 matches no row: VALOR_TOTAL stays 20000, not 1.
             TAntecipacao other = contrato("2", 1, 1, 61);
             other.VALOR_TOTAL = 1;
             AtualizaAntecipacao(m, other);
         },
         kContratos,
         {"1|3|341|2|C|ACC-002|" + d + "|20000|5.125|31|5201|71|<null>"}},
        {"movement inserted: settlement before the cut-off is null, the cut-off day itself is stored",
         [](TSMVeltrano& m) {
             // A default DateTime and 30 December 2000 23:59:59 both fall before the cut-off and
             // are stored as null; 31 December 2000 00:00:00 is the first value kept.
             AtualizaMovimento(m, movimento("1", 1, 10, DateTime{}));
             AtualizaMovimento(m, movimento("1", 2, 10, DateTime{2000, 12, 30, 23, 59, 59}));
             AtualizaMovimento(m, movimento("1", 3, 10, DateTime{2000, 12, 31, 0, 0, 0}));
             AtualizaMovimento(m, movimento("1", 4, 10, DateTime{2026, 12, 6, 8, 0, 0}));
         },
         kMovimentos,
         {"1|10|7001|3|2026-12-04 15:30:00|2500.25|100|<null>|5.2",
          "2|10|7001|3|2026-12-04 15:30:00|2500.25|100|<null>|5.2",
          "3|10|7001|3|2026-12-04 15:30:00|2500.25|100|2000-12-31 00:00:00|5.2",
          "4|10|7001|3|2026-12-04 15:30:00|2500.25|100|2026-12-06 08:00:00|5.2"}},
        {"movement updated by key and contract; another contract changes nothing",
         [](TSMVeltrano& m) {
             // The block reports the rows it changed itself.
             EXPECT_EQ(AtualizaMovimento(m, movimento("1", 1, 10, DateTime{2026, 12, 6, 0, 0, 0})), 1);
             // An update whose settlement falls before the cut-off overwrites the stored
             // 2026-12-06 with null, not leaving it as it was.
             TMovimento u = movimento("2", 1, 10, DateTime{2000, 12, 30, 0, 0, 0});  // clears the settlement
             u.VALOR = 10;
             u.ADIANTAMENTO = 0;
             EXPECT_EQ(AtualizaMovimento(m, u), 1);
             // Contract 11 does not match the row's key and contract pair, and type "3" is neither
             // insert nor update, so both report 0 rows.
             EXPECT_EQ(AtualizaMovimento(m, movimento("2", 1, 11, DateTime{2026, 12, 9, 0, 0, 0})), 0);
             EXPECT_EQ(AtualizaMovimento(m, movimento("3", 1, 10, DateTime{2026, 12, 9, 0, 0, 0})), 0);
         },
         kMovimentos,
         {"1|10|7001|3|2026-12-04 15:30:00|10|0|<null>|5.2"}},
        {"link inserted and updated by key",
         [](TSMVeltrano& m) {
             // Key 2 is inserted with item 42, contract 10 and 600, then updated to 43, 11 and
             // 700.5; key 1 is untouched.
             AtualizaOrdemContrato(m, TOrdemContrato{1, 41, 10, 500, "1"});
             AtualizaOrdemContrato(m, TOrdemContrato{2, 42, 10, 600, "1"});
             AtualizaOrdemContrato(m, TOrdemContrato{2, 43, 11, 700.5, "2"});
         },
         kVinculos,
         {"1|41|10|500", "2|43|11|700.5"}},
        {"payment order: day only; the number whole on insert, 15 characters on update",
         [](TSMVeltrano& m) {
             // A 19-character number is stored whole on insert; the update cuts
             // "OP-2026-99999999999" to its first 15 characters, "OP-2026-9999999".
             AtualizaOrdemPagamento(m, ordem("1", 1, "OP-2026-00000000001"));
             AtualizaOrdemPagamento(m, ordem("1", 2, "OP-2"));
             TOrdemPagto u = ordem("2", 2, "OP-2026-99999999999");
             u.VALOR = 1;
             AtualizaOrdemPagamento(m, u);
         },
         kOrdens,
         {"1|1|2026-12-05 00:00:00|OP-2026-00000000001|341|2|9000.75",
          "2|1|2026-12-05 00:00:00|OP-2026-9999999|341|2|1"}},
        {"payment-order item never stores an invoice; an update clears a stored one",
         [](TSMVeltrano& m) {
             AtualizaOrdemPagamentoItem(m, item("1", 1, 100));
             // This row is inserted directly with an invoice so that the update below can be seen
             // clearing it.
             m.CNX_Veltrano().exec("INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_ITEM (ID_ORDEM_PAGAMENTO_ITEM, ID_INVOICE) "
                                   "VALUES (2, 7001)");
             TOrdemPagtoItem u = item("2", 2, 250.5);
             u.TIPO = "S";
             AtualizaOrdemPagamentoItem(m, u);
         },
         kItens,
         {"1|1|4501|<null>|100|A", "2|1|4501|<null>|250.5|S"}},
        {"any other transaction type changes nothing",
         [](TSMVeltrano& m) {
             // "12" begins with "1" yet inserts nothing, so the type must equal "1" or "2" as a
             // whole; the sum of the five counts below must stay 0.
             for (const char* tipo : {"", "3", "12"}) {
                 AtualizaAntecipacao(m, contrato(tipo, 1, 3, 0));
                 AtualizaMovimento(m, movimento(tipo, 1, 10, DateTime{}));
                 AtualizaOrdemContrato(m, TOrdemContrato{1, 41, 10, 500, tipo});
                 AtualizaOrdemPagamento(m, ordem(tipo, 1, "OP-1"));
                 AtualizaOrdemPagamentoItem(m, item(tipo, 1, 100));
             }
         },
         "SELECT (SELECT COUNT(*) FROM ARVEN_FIN.CONTRATO_CAMBIO) + (SELECT COUNT(*) FROM "
         "ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO) + (SELECT COUNT(*) FROM ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO) + "
         "(SELECT COUNT(*) FROM ARVEN_FIN.ORDEM_PAGAMENTO) + (SELECT COUNT(*) FROM ARVEN_FIN.ORDEM_PAGAMENTO_ITEM) FROM DUAL",
         {"0"}},
    };
    // SCOPED_TRACE adds the case's `what` to any failure inside this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* t : {"CONTRATO_CAMBIO", "MOVIMENTO_CONTRATO_CAMBIO", "ORDEM_PAGAMENTO_CONTRATO",
                              "ORDEM_PAGAMENTO", "ORDEM_PAGAMENTO_ITEM"})
            module_.CNX_Veltrano().exec(std::string("DELETE FROM ARVEN_FIN.") + t);
        c.write(module_);
        EXPECT_EQ(q(c.table), c.expected);
    }
}

TEST_F(ExchangeWriteBacks, AMovementGetsTheDatabaseTimeAndUserAsCreationData) {
    // Reading SYSDATE before and after brackets the creation time. The fixed-width text sorts like
    // time, so the string comparisons below are enough.
    const std::string before = q("SELECT TO_CHAR(SYSDATE, 'YYYY-MM-DD HH24:MI:SS') FROM DUAL").at(0);
    vel::flows::AtualizaMovimento(module_, movimento("1", 1, 10, DateTime{}));
    const std::string after = q("SELECT TO_CHAR(SYSDATE, 'YYYY-MM-DD HH24:MI:SS') FROM DUAL").at(0);
    const Rows created = q("SELECT TO_CHAR(DATA_CRIACAO, 'YYYY-MM-DD HH24:MI:SS'), USUARIO_CRIACAO, "
                           "USUARIO_CRIACAO = USER FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO");
    ASSERT_EQ(created.size(), 1u);
    // The first 19 characters are the timestamp; the last column is the result of USUARIO_CRIACAO
    // = USER, with "1" for true.
    const std::string at = created[0].substr(0, 19);
    EXPECT_LE(before, at);
    EXPECT_GE(after, at);
    EXPECT_EQ(created[0].substr(created[0].rfind('|') + 1), "1") << created[0];
}

TEST_F(ExchangeWriteBacks, TheSettlementCutOffDoesNotDependOnTheDateFormat) {
    // The C locale writes dates month first: 31 December 2000 reads "12/31/00". The cut-off
    // is a date value, so 30 December stays unsettled and 31 December is stored all the same.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 11 mean December 2000.
    tm.tm_year = 100;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    char text[32];
    // %x writes the locale's own date form; the expectation confirms this process writes the month
    // first.
    std::strftime(text, sizeof text, "%x", &tm);
    EXPECT_STREQ(text, "12/31/00") << "the locale of this test writes the month first";

    // With the month-first format in effect, 30 December still comes out unsettled and 31 December
    // is kept, as under any other format.
    vel::flows::AtualizaMovimento(module_, movimento("1", 1, 10, DateTime{2000, 12, 30, 0, 0, 0}));
    vel::flows::AtualizaMovimento(module_, movimento("1", 2, 10, DateTime{2000, 12, 31, 0, 0, 0}));
    EXPECT_EQ(q("SELECT ID_MOVIMENTO_CONTRATO_CAMBIO, DATA_LIQUIDACAO FROM ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO ORDER BY 1"),
              (Rows{"1|<null>", "2|2000-12-31 00:00:00"}));
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(ExchangeWriteBacks, WriteBacksRunInsideTheCallersTransaction) {
    // A transaction is opened before the write-backs; if any of them committed or ended it,
    // inTransaction would be false or the rollback would leave rows behind.
    module_.CNX_Veltrano().begin();
    vel::flows::AtualizaAntecipacao(module_, contrato("1", 1, 3, 0));
    vel::flows::AtualizaMovimento(module_, movimento("1", 1, 1, DateTime{}));
    vel::flows::AtualizaOrdemPagamento(module_, ordem("1", 1, "OP-1"));
    vel::flows::AtualizaOrdemPagamentoItem(module_, item("1", 1, 1));
    vel::flows::AtualizaOrdemContrato(module_, TOrdemContrato{1, 1, 1, 1, "1"});
    EXPECT_TRUE(module_.CNX_Veltrano().inTransaction());
    // After the rollback all five tables must be empty, so every write-back took part in the
    // caller's transaction.
    module_.CNX_Veltrano().rollback();
    for (const char* t : {kContratos, kMovimentos, kOrdens, kItens, kVinculos}) EXPECT_EQ(q(t), Rows{}) << t;
}

TEST_F(ExchangeWriteBacks, ADuplicateKeyReachesTheCaller) {
    vel::flows::AtualizaOrdemPagamento(module_, ordem("1", 1, "OP-1"));
    // The second insert reuses key 1, and the database error is expected to leave
    // AtualizaOrdemPagamento as a DatabaseError.
    EXPECT_THROW(vel::flows::AtualizaOrdemPagamento(module_, ordem("1", 1, "OP-2")), vel::db::DatabaseError);
}

}  // namespace
