// The ERP reference lookups on a small embedded ERP: one table of questions with the keys the
// ERP holds, then the lookups whose answer depends on more than one row (head office, tax
// number, payment-order keys) and the ones that must not touch the database at all.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/tsm_veltrano.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/payables_writebacks.h"
#include "db/sqlite_backend.h"
#include "erp_module_fixture.h"
#include "test_support.h"

using vel::core::TSMVeltrano;
using vel::db::DatabaseError;
using vel::db::DateTime;

namespace {

// Companies: 1 is the head office of branch 2 (also a company of its own) and of branch 7
// (registered only as a branch); 3 stands alone; 4 has no tax number.
// Entities 500 (tax number of company 3) and 501 (no tax number).
// Bank accounts numbered 12345 exist at bank 33 for companies 1, 2 and 0, and at bank 10000
// for company 1, so each rule on bank and company leads to a different key.
const char* kErp = R"(
INSERT INTO ARVEN_FIS.EMPRESA (CODIGO_EMPRESA, CGC, REFERENCIA_KOVA, ID_ORGANIZACAO_KOVA, CODIGO_AREA_NEG_KOVA)
  VALUES (1, '11111111000111', 'REF-1', 'ORG-1', 'AREA-1');
INSERT INTO ARVEN_FIS.EMPRESA (CODIGO_EMPRESA, CGC, REFERENCIA_KOVA, ID_ORGANIZACAO_KOVA, CODIGO_AREA_NEG_KOVA)
  VALUES (2, '11111111000222', 'REF-2', 'ORG-2', 'AREA-2');
INSERT INTO ARVEN_FIS.EMPRESA (CODIGO_EMPRESA, CGC, REFERENCIA_KOVA, ID_ORGANIZACAO_KOVA, CODIGO_AREA_NEG_KOVA)
  VALUES (3, '33333333000133', 'AREA-1', 'REF-1', 'ORG-1');
INSERT INTO ARVEN_FIS.EMPRESA (CODIGO_EMPRESA, CGC) VALUES (4, NULL);
INSERT INTO ARVEN_FIS.FILIAL (CODIGO_EMPRESA, CODIGO_EMPRESA_FILIAL) VALUES (1, 2);
INSERT INTO ARVEN_FIS.FILIAL (CODIGO_EMPRESA, CODIGO_EMPRESA_FILIAL) VALUES (1, 7);
INSERT INTO ARVEN_VEN.ENTIDADE (ID_ENTIDADE, CODIGO_ENTIDADE, CPF_CNPJ) VALUES (1, 500, '33333333000133');
INSERT INTO ARVEN_VEN.ENTIDADE (ID_ENTIDADE, CODIGO_ENTIDADE, CPF_CNPJ) VALUES (2, 501, NULL);

INSERT INTO ARVEN_GER.EMPENHO (CODIGO_EMPENHO, CODIGO_CONTA_CONTABIL) VALUES (8, 3001);
INSERT INTO ARVEN_VEN.PARAMETRO_EXPORTACAO (CODIGO_EMPRESA, HISTORICO_LIBERACAO_PRONTO, HISTORICO_LIBERACAO_ACC, HISTORICO_LIBERACAO_ACE)
  VALUES (1, 11, 12, 13);
INSERT INTO ARVEN_VEN.ORDEM_VENDA (ID_ORDEM_VENDA, ID_IDIOMA) VALUES (70, 2);
INSERT INTO ARVEN_VEN.ORDEM_VENDA (ID_ORDEM_VENDA, ID_IDIOMA) VALUES (71, 1);
INSERT INTO ARVEN_VEN.INVOICE (ID_INVOICE, NUMERO_INVOICE, ID_ORDEM_VENDA) VALUES (900, 'INV-1', 70);
INSERT INTO ARVEN_VEN.INVOICE (ID_INVOICE, NUMERO_INVOICE, ID_ORDEM_VENDA) VALUES (901, 'INV-1', 71);
INSERT INTO ARVEN_FIN.INDICE (CODIGO_INDICE, CODIGO_MOEDA) VALUES (1, 'BRL');
INSERT INTO ARVEN_FIN.INDICE (CODIGO_INDICE, CODIGO_MOEDA) VALUES (2, 'USD');
INSERT INTO ARVEN_VEN.PRODUTO (SEQUENCIAL_PRODUTO, CODIGO_PRODUTO) VALUES (80, 1234);
INSERT INTO ARVEN_VEN.PRODUTO_PCP (SEQUENCIAL_PRODUTO, ID_IDIOMA, DESCRICAO, DESCRICAO_MINISTERIO) VALUES (80, 2, 'Beef cuts', 'Frozen');
INSERT INTO ARVEN_VEN.PRODUTO_PCP (SEQUENCIAL_PRODUTO, ID_IDIOMA, DESCRICAO, DESCRICAO_MINISTERIO) VALUES (80, 1, 'Cortes', 'Congelado');
INSERT INTO ARVEN_VEN.INVOICE_DESPESA_PREVISAO (ID_INVOICE_DESPESA_PREVISAO, ID_LANCAMENTO_KOVA) VALUES (15, 7777);
INSERT INTO ARVEN_MAT.TIPO_PAGAMENTO_CATEGORIA (CODIGO_TIPO_PAGAMENTO, SEQUENCIAL_CATEGORIA_ENTRADA) VALUES (3, 33);

INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, ORIGEM, NUMERO_TITULO) VALUES (100, 900, 'A', 'AD-1');
INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, ORIGEM, NUMERO_TITULO) VALUES (101, 900, 'N', 'AD-2');
INSERT INTO ARVEN_FIN.TITULO_PAGAR (SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, ORIGEM, NUMERO_TITULO) VALUES (102, 900, 'A', 'AD-3');
INSERT INTO ARVEN_MAT.VENCIMENTOS_NOTA (SEQUENCIAL_NOTA_ENTRADA, SEQUENCIAL_TITULO_PAGAR) VALUES (1, 102);

INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, POSSUI_CENTRO_CUSTO) VALUES (3001, 1, 41101, 1);
INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, POSSUI_CENTRO_CUSTO) VALUES (3002, 3, 41101, 1);
INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, POSSUI_CENTRO_CUSTO) VALUES (3003, 1, 41102, 1);
INSERT INTO ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA (CODIGO_CONTA_CONTABIL, CODIGO_OBJETO_CUSTO) VALUES (3001, 555);

INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO (ID_CONTRATO_CAMBIO, NUMERO_CONTRATO, OPERACAO) VALUES (300, 'ACC-1', 'P');
INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO (ID_CONTRATO_CAMBIO, NUMERO_CONTRATO, OPERACAO) VALUES (301, 'ACC-2', 'C');
INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO (ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, NUMERO_ORDEM_PAGAMENTO) VALUES (50, 1, 'OP-1');
INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO (ID_ORDEM_PAGAMENTO, CODIGO_EMPRESA, NUMERO_ORDEM_PAGAMENTO) VALUES (51, 3, 'OP-3');
INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_ITEM (ID_ORDEM_PAGAMENTO_ITEM, ID_ORDEM_PAGAMENTO, ID_ORDEM_VENDA) VALUES (41, 50, 70);
INSERT INTO ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO (ID_ORDEM_PAGAMENTO_CONTRATO, ID_ORDEM_PAGAMENTO_ITEM, ID_CONTRATO_CAMBIO) VALUES (40, 41, 300);

