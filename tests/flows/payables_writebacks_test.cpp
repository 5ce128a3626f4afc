// The payables write-backs on the embedded ERP: what "1" (insert, or accumulate-or-insert)
// and "2" (update by key) leave in each table, that any other transaction type leaves every
// table as it was, and that the write-backs run inside the caller's transaction without
// ending it.
#include <gtest/gtest.h>

#include <functional>

#include "core/tsm_veltrano.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/payables_writebacks.h"
#include "erp_module_fixture.h"
#include "test_support.h"

using vel::flows::TAdiantamento;
using vel::flows::TCusto;
using vel::flows::TDespesas;
using vel::flows::TEntradaInvoice;
using vel::flows::TNotaCusto;
using vel::flows::TNotaEntrada;
using vel::core::TSMVeltrano;
using vel::flows::TTituloPagar;
using vel::flows::TVencimentos;
using vel::db::DatabaseError;
using vel::db::DateTime;
using vel::test::rows;
using Rows = std::vector<std::string>;

namespace {

// Uses the ERP module fixture directly, with no simulator: each test calls the write-backs itself
// and reads the tables.
class PayablesWriteBacks : public vel::test::ErpModuleTest {};

// The invoice is always 900 and the launch id is key * 10, so key 1 shows launch 10 and key 3
// shows launch 30 in the expected rows.
TDespesas provision(const char* tipo, double key, double company, double account, double value) {
    TDespesas r;
    r.TIPO_TRANSACAO = tipo;
    r.ID_INVOICE = 900;
    r.ID_DESPESA_PREVISAO = key;
    r.DATA_CRIACAO = DateTime{2026, 12, 1, 0, 0, 0};
    r.DATA_PREVISAO = DateTime{2026, 12, 20, 0, 0, 0};
    r.USUARIO = "veltrano";
    r.CONTA_CONTABIL = account;
    r.CODIGO_EMPRESA = company;
    r.VALOR = value;
    r.ID_LANCAMENTO_KOVA = key * 10;
    return r;
}

// Under "1", a provision whose invoice and account match an existing row adds its value there;
// otherwise it inserts a row.
TEST_F(PayablesWriteBacks, ExpenseProvisionsAccumulatePerInvoiceAndAccount) {
    const char* table =
        "SELECT ID_INVOICE_DESPESA_PREVISAO, ID_INVOICE, CODIGO_EMPRESA, CODIGO_CONTA_CONTABIL, DATA_CRIACAO, DATA_PREVISAO, "
        "USUARIO_CRIACAO, VALOR, ID_LANCAMENTO_KOVA FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO ORDER BY 1";
    // 100.25 plus the 50.5 added next gives the 150.75 in row 1. Key 2 never becomes a row of its
    // own.
    vel::flows::AtualizaDespesas(module_, provision("1", 1, 1, 3001, 100.25));
    // Same invoice and account under another key, company and dates: added to the first row,
    // whose key, company, dates and launch stay.
    TDespesas again = provision("1", 2, 2, 3001, 50.5);
    again.DATA_PREVISAO = DateTime{2027, 1, 5, 0, 0, 0};
    vel::flows::AtualizaDespesas(module_, again);
    // Account 3002 matches no row, so key 3 is inserted with launch 30.
    vel::flows::AtualizaDespesas(module_, provision("1", 3, 1, 3002, 7));  // another account: a row of its own
    EXPECT_EQ(q(table), (Rows{"1|900|1|3001|2026-12-01 00:00:00|2026-12-20 00:00:00|veltrano|150.75|10",
                              "3|900|1|3002|2026-12-01 00:00:00|2026-12-20 00:00:00|veltrano|7|30"}));

    // "2" replaces the row found by key and company; another company's key finds nothing.
    TDespesas update = provision("2", 3, 1, 3003, 9);
    update.ID_INVOICE = 901;
    update.DATA_CRIACAO = DateTime{2026, 12, 2, 10, 30, 0};
    update.DATA_PREVISAO = DateTime{2026, 12, 31, 0, 0, 0};
    update.USUARIO = "outro";
    update.ID_LANCAMENTO_KOVA = 99;
    vel::flows::AtualizaDespesas(module_, update);
    // Key 1 belongs to company 1, so this company-2 update matches nothing and row 1 keeps 150.75.
    vel::flows::AtualizaDespesas(module_, provision("2", 1, 2, 3001, 1));
    EXPECT_EQ(q(table), (Rows{"1|900|1|3001|2026-12-01 00:00:00|2026-12-20 00:00:00|veltrano|150.75|10",
                              "3|901|1|3003|2026-12-02 10:30:00|2026-12-31 00:00:00|outro|9|99"}));
}

// The insert turns an advance of 0 into null and writes "." as the bank's title number. The update
// stores the advance as given and sets the write-off type.
TEST_F(PayablesWriteBacks, PayableInsertAndUpdateTreatTheAdvanceAndWriteOffDifferently) {
    const char* table =
        "SELECT SEQUENCIAL_TITULO_PAGAR, CODIGO_EMPRESA, CODIGO_FORNECEDOR, DATA_EMISSAO, DATA_VENCIMENTO_ORIGINAL, "
        "DATA_VENCIMENTO, VALOR, NUMERO_TITULO, SEQUENCIAL_ESPECIE_TITULO, ORIGEM, CODIGO_INDICE, CODIGO_EMPRESA_LOCAL, "
        "ID_ADIANTAMENTO_FORNECEDOR, CODIGO_TIPO_BAIXA, NUMERO_TITULO_BANCO FROM ARVEN_FIN.TITULO_PAGAR ORDER BY 1";
    TTituloPagar r;
    r.SEQUENCIAL_TITULO_PAGAR = 10;
    r.CODIGO_FORNECEDOR = 700;
    r.DATA_EMISSAO = DateTime{2026, 11, 3, 0, 0, 0};
    r.DATA_VENCIMENTO_ORIGINAL = DateTime{2026, 12, 3, 0, 0, 0};
    r.DATA_VENCIMENTO = DateTime{2026, 12, 4, 0, 0, 0};
    r.VALOR = 1234.56;
    r.NUMERO_TITULO = "NF-1";
    r.SEQUENCIAL_ESPECIE_TITULO = 5;
    r.ORIGEM = "K";
    r.CODIGO_EMPRESA = 1;
    r.CODIGO_INDICE = 2;
    r.CODIGO_EMPRESA_LOCAL = 1;
    // 0 means no advance on insert, so row 10's ID_ADIANTAMENTO_FORNECEDOR is null.
    r.ID_ADIANTAMENTO_FORNECEDOR = 0;
    r.TIPO_TRANSACAO = "1";
    vel::flows::AtualizaTituloPagar(module_, r);
    r.SEQUENCIAL_TITULO_PAGAR = 11;
    // A non-zero advance, 44, is stored as is.
    r.ID_ADIANTAMENTO_FORNECEDOR = 44;
    vel::flows::AtualizaTituloPagar(module_, r);
    EXPECT_EQ(q(table), (Rows{
                            "10|1|700|2026-11-03 00:00:00|2026-12-03 00:00:00|2026-12-04 00:00:00|1234.56|NF-1|5|K|2|1|<null>|<null>|.",
                            "11|1|700|2026-11-03 00:00:00|2026-12-03 00:00:00|2026-12-04 00:00:00|1234.56|NF-1|5|K|2|1|44|<null>|.",
                        }));

    // "2": by company and key; the advance is stored as given (0 stays 0), the write-off type
    // becomes 0 and the bank's title number is not touched.
    TTituloPagar u = r;
    u.TIPO_TRANSACAO = "2";
    u.SEQUENCIAL_TITULO_PAGAR = 11;
    u.CODIGO_FORNECEDOR = 701;
    u.DATA_EMISSAO = DateTime{2026, 11, 4, 9, 15, 0};
    u.DATA_VENCIMENTO_ORIGINAL = DateTime{2027, 1, 3, 0, 0, 0};
    u.DATA_VENCIMENTO = DateTime{2027, 1, 4, 0, 0, 0};
    u.VALOR = 10.5;
    u.NUMERO_TITULO = "NF-2";
    u.SEQUENCIAL_ESPECIE_TITULO = 6;
    u.ORIGEM = "A";
    u.CODIGO_INDICE = 1;
    u.CODIGO_EMPRESA_LOCAL = 3;
    // On update the 0 is stored as 0, not null, and CODIGO_TIPO_BAIXA becomes 0 as well.
    u.ID_ADIANTAMENTO_FORNECEDOR = 0;
    vel::flows::AtualizaTituloPagar(module_, u);
    u.SEQUENCIAL_TITULO_PAGAR = 10;
    u.CODIGO_EMPRESA = 2;  // payable 10 belongs to company 1: nothing changes
    // The update matches on company and key together, so company 2 with key 10 finds no row.
    vel::flows::AtualizaTituloPagar(module_, u);
    EXPECT_EQ(q(table), (Rows{
                            "10|1|700|2026-11-03 00:00:00|2026-12-03 00:00:00|2026-12-04 00:00:00|1234.56|NF-1|5|K|2|1|<null>|<null>|.",
                            "11|1|701|2026-11-04 09:15:00|2027-01-03 00:00:00|2027-01-04 00:00:00|10.5|NF-2|6|A|1|3|0|0|.",
                        }));
}

// The insert leaves the payable link null; only an update writes it.
TEST_F(PayablesWriteBacks, AdvanceIsTiedToItsPayableOnlyByAnUpdate) {
    const char* table =
        "SELECT ID_ADIANTAMENTO_FORNECEDOR, CODIGO_EMPRESA, CODIGO_FORNECEDOR, DATA_CRIACAO, USUARIO_CRIACAO, VALOR_ADIANTAMENTO, "
        "SEQUENCIAL_TITULO_PAGAR, ORIGEM FROM ARVEN_FIN.ADIANTAMENTO_FORNECEDOR ORDER BY 1";
    TAdiantamento r;
    r.ID_Adiantamento_Fornecedor = 5;
    r.Codigo_Empresa = 3;
    r.Codigo_Fornecedor = 700;
    r.Data_Criacao = DateTime{2026, 12, 1, 14, 5, 9};
    r.Valor_Adiantamento = 800;
    // The insert stores USUARIO_CRIACAO as "ARVEN" whatever the record holds, and leaves this
    // field out.
    r.Sequencial_Titulo_Pagar = 55;  // not stored by the insert
    r.Origem = "A";
    r.Tipo_Transacao = "1";
    vel::flows::AtualizaAdiantamento(module_, r);
    EXPECT_EQ(q(table), Rows{"5|3|700|2026-12-01 14:05:09|ARVEN|800|<null>|A"});

    r.Tipo_Transacao = "2";
    r.Codigo_Fornecedor = 701;
    r.Valor_Adiantamento = 750;
    r.Origem = "B";
    r.Codigo_Empresa = 1;  // another company's advance 5: nothing changes
    // Company 1 does not own advance 5, so the row stays exactly as inserted.
    vel::flows::AtualizaAdiantamento(module_, r);
    EXPECT_EQ(q(table), Rows{"5|3|700|2026-12-01 14:05:09|ARVEN|800|<null>|A"});
    r.Codigo_Empresa = 3;
    // Company 3 matches: supplier, value and origin change, the payable 55 is written, and the
    // creation date and user stay.
    vel::flows::AtualizaAdiantamento(module_, r);
    EXPECT_EQ(q(table), Rows{"5|3|701|2026-12-01 14:05:09|ARVEN|750|55|B"});
}

TEST_F(PayablesWriteBacks, PayableCostSharesAccumulateUnlessTheirCostObjectIsNone) {
    const char* table =
        "SELECT SEQUENCIAL_TITULO_PAGAR, NVL(CODIGO_OBJETO_CUSTO, -1), CODIGO_EMPENHO, VALOR, ORIGEM, ID_CUSTO_TITULO_PAGAR "
        "FROM ARVEN_FIN.CUSTO_TITULO_PAGAR ORDER BY ID_CUSTO_TITULO_PAGAR";
    // Parameter order is tipo, payable, object, commitment, value, id; the id is the table's key.
    auto cost = [](const char* tipo, double payable, double object, double commitment, double value, double id) {
        TCusto r;
        r.SEQUENCIAL_TITULO_PAGAR = payable;
        r.CODIGO_OBJETO_CUSTO = object;
        r.VALOR = value;
        r.CODIGO_EMPENHO = commitment;
        r.ORIGEM = "K";
        r.ID_CUSTO_TITULO_PAGAR = id;
        r.TIPO_TRANSACAO = tipo;
        return r;
    };
    // Rows accumulate when payable, commitment and cost object all match: 100 + 25.5 = 125.5 under
    // id 1, and id 2 is never stored.
    vel::flows::AtualizaCusto(module_, cost("1", 10, 7, 8, 100, 1));
    vel::flows::AtualizaCusto(module_, cost("1", 10, 7, 8, 25.5, 2));  // same payable, commitment and object: added
    vel::flows::AtualizaCusto(module_, cost("1", 10, 7, 9, 3, 3));     // another commitment
    // A cost object of 0 is stored as null. Null never equals a stored null in the match, so ids 4
    // and 5 stay separate rows.
    vel::flows::AtualizaCusto(module_, cost("1", 10, 0, 8, 4, 4));     // no cost object: stored as null ...
    vel::flows::AtualizaCusto(module_, cost("1", 10, 0, 8, 5, 5));     // ... and never matched, so inserted again
    vel::flows::AtualizaCusto(module_, cost("1", 11, 7, 8, 6, 6));     // another payable
    EXPECT_EQ(q(table), (Rows{"10|7|8|125.5|K|1", "10|7|9|3|K|3", "10|-1|8|4|K|4", "10|-1|8|5|K|5", "11|7|8|6|K|6"}));

    // "2" rewrites every cost share of the payable, a cost object of 0 as null.
    TCusto u = cost("2", 10, 0, 12, 1.5, 20);
    u.ORIGEM = "Z";
    vel::flows::AtualizaCusto(module_, u);
    EXPECT_EQ(q(table), (Rows{"11|7|8|6|K|6", "10|-1|12|1.5|Z|20", "10|-1|12|1.5|Z|20", "10|-1|12|1.5|Z|20",
                              "10|-1|12|1.5|Z|20"}));
}

// Note cost shares accumulate only when note, commitment, account, cost object and origin all
// match. Changing any one of them inserts a new row.
TEST_F(PayablesWriteBacks, NoteCostSharesAccumulateWhenAllFiveKeysMatch) {
    const char* table =
        "SELECT ID_NOTA_ENTRADA_CUSTO, SEQUENCIAL_NOTA_ENTRADA, VALOR, CODIGO_EMPENHO, ORIGEM, CODIGO_CONTA_CONTABIL, "
        "CODIGO_OBJETO_CUSTO FROM ARVEN_MAT.NOTA_ENTRADA_CUSTO ORDER BY 1";
    auto share = [](const char* tipo, double id, double note, double commitment, double account, double object,
                    const char* origin, double value) {
        TNotaCusto r;
        r.SEQUENCIAL_NOTA_ENTRADA = note;
        r.CODIGO_OBJETO_CUSTO = object;
        r.VALOR = value;
        r.CODIGO_EMPENHO = commitment;
        r.ORIGEM = origin;
        r.ID_NOTA_ENTRADA_CUSTO = id;
        r.CODIGO_CONTA_CONTABIL = account;
        r.TIPO_TRANSACAO = tipo;
        return r;
    };
    vel::flows::AtualizaNotaCusto(module_, share("1", 1, 20, 8, 3001, 555, "K", 10));
    // 10 + 0.25 = 10.25 under id 1; id 2 is not stored.
    vel::flows::AtualizaNotaCusto(module_, share("1", 2, 20, 8, 3001, 555, "K", 0.25));  // all five match: added
    // One key different each time: rows of their own.
    vel::flows::AtualizaNotaCusto(module_, share("1", 3, 21, 8, 3001, 555, "K", 1));
    vel::flows::AtualizaNotaCusto(module_, share("1", 4, 20, 9, 3001, 555, "K", 2));
    vel::flows::AtualizaNotaCusto(module_, share("1", 5, 20, 8, 3002, 555, "K", 3));
    vel::flows::AtualizaNotaCusto(module_, share("1", 6, 20, 8, 3001, 556, "K", 4));
    vel::flows::AtualizaNotaCusto(module_, share("1", 7, 20, 8, 3001, 555, "P", 5));
    EXPECT_EQ(q(table), (Rows{"1|20|10.25|8|K|3001|555", "3|21|1|8|K|3001|555", "4|20|2|9|K|3001|555", "5|20|3|8|K|3002|555",
                              "6|20|4|8|K|3001|556", "7|20|5|8|P|3001|555"}));

    // "2" rewrites every cost share of the note and keeps their ids.
    vel::flows::AtualizaNotaCusto(module_, share("2", 99, 20, 12, 3009, 0, "Z", 7));
    EXPECT_EQ(q(table), (Rows{"1|20|7|12|Z|3009|0", "3|21|1|8|K|3001|555", "4|20|7|12|Z|3009|0", "5|20|7|12|Z|3009|0",
                              "6|20|7|12|Z|3009|0", "7|20|7|12|Z|3009|0"}));
}

// The insert stores DATA_EMISSAO as its day only and fills DATA_ENTRADA with that same day. The
// record's DATA_ENTRADA goes to DATA_LIVRO.
TEST_F(PayablesWriteBacks, EntryNoteInsertKeepsTheEmissionDayAndUpdateItsTime) {
    const char* table =
        "SELECT SEQUENCIAL_NOTA_ENTRADA, CODIGO_FORNECEDOR, CODIGO_EMPRESA, NOTA_ENTRADA, SERIE, ESPECIE, DATA_EMISSAO, "
        "DATA_ENTRADA, DATA_LIVRO, VALOR_TOTAL, TOTAL_PRODUTOS, SEQUENCIAL_CATEGORIA_ENTRADA, ORIGEM, CHAVE_ACESSO_NFE, "
        "CODIGO_INDICE FROM ARVEN_MAT.NOTA_ENTRADA ORDER BY 1";
    TNotaEntrada r;
    r.SEQUENCIAL_NOTA_ENTRADA = 20;
    r.CODIGO_FORNECEDOR = 700;
    r.CODIGO_EMPRESA = 1;
    r.NOTA_ENTRADA = 4567;
    r.SERIE = "1";
    r.ESPECIE = "NFS";
    r.DATA_EMISSAO = DateTime{2026, 12, 5, 14, 30, 0};
    r.DATA_ENTRADA = DateTime{2026, 12, 7, 9, 0, 0};
    r.VALOR_TOTAL = 300.1;
    r.TOTAL_PRODUTOS = 300.1;
    r.SEQUENCIAL_CATEGORIA_ENTRADA = 33;
    r.ORIGEM = "K";
    // An empty access key is stored as null, as the <null> in the first expected row shows.
    r.CHAVE_ACESSO_NFE = "";  // no access key: null
    r.CODIGO_INDICE = 1;
    r.TIPO_TRANSACAO = "1";
    vel::flows::AtualizaNotaEntrada(module_, r);
    // 14:30 on the 5th becomes 2026-12-05 00:00:00 twice, and 2026-12-07 09:00:00 lands in
    // DATA_LIVRO.
    EXPECT_EQ(q(table), Rows{"20|700|1|4567|1|NFS|2026-12-05 00:00:00|2026-12-05 00:00:00|2026-12-07 09:00:00|300.1|300.1|33|K|"
                             "<null>|1"});

    TNotaEntrada u = r;
    u.TIPO_TRANSACAO = "2";
    u.CODIGO_FORNECEDOR = 701;
    u.NOTA_ENTRADA = 4568;
    u.SERIE = "2";
    u.ESPECIE = "NF";
    u.DATA_EMISSAO = DateTime{2026, 12, 6, 10, 15, 0};
    u.DATA_ENTRADA = DateTime{2026, 12, 8, 0, 0, 0};
    u.VALOR_TOTAL = 310;
    u.TOTAL_PRODUTOS = 305;
    u.SEQUENCIAL_CATEGORIA_ENTRADA = 34;
    u.ORIGEM = "P";
    u.CHAVE_ACESSO_NFE = "35261211111111000111550010000045681000045680";
    u.CODIGO_INDICE = 2;
    // Matching is by company and note, so company 2 leaves company 1's note 20 untouched.
    u.CODIGO_EMPRESA = 2;  // note 20 is company 1's: nothing changes
    vel::flows::AtualizaNotaEntrada(module_, u);
    u.CODIGO_EMPRESA = 1;
    vel::flows::AtualizaNotaEntrada(module_, u);
    // The update keeps DATA_EMISSAO's time (10:15), leaves the DATA_ENTRADA column at the inserted
    // day, and writes the new DATA_ENTRADA into DATA_LIVRO.
    EXPECT_EQ(q(table), Rows{"20|701|1|4568|2|NF|2026-12-06 10:15:00|2026-12-05 00:00:00|2026-12-08 00:00:00|310|305|34|P|"
                             "35261211111111000111550010000045681000045680|2"});
}

TEST_F(PayablesWriteBacks, MaturitiesAndInvoiceSharesInsertAndUpdate) {
    const char* maturities =
        "SELECT SEQUENCIAL_NOTA_ENTRADA, DATA_VENCIMENTO, VALOR, CODIGO_FORNECEDOR, SEQUENCIAL_TITULO_PAGAR, VALOR_PAGO "
        "FROM ARVEN_MAT.VENCIMENTOS_NOTA ORDER BY 1, 2";
    auto maturity = [](const char* tipo, double note, const DateTime& due, double value) {
        TVencimentos r;
        r.DATA_VENCIMENTO = due;
        r.SEQUENCIAL_NOTA_ENTRADA = note;
        r.VALOR = value;
        r.CODIGO_FORNECEDOR = 700;
        // Payable is note + 100 and paid is half the value, so note 20 at 100 shows payable 120
        // and paid 50.
        r.SEQUENCIAL_TITULO_PAGAR = note + 100;
        r.VALOR_PAGO = value / 2;
        r.TIPO_TRANSACAO = tipo;
        return r;
    };
    vel::flows::AtualizaVencimentos(module_, maturity("1", 20, DateTime{2026, 12, 10, 8, 0, 0}, 100));
    // Maturities never accumulate: a second due date for the same note is a second row.
    vel::flows::AtualizaVencimentos(module_, maturity("1", 20, DateTime{2027, 1, 10, 0, 0, 0}, 100));  // a second one: no accumulation
    vel::flows::AtualizaVencimentos(module_, maturity("1", 21, DateTime{2026, 12, 15, 0, 0, 0}, 40));
    EXPECT_EQ(q(maturities), (Rows{"20|2026-12-10 08:00:00|100|700|120|50", "20|2027-01-10 00:00:00|100|700|120|50",
                                   "21|2026-12-15 00:00:00|40|700|121|20"}));
    // "2" rewrites every maturity of note 20, both rows becoming 2027-02-01 with 60 and paid 30;
    // note 21's maturity stays.
    vel::flows::AtualizaVencimentos(module_, maturity("2", 20, DateTime{2027, 2, 1, 0, 0, 0}, 60));  // every maturity of note 20
    EXPECT_EQ(q(maturities), (Rows{"20|2027-02-01 00:00:00|60|700|120|30", "20|2027-02-01 00:00:00|60|700|120|30",
                                   "21|2026-12-15 00:00:00|40|700|121|20"}));

    const char* shares = "SELECT ID_NOTA_ENTRADA_INVOICE, SEQUENCIAL_NOTA_ENTRADA, ID_INVOICE, VALOR FROM ARVEN_MAT.NOTA_ENTRADA_INVOICE ORDER BY 1";
    vel::flows::AtualizaEntradaInvoice(module_, TEntradaInvoice{1, 20, 900, 75.5, "1"});
    vel::flows::AtualizaEntradaInvoice(module_, TEntradaInvoice{2, 20, 901, 24.5, "1"});
    // "2" locates the share by its id alone and moves it to note 21 and invoice 902.
    vel::flows::AtualizaEntradaInvoice(module_, TEntradaInvoice{2, 21, 902, 30, "2"});  // by its key only
    EXPECT_EQ(q(shares), (Rows{"1|20|900|75.5", "2|21|902|30"}));
    // An insert with an id already in the table raises the database's DatabaseError rather than
    // accumulating or replacing.
    EXPECT_THROW(vel::flows::AtualizaEntradaInvoice(module_, TEntradaInvoice{1, 22, 903, 1, "1"}), DatabaseError);  // key taken
}

// Only the exact strings "1" and "2" select a branch; any other value must leave all eight tables
// unchanged.
TEST_F(PayablesWriteBacks, OtherTransactionTypesChangeNothing) {
    // One row in every table, keyed so that any branch run by mistake would change or add rows.
    auto& cnx = module_.CNX_Veltrano();
    vel::flows::AtualizaDespesas(module_, provision("1", 1, 1, 3001, 100));
    vel::flows::AtualizaAdiantamento(module_, TAdiantamento{5, 1, 700, DateTime{2026, 12, 1}, 800, 0, "A", "1"});
    TTituloPagar t;
    t.SEQUENCIAL_TITULO_PAGAR = 10;
    t.CODIGO_EMPRESA = 1;
    t.VALOR = 100;
    t.TIPO_TRANSACAO = "1";
    vel::flows::AtualizaTituloPagar(module_, t);
    vel::flows::AtualizaCusto(module_, TCusto{10, 7, 100, 8, "K", 1, "1"});
    TNotaEntrada n;
    n.SEQUENCIAL_NOTA_ENTRADA = 20;
    n.CODIGO_EMPRESA = 1;
    n.VALOR_TOTAL = 100;
    n.TIPO_TRANSACAO = "1";
    vel::flows::AtualizaNotaEntrada(module_, n);
    vel::flows::AtualizaNotaCusto(module_, TNotaCusto{20, 555, 100, 8, "K", 1, 3001, "1"});
    vel::flows::AtualizaVencimentos(module_, TVencimentos{DateTime{2026, 12, 10}, 20, 100, 700, 10, 0, "1"});
    vel::flows::AtualizaEntradaInvoice(module_, TEntradaInvoice{1, 20, 900, 100, "1"});

    // Each table must hold exactly its one seeded row; the combined rows are compared before and
    // after each type.
    auto snapshot = [&] {
        Rows all;
        for (const char* sql : {"SELECT * FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO", "SELECT * FROM ARVEN_FIN.ADIANTAMENTO_FORNECEDOR",
                                "SELECT * FROM ARVEN_FIN.TITULO_PAGAR", "SELECT * FROM ARVEN_FIN.CUSTO_TITULO_PAGAR",
                                "SELECT * FROM ARVEN_MAT.NOTA_ENTRADA", "SELECT * FROM ARVEN_MAT.NOTA_ENTRADA_CUSTO",
                                "SELECT * FROM ARVEN_MAT.VENCIMENTOS_NOTA", "SELECT * FROM ARVEN_MAT.NOTA_ENTRADA_INVOICE"}) {
            Rows r = rows(cnx, sql);
            EXPECT_EQ(r.size(), 1u) << sql;
            all.insert(all.end(), r.begin(), r.end());
        }
        return all;
    };
    const Rows before = snapshot();

    // " 1" and "2 " show the type is not trimmed, and "12" that it is not matched by prefix.
    for (const char* tipo : {"3", "", "0", "12", " 1", "2 "}) {
        SCOPED_TRACE(std::string("TIPO_TRANSACAO \"") + tipo + "\"");
        // Keys match the seeded rows, so a "1" branch would accumulate or add and a "2" branch
        // would overwrite.
        vel::flows::AtualizaDespesas(module_, provision(tipo, 1, 1, 3001, 5));
        vel::flows::AtualizaAdiantamento(module_, TAdiantamento{5, 1, 701, DateTime{2026, 12, 2}, 5, 10, "B", tipo});
        TTituloPagar tt = t;
        tt.VALOR = 5;
        tt.TIPO_TRANSACAO = tipo;
        vel::flows::AtualizaTituloPagar(module_, tt);
        vel::flows::AtualizaCusto(module_, TCusto{10, 7, 5, 8, "K", 2, tipo});
        TNotaEntrada nn = n;
        nn.VALOR_TOTAL = 5;
        nn.TIPO_TRANSACAO = tipo;
        vel::flows::AtualizaNotaEntrada(module_, nn);
        vel::flows::AtualizaNotaCusto(module_, TNotaCusto{20, 555, 5, 8, "K", 2, 3001, tipo});
        vel::flows::AtualizaVencimentos(module_, TVencimentos{DateTime{2026, 12, 11}, 20, 5, 700, 10, 5, tipo});
        vel::flows::AtualizaEntradaInvoice(module_, TEntradaInvoice{1, 20, 900, 5, tipo});
        // Compared after all eight calls for each type, so any stray branch shows up under that
        // type's trace.
        EXPECT_EQ(snapshot(), before);
    }
}

// The write-backs neither begin, commit nor roll back: the caller owns the transaction.
TEST_F(PayablesWriteBacks, RunInsideTheCallersTransactionAndLeaveItToTheCaller) {
    auto& cnx = module_.CNX_Veltrano();
    const char* payables = "SELECT SEQUENCIAL_TITULO_PAGAR FROM ARVEN_FIN.TITULO_PAGAR ORDER BY 1";
    TTituloPagar t;
    t.CODIGO_EMPRESA = 1;
    t.TIPO_TRANSACAO = "1";

    // Begun by the test, not by the write-backs.
    cnx.begin();
    t.SEQUENCIAL_TITULO_PAGAR = 10;
    vel::flows::AtualizaTituloPagar(module_, t);
    vel::flows::AtualizaDespesas(module_, provision("1", 1, 1, 3001, 100));
    // A failing write (the payable's key again) raises the database's error and neither
    // commits nor rolls back: the earlier writes are still in the open transaction.
    EXPECT_THROW(vel::flows::AtualizaTituloPagar(module_, t), DatabaseError);
    // The failed insert leaves the transaction open, with payable 10 and the provision still
    // pending in it.
    EXPECT_TRUE(cnx.inTransaction());
    EXPECT_EQ(q(payables), Rows{"10"});
    // The rollback removes both earlier writes: the payable and the provision.
    cnx.rollback();
    EXPECT_TRUE(q(payables).empty());
    EXPECT_TRUE(q("SELECT * FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO").empty());

    // The same queries serve the next document.
    cnx.begin();
    t.SEQUENCIAL_TITULO_PAGAR = 11;
    vel::flows::AtualizaTituloPagar(module_, t);
    cnx.commit();
    EXPECT_EQ(q(payables), Rows{"11"});
}

}  // namespace