INSERT INTO ARVEN_FIN.BANCO (CODIGO_BANCO) VALUES (1);
INSERT INTO ARVEN_FIN.BANCO (CODIGO_BANCO) VALUES (33);
INSERT INTO ARVEN_FIN.AGENCIA (SEQUENCIAL_AGENCIA, CODIGO_BANCO) VALUES (1, 33);
INSERT INTO ARVEN_FIN.AGENCIA (SEQUENCIAL_AGENCIA, CODIGO_BANCO) VALUES (2, 10000);
INSERT INTO ARVEN_FIN.CONTA_CORRENTE (SEQUENCIAL_CONTA_CORRENTE, SEQUENCIAL_AGENCIA, CODIGO_EMPRESA, NUMERO_CONTA) VALUES (20, 1, 1, 12345);
INSERT INTO ARVEN_FIN.CONTA_CORRENTE (SEQUENCIAL_CONTA_CORRENTE, SEQUENCIAL_AGENCIA, CODIGO_EMPRESA, NUMERO_CONTA) VALUES (21, 2, 1, 12345);
INSERT INTO ARVEN_FIN.CONTA_CORRENTE (SEQUENCIAL_CONTA_CORRENTE, SEQUENCIAL_AGENCIA, CODIGO_EMPRESA, NUMERO_CONTA) VALUES (23, 1, 2, 12345);
INSERT INTO ARVEN_FIN.CONTA_CORRENTE (SEQUENCIAL_CONTA_CORRENTE, SEQUENCIAL_AGENCIA, CODIGO_EMPRESA, NUMERO_CONTA) VALUES (24, 1, 0, 12345);
INSERT INTO ARVEN_FIN.PRODUTO_FINANCEIRO (ID_PRODUTO_FINANCEIRO, SEQUENCIAL_CONTA_CORRENTE, ATIVO, INICIO_VIGENCIA)
  VALUES (60, 20, 1, TO_DATE('2026-01-10', 'YYYY-MM-DD'));
INSERT INTO ARVEN_FIN.PRODUTO_FINANCEIRO (ID_PRODUTO_FINANCEIRO, SEQUENCIAL_CONTA_CORRENTE, ATIVO, INICIO_VIGENCIA)
  VALUES (61, 20, 0, TO_DATE('2025-01-01', 'YYYY-MM-DD'));
INSERT INTO ARVEN_FIN.PRODUTO_FINANCEIRO (ID_PRODUTO_FINANCEIRO, SEQUENCIAL_CONTA_CORRENTE, ATIVO, INICIO_VIGENCIA)
  VALUES (62, 21, 1, TO_DATE('2026-06-01', 'YYYY-MM-DD'));
)";

class ErpLookups : public vel::test::ErpModuleTest {
protected:
    void SetUp() override { vel::db::runScript(erp_.db(), kErp); }
};

// Each lookup answers a key as a double and 0 when nothing matches. The rows of kErp are set so
// that many cases differ from a neighbour in a single respect. For ReturnEmpresa type 3, "00500"
// is read as entity 500, whose tax number equals company 3's CGC, so the answer is 3. Entity 501
// has a NULL tax number and company 4 a NULL CGC, yet the answer is 0, so a NULL tax number does
// not match a NULL CGC. ReturnTitulo finds only payable 100: 101 has origin 'N', and 102 is
// referenced by a note maturity.
TEST_F(ErpLookups, AnswerTheErpKeyOrZero) {
    TSMVeltrano& m = module_;
    // Holds one row of the table, so lookups with different arguments can share one loop.
    struct Case {
        // Shown through SCOPED_TRACE, so a failure names the case it came from.
        const char* what;
        // Each lambda captures the module by reference and hides the lookup's own arguments behind
        // one signature.
        std::function<double()> call;
        // Compared exactly with the lookup's double. This holds because every key here is a whole
        // number that a double stores without rounding.
        double expected;
    };
    // Company 3 stores 'AREA-1', 'REF-1' and 'ORG-1' in shifted columns. So
    // ReturnEmpresa("AREA-1", 0) answering 1 rather than 3 shows that the type picks the column.
    // ReturnCCorrente with bank 10000 answers 20, company 1's bank-33 account, not 21.
    // ReturnCCorrenteMatriz with bank 10000 answers 21, so only the plain variant searches bank 33
    // instead. ReturnEmpresaMatriz(99) is 0, and ReturnCCorrenteMatriz for 99 answers 24, company
    // 0's account. At 2026-01-09 23:59:59 only inactive product 61 has started, so the answer is
    // 0.
    const std::vector<Case> cases = {
        {"commitment's account", [&] { return vel::flows::ReturnEmpenho(m, 8); }, 3001},
        {"unknown commitment", [&] { return vel::flows::ReturnEmpenho(m, 9); }, 0},

        {"company by business area (type 0)", [&] { return vel::flows::ReturnEmpresa(m, "AREA-1", 0); }, 1},
        {"company by Veltrano reference (type 1)", [&] { return vel::flows::ReturnEmpresa(m, "REF-1", 1); }, 1},
        {"company by organisation id (type 2)", [&] { return vel::flows::ReturnEmpresa(m, "ORG-1", 2); }, 1},
        {"type 0 looks only at the business area", [&] { return vel::flows::ReturnEmpresa(m, "REF-2", 0); }, 0},
        {"type 1 reference is matched exactly", [&] { return vel::flows::ReturnEmpresa(m, "ref-1", 1); }, 0},
        {"type 3: the company holding the entity's tax number", [&] { return vel::flows::ReturnEmpresa(m, "500", 3); }, 3},
        {"type 3: leading zeros of the entity code do not matter", [&] { return vel::flows::ReturnEmpresa(m, "00500", 3); }, 3},
        {"type 3: entity without tax number (a company without CGC is not it)", [&] { return vel::flows::ReturnEmpresa(m, "501", 3); }, 0},
        {"type 3: unknown entity", [&] { return vel::flows::ReturnEmpresa(m, "502", 3); }, 0},

        {"head office of a branch", [&] { return vel::flows::ReturnEmpresaMatriz(m, 2); }, 1},
        {"head office of a branch registered only as a branch", [&] { return vel::flows::ReturnEmpresaMatriz(m, 7); }, 1},
        {"head office of a head office", [&] { return vel::flows::ReturnEmpresaMatriz(m, 1); }, 1},
        {"a company without branches is its own head office", [&] { return vel::flows::ReturnEmpresaMatriz(m, 3); }, 3},
        {"head office of an unknown company", [&] { return vel::flows::ReturnEmpresaMatriz(m, 99); }, 0},

        {"release history AN", [&] { return vel::flows::ReturnHistorico(m, "AN", 1); }, 11},
        {"release history ACC", [&] { return vel::flows::ReturnHistorico(m, "ACC", 1); }, 12},
        {"release history ACE", [&] { return vel::flows::ReturnHistorico(m, "ACE", 1); }, 13},
        {"release history of another type", [&] { return vel::flows::ReturnHistorico(m, "XX", 1); }, 0},
        {"release history of a company without export parameters", [&] { return vel::flows::ReturnHistorico(m, "AN", 3); }, 0},

        {"invoice number within its sales order", [&] { return vel::flows::ReturnInvoice(m, "INV-1", 71); }, 901},
        {"invoice number of another order", [&] { return vel::flows::ReturnInvoice(m, "INV-1", 72); }, 0},
        {"currency", [&] { return vel::flows::ReturnMoeda(m, "USD"); }, 2},
        {"currency by its Veltrano name is not found", [&] { return vel::flows::ReturnMoeda(m, "REAL"); }, 0},

        {"payment-order link of a contract (type 0)", [&] { return vel::flows::ReturnPagtoContrato(m, 300, 0); }, 40},
        {"payment-order item of a contract (type 1)", [&] { return vel::flows::ReturnPagtoContrato(m, 300, 1); }, 41},
        {"contract without link, type 0", [&] { return vel::flows::ReturnPagtoContrato(m, 301, 0); }, 0},
        {"contract without link, type 1", [&] { return vel::flows::ReturnPagtoContrato(m, 301, 1); }, 0},

        {"financial product in force from its first day",
         [&] { return vel::flows::ReturnPFinanceiro(m, 20, DateTime{2026, 1, 10, 8, 0, 0}); }, 60},
        {"only the inactive product is in force the day before",
         [&] { return vel::flows::ReturnPFinanceiro(m, 20, DateTime{2026, 1, 9, 23, 59, 59}); }, 0},
        {"financial product not yet in force", [&] { return vel::flows::ReturnPFinanceiro(m, 21, DateTime{2026, 5, 31, 23, 59, 59}); }, 0},
        {"financial product at midnight of its start", [&] { return vel::flows::ReturnPFinanceiro(m, 21, DateTime{2026, 6, 1}); }, 62},

        {"product by part number", [&] { return vel::flows::ReturnProduto(m, 1234); }, 80},
        {"expense provision of a launch", [&] { return vel::flows::ReturnProvisaoDespesas(m, 7777); }, 15},
        {"entry category of a payment type", [&] { return vel::flows::ReturnTipoPagto(m, 3); }, 33},

        {"supplier advance", [&] { return vel::flows::ReturnTitulo(m, 900, "AD-1"); }, 100},
        {"advance of another supplier", [&] { return vel::flows::ReturnTitulo(m, 901, "AD-1"); }, 0},
        {"payable that is not an advance", [&] { return vel::flows::ReturnTitulo(m, 900, "AD-2"); }, 0},
        {"advance already referenced by a note maturity", [&] { return vel::flows::ReturnTitulo(m, 900, "AD-3"); }, 0},

        {"cost object of an account number", [&] { return vel::flows::ReturnConta(m, 41101); }, 555},
        {"account without cost-object mapping", [&] { return vel::flows::ReturnConta(m, 41102); }, 0},
        {"cost-centre flag of a mapped account", [&] { return vel::flows::FindObjeto(m, 41101); }, 1},
        {"cost-centre flag of an unmapped account", [&] { return vel::flows::FindObjeto(m, 41102); }, 0},
        {"accounting account of a company", [&] { return vel::flows::ReturnCContabil(m, 41101, 3); }, 3002},
        {"account number unknown to the company", [&] { return vel::flows::ReturnCContabil(m, 41101, 2); }, 0},

        {"exchange contract by number", [&] { return vel::flows::ReturnContrato(m, "ACC-2"); }, 301},
        {"exchange contract of operation P (type 0)", [&] { return vel::flows::ReturnCCambio(m, "ACC-1", 0); }, 300},
        {"type 0 skips contracts of other operations", [&] { return vel::flows::ReturnCCambio(m, "ACC-2", 0); }, 0},
        {"type 1 takes any operation", [&] { return vel::flows::ReturnCCambio(m, "ACC-2", 1); }, 301},

        {"payment-order item of a sales order", [&] { return vel::flows::ReturnOrdemItem(m, 50, 70); }, 41},
        {"payment order with no item for the sales order", [&] { return vel::flows::ReturnOrdemItem(m, 50, 71); }, 0},
        {"payment order by number and company", [&] { return vel::flows::ReturnOrdemPagto(m, "OP-1", 1); }, 50},
        {"payment order of another company", [&] { return vel::flows::ReturnOrdemPagto(m, "OP-3", 1); }, 0},
        {"stored payment order in any company", [&] { return vel::flows::ReturnOrdemPgto(m, "OP-3"); }, 51},

        {"registered bank", [&] { return vel::flows::ReturnBanco(m, 33); }, 33},
        {"unregistered bank", [&] { return vel::flows::ReturnBanco(m, 10000); }, 0},

        {"current account", [&] { return vel::flows::ReturnCCorrente(m, "12345", 33, 1); }, 20},
        {"current account with leading zeros", [&] { return vel::flows::ReturnCCorrente(m, "0012345", 33, 1); }, 20},
        {"bank 10000 is searched as bank 33", [&] { return vel::flows::ReturnCCorrente(m, "12345", 10000, 1); }, 20},
        {"a branch's own account", [&] { return vel::flows::ReturnCCorrente(m, "12345", 33, 2); }, 23},
        {"account at a bank the company has none at", [&] { return vel::flows::ReturnCCorrente(m, "12345", 1, 1); }, 0},
        {"empty account", [&] { return vel::flows::ReturnCCorrente(m, "", 33, 1); }, 0},
        {"head-office account of a branch", [&] { return vel::flows::ReturnCCorrenteMatriz(m, "12345", 33, 2); }, 20},
        {"head-office account keeps bank 10000", [&] { return vel::flows::ReturnCCorrenteMatriz(m, "12345", 10000, 2); }, 21},
        {"head-office account of company 0 searches company 0", [&] { return vel::flows::ReturnCCorrenteMatriz(m, "12345", 33, 0); }, 24},
        {"head-office account of an unknown company", [&] { return vel::flows::ReturnCCorrenteMatriz(m, "12345", 33, 99); }, 24},
        {"empty head-office account", [&] { return vel::flows::ReturnCCorrenteMatriz(m, "", 33, 2); }, 0},
    };
    // Runs every case even after one fails. A failed EXPECT_EQ does not stop the loop, and a
    // thrown exception becomes a recorded failure instead of ending the test, so one bad case
    // cannot hide the rest.
    for (const auto& c : cases) {
        // Tags every failure raised in this iteration with the case's description.
        SCOPED_TRACE(c.what);
        try {
            EXPECT_EQ(c.call(), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "raised: " << e.what();
        }
    }
}

// Order 70 is in language 2, so the language-2 PRODUTO_PCP row is used. Its DESCRICAO_MINISTERIO
// 'Frozen' comes first, then DESCRICAO 'Beef cuts', joined by one space. Order 71 picks the
// language-1 row the same way. An unknown order (72) or part number (4321) answers the empty
// string rather than throwing.
TEST_F(ErpLookups, DescriptionIsInTheOrdersLanguage) {
    EXPECT_EQ(vel::flows::ReturnDescricao(module_, 70, 1234), "Frozen Beef cuts");
    EXPECT_EQ(vel::flows::ReturnDescricao(module_, 71, 1234), "Congelado Cortes");
    EXPECT_EQ(vel::flows::ReturnDescricao(module_, 72, 1234), "");
    EXPECT_EQ(vel::flows::ReturnDescricao(module_, 70, 4321), "");
}

TEST_F(ErpLookups, OperationCodeOfAContractText) {
    // Only the exact text "CONTRATO ACC" maps to "C". Lower case, a leading or trailing space,
    // another contract type and the empty text all give "A". ReturnOperacao takes no module, so it
    // answers without the ERP.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CONTRATO ACC", "C"}, {"contrato acc", "A"}, {"CONTRATO ACC ", "A"}, {" CONTRATO ACC", "A"},
        {"CONTRATO ACE", "A"}, {"", "A"},
    };
    // Quotes the text in failure messages so leading and trailing spaces stay visible.
    for (const auto& [text, code] : cases) EXPECT_EQ(vel::flows::ReturnOperacao(text), code) << '"' << text << '"';
}

// An order number that is not stored still gets a positive key, drawn anew at each call, so two
// calls for "OP-9" differ.
TEST_F(ErpLookups, UnknownPaymentOrderGetsANewKeyAtEachCall) {
    const double first = vel::flows::ReturnOrdemPgto(module_, "OP-9");
    const double second = vel::flows::ReturnOrdemPgto(module_, "OP-9");
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    // A stored number draws nothing; the keys come from the payment-order sequence and
    // nothing is written.
    EXPECT_EQ(vel::flows::ReturnOrdemPgto(module_, "OP-1"), 50);
    // The sequence's next value is exactly second + 1, so the call for "OP-1" drew nothing after
    // the second draw. oracleNumberText turns the expected number into the text form that q
    // returns.
    EXPECT_EQ(q("SELECT ARVEN_FIN.SQ_ORDEM_PAGAMENTO.NEXTVAL FROM DUAL"),
              std::vector<std::string>{vel::db::oracleNumberText(second + 1)});
    // Still only the two orders of kErp: the drawn keys were never inserted.
    EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_FIN.ORDEM_PAGAMENTO"), std::vector<std::string>{"2"});
}

TEST_F(ErpLookups, TextThatIsNotANumberIsAConversionError) {
    // Account numbers with a check-digit dash, entity codes that are not numbers, and the
    // empty entity code reach the caller as conversion errors.
    EXPECT_THROW(vel::flows::ReturnCCorrente(module_, "12345-6", 33, 1), std::invalid_argument);
    EXPECT_THROW(vel::flows::ReturnCCorrenteMatriz(module_, "12.345-6", 33, 2), std::invalid_argument);
    // "5O0" has a letter in place of a digit, so the entity code cannot be read as a number.
    EXPECT_THROW(vel::flows::ReturnEmpresa(module_, "5O0", 3), std::invalid_argument);
    EXPECT_THROW(vel::flows::ReturnEmpresa(module_, "", 3), std::invalid_argument);
    // A type with no statement fails like a query without one.
    EXPECT_THROW(vel::flows::ReturnEmpresa(module_, "REF-1", 4), DatabaseError);
    // ReturnCCambio knows types 0 (operation P only) and 1 (any operation); type 2 has no
    // statement either.
    EXPECT_THROW(vel::flows::ReturnCCambio(module_, "ACC-1", 2), DatabaseError);
    // The module goes on answering afterwards.
    EXPECT_EQ(vel::flows::ReturnCCorrente(module_, "12345", 33, 1), 20);
}

TEST_F(ErpLookups, EmptyAccountAnswersWithoutTheAccountTables) {
    // With the account tables gone, every real search fails; the empty account does not
    // search. The head-office variant still looks up the head office first (and fails when it
    // cannot), except for company 0.
    erp_.db().exec("DROP TABLE ARVEN_FIN.CONTA_CORRENTE");
    // Without FILIAL the head-office search itself fails, which is what sets company 2 apart from
    // company 0 below.
    erp_.db().exec("DROP TABLE ARVEN_FIS.FILIAL");
    // Even with bank 10000, an empty account answers 0 with the account table gone.
    EXPECT_EQ(vel::flows::ReturnCCorrente(module_, "", 10000, 1), 0);
    EXPECT_EQ(vel::flows::ReturnCCorrenteMatriz(module_, "", 33, 0), 0);
    EXPECT_THROW(vel::flows::ReturnCCorrenteMatriz(module_, "", 33, 2), DatabaseError);
    // A non-empty account does reach CONTA_CORRENTE, which no longer exists.
    EXPECT_THROW(vel::flows::ReturnCCorrente(module_, "12345", 33, 1), DatabaseError);
}

// Rows inserted on the module's own connection inside an open transaction are seen by the lookups
// before any commit, so the lookups read through that same connection.
TEST_F(ErpLookups, SeeTheCallersUncommittedRowsAndLeaveTheTransactionOpen) {
    auto& cnx = module_.CNX_Veltrano();
    cnx.begin();
    cnx.exec("INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO (ID_CONTRATO_CAMBIO, NUMERO_CONTRATO, OPERACAO) VALUES (302, 'ACC-3', 'P')");
    // A maturity now points at payable 100, so it stops counting as an available advance, like
    // payable 102.
    cnx.exec("INSERT INTO ARVEN_MAT.VENCIMENTOS_NOTA (SEQUENCIAL_NOTA_ENTRADA, SEQUENCIAL_TITULO_PAGAR) VALUES (2, 100)");
    EXPECT_EQ(vel::flows::ReturnContrato(module_, "ACC-3"), 302);
    EXPECT_EQ(vel::flows::ReturnCCambio(module_, "ACC-3", 0), 302);
    EXPECT_EQ(vel::flows::ReturnTitulo(module_, 900, "AD-1"), 0);  // now referenced by a maturity
    // None of the three lookups committed or ended the caller's transaction.
    EXPECT_TRUE(cnx.inTransaction());
    cnx.rollback();
    // After the rollback both inserts are gone: the contract is not found and payable 100 is an
    // advance again.
    EXPECT_EQ(vel::flows::ReturnContrato(module_, "ACC-3"), 0);
    EXPECT_EQ(vel::flows::ReturnTitulo(module_, 900, "AD-1"), 100);
}

// Inside a run, a reference value found once is answered from memory; what was not found is
// asked again, and what was found inside a transaction that was rolled back is forgotten.
// Lookups of documents the run writes always ask the ERP.
TEST_F(ErpLookups, InARunReferenceValuesFoundAreAskedOnce) {
    TSMVeltrano& m = module_;
    auto& cnx = module_.CNX_Veltrano();
    // Everything below runs inside this run; the object lives until the end of the test body.
    const TSMVeltrano::RunMemo run(m);
    // Checks the lookup's answer and returns the database round trips this thread made during it.
    // A result of 1 means it asked the ERP, 0 that it answered from memory.
    auto trips = [](auto&& lookup, double expected) {
        const auto before = vel::db::roundTripsOnThisThread();
        EXPECT_EQ(lookup(), expected);
        return vel::db::roundTripsOnThisThread() - before;
    };
    auto usd = [&] { return vel::flows::ReturnMoeda(m, "USD"); };
    auto jpy = [&] { return vel::flows::ReturnMoeda(m, "JPY"); };
    auto invoice = [&] { return vel::flows::ReturnInvoice(m, "INV-1", 71); };
    auto contrato = [&] { return vel::flows::ReturnContrato(m, "ACC-9"); };
    // The first USD call asks once and the second costs nothing. The same holds for the invoice,
    // keyed by number and order.
    EXPECT_EQ(trips(usd, 2), 1u);
    EXPECT_EQ(trips(usd, 2), 0u);
    EXPECT_EQ(trips(invoice, 901), 1u);
    EXPECT_EQ(trips(invoice, 901), 0u);

    EXPECT_EQ(trips(jpy, 0), 1u);
    // Inserted outside a transaction, so the row stays. The earlier miss for JPY was not kept, so
    // the next call asks again and finds 7.
    cnx.exec("INSERT INTO ARVEN_FIN.INDICE (CODIGO_INDICE, CODIGO_MOEDA) VALUES (7, 'JPY')");
    EXPECT_EQ(trips(jpy, 7), 1u) << "a value not found is asked again";

    cnx.begin();
    cnx.exec("INSERT INTO ARVEN_FIN.INDICE (CODIGO_INDICE, CODIGO_MOEDA) VALUES (8, 'CHF')");
    // Found inside the open transaction; the next lines show that the rollback makes the run
    // forget it.
    EXPECT_EQ(vel::flows::ReturnMoeda(m, "CHF"), 8);
    cnx.rollback();
    EXPECT_EQ(vel::flows::ReturnMoeda(m, "CHF"), 0) << "found in a transaction rolled back";
    EXPECT_EQ(trips(usd, 2), 1u) << "a rollback forgets everything found before it";

    // ACC-9 exists before the first lookup, so both calls find 309 and only the trip count tells
    // memory from the ERP.
    cnx.exec("INSERT INTO ARVEN_FIN.CONTRATO_CAMBIO (ID_CONTRATO_CAMBIO, NUMERO_CONTRATO, OPERACAO) VALUES (309, 'ACC-9', 'P')");
    EXPECT_EQ(trips(contrato, 309), 1u);
    EXPECT_EQ(trips(contrato, 309), 1u) << "a contract is a document: always read again";
}

}  // namespace
