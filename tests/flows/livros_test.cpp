// Fiscal-books import end to end: queue entries of event 6045 in veltrano-sim, the fiscal-book
// records of an export note read from the fiscal-books service, the declaration and
// bill-of-lading data written onto the note's export invoice in the demo ERP. An entry is
// committed whole or not at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/tsm_veltrano.h"
#include "inbound_fixture.h"
#include "flows/method_table.h"

using json = nlohmann::json;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;
using Rows = std::vector<std::string>;

namespace {

// The fiscal-book record of note 000123 series 1 of the head office (Veltrano reference
// ARVEN-MATRIZ).
json record(const std::string& nf = "000123", const std::string& serie = "1", const char* organizacao = "ARVEN-MATRIZ") {
    return {{"numNf", nf},
            {"serieNf", serie},
            {"numDocumento", "26BR0001234567"},
            {"dataDocumento", "2026-12-11T09:30:00"},
            {"dataAverbacao", "2026-12-14T00:00:00"},
            {"numConhecimento", "MSCU-BL-778"},
            {"dataConhecimento", "2026-12-12T18:45:00"},
            {"codOrganizacao", organizacao}};
}

const char* const kInvoice =
    "SELECT TIPO_DECLARACAO_EXP, NUMERO_DECLARACAO_EXP, DATA_DECLARACAO_EXP, DATA_AVERBACAO_SD, NUMERO_BL, DATA_BL, "
    "CODIGO_DESPACHANTE FROM ARVEN_VEN.INVOICE WHERE ID_INVOICE = 7001";
const char* const kUntouched = "<null>|<null>|<null>|<null>|<null>|<null>|<null>";

const vel::test::InboundFlow kFlow = {.method = "updateLivros_Fiscais",
                                      .event = 6045,
                                      .operation = "getLivrosFiscais",
                                      .resource = 111,
                                      .resourceName = "LIVROS_FISCAIS"};

class Livros : public vel::test::InboundFlowTest {
protected:
    Livros() : InboundFlowTest(kFlow) {}
    // An entry names its note by number and series.
    json entry(long id, const std::string& nf, const std::string& serie) const {
        return InboundFlowTest::entry(id, json{{"pkVc201", nf}, {"pkVc202", serie}});
    }
    void SetUp() override {
        // The demo ERP ships note 000123 series 1 of company 1 in container 9001 of invoice
        // 7001; its sales order 4501 has forwarder 5002.
        // (The demo ERP's row of order 4501 is replaced by this test's own.)
        erp_.db().exec("DELETE FROM ARVEN_VEN.ORDEM_VENDA WHERE ID_ORDEM_VENDA = 4501");
        erp_.db().exec("INSERT INTO ARVEN_VEN.ORDEM_VENDA (ID_ORDEM_VENDA, ID_IDIOMA, CODIGO_DESPACHANTE) "
                       "VALUES (4501, 2, 5002)");
    }
};

TEST_F(Livros, TheFiscalBookDataIsWrittenOntoTheNotesInvoice) {
    start(scenario({entry(4401, "000123", "1")}, {record()}));
    const std::string today = module_->DateServer().substr(0, 10);
    EXPECT_EQ(run(), kTextoSucesso);
    EXPECT_EQ(q(kInvoice), Rows{"2|26BR0001234567|2026-12-11 09:30:00|2026-12-14 00:00:00|MSCU-BL-778|"
                                "2026-12-12 18:45:00|5002"});
    EXPECT_EQ(log(), Rows{"WSDL - Livros Fiscais|4401|Executado|<null>|Nº Nota: 000123, Série: 1"});
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4401"}, {"status", "2"}}}));
    EXPECT_EQ(pointer(), today);
}

TEST_F(Livros, TheDatesAreWrittenAsUtcDateTimes) {
    struct Case {
        const char* documento;
        const char* averbacao;
        const char* conhecimento;
        const char* written;  // declaration|registration|bill of lading
    };
    const std::vector<Case> cases = {
        // Late evening in Brazil is the next day in UTC, across a month and a year end.
        {"2026-12-11T21:00:00-03:00", "2026-11-30T23:59:59-03:00", "2026-12-31T22:15:00-03:00",
         "2026-12-12 00:00:00|2026-12-01 02:59:59|2027-01-01 01:15:00"},
        // Just after midnight east of Greenwich is the day before; UTC as written.
        {"2026-12-11T00:30:00+02:00", "2026-12-14T00:00:00Z", "2026-12-12T18:45:00",
         "2026-12-10 22:30:00|2026-12-14 00:00:00|2026-12-12 18:45:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.documento);
        json r = record();
        r["dataDocumento"] = c.documento;
        r["dataAverbacao"] = c.averbacao;
        r["dataConhecimento"] = c.conhecimento;
        start(scenario({entry(4401, "000123", "1")}, {r}));
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        EXPECT_EQ(run(), kTextoSucesso);
        EXPECT_EQ(q("SELECT DATA_DECLARACAO_EXP, DATA_AVERBACAO_SD, DATA_BL FROM ARVEN_VEN.INVOICE WHERE ID_INVOICE = 7001"),
                  Rows{c.written});
    }
}

TEST_F(Livros, AnyFailureRollsBackTheWholeEntryAndIsLoggedAndAcknowledgedAsFailed) {
    json noDate = record();
    noDate.erase("dataAverbacao");
    struct Case {
        const char* what;
        const char* serie;  // of the entry and its records
        json records;
        const char* setup;  // SQL run before the run, undone by teardown after it
        const char* teardown;
        std::string message;
    };
    const std::string notFound = "Invoice não localizada para a Nota Fiscal No: 000123 Série: ";
    const std::vector<Case> cases = {
        {"service returns no record", "1", json::array(), nullptr, nullptr, "XML não retornado pelo WebService!"},
        {"series compared as text", "01", {record("000123", "01")}, nullptr, nullptr, notFound + "01"},
        {"record without registration date", "1", {noDate}, nullptr, nullptr, "<dataAverbacao> não informado"},
        {"first record's company is unknown", "1", {record("000123", "1", "ARVEN-OUTRA"), record()}, nullptr, nullptr,
         notFound + "1"},
        {"last record's company is unknown", "1", {record(), record("000123", "1", "ARVEN-OUTRA")}, nullptr, nullptr,
         notFound + "1"},
        {"the database refuses the last write", "1", {record(), record()},
         "CREATE TRIGGER ARVEN_VEN.TRG_LIVROS BEFORE UPDATE ON INVOICE WHEN OLD.NUMERO_BL IS NOT NULL "
         "BEGIN SELECT RAISE(ABORT, 'livro bloqueado'); END",
         "DROP TRIGGER ARVEN_VEN.TRG_LIVROS", "livro bloqueado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        if (c.setup) erp_.db().exec(c.setup);
        start(scenario({entry(4401, "000123", c.serie)}, c.records));
        EXPECT_EQ(run(), kTextoFalha);
        EXPECT_EQ(q(kInvoice), Rows{kUntouched});
        EXPECT_EQ(log(), Rows{"WSDL - Livros Fiscais|4401|Falha na Execução|" + c.message + "|Nº Nota: 000123, Série: " +
                              c.serie});
        EXPECT_EQ(acks(), (json{{{"idTransacao", "4401"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}}}));
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        if (c.teardown) erp_.db().exec(c.teardown);
    }
}

TEST_F(Livros, AFailedEntryIsBookedOnceWhenReprocessedAfterTheErpIsFixed) {
    start(scenario({entry(4401, "000200", "1")}, {record("000200")}));
    EXPECT_EQ(run(), kTextoFalha);
    ASSERT_EQ(q(kInvoice), Rows{kUntouched});
    const std::string failureRow = logOf("ID_INTEGRACAO_LOG").at(0);

    // The note is registered; the entry is reprocessed by its failure row twice.
    erp_.db().exec("INSERT INTO ARVEN_MAT.NOTA_SAIDA (ID_NOTA_FISCAL, CODIGO_EMPRESA, NOTA_SAIDA, SERIE, "
                   "SEQUENCIAL_PEDIDO) VALUES (2, 1, '000200', '1', 6001)");
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(failureRow), kTextoSucesso);
    EXPECT_EQ(run(), kTextoSucesso);

    EXPECT_EQ(q("SELECT NUMERO_BL FROM ARVEN_VEN.INVOICE WHERE ID_INVOICE = 7001"), Rows{"MSCU-BL-778"});
    EXPECT_EQ(acks(), (json{{{"idTransacao", "4401"}, {"status", "4"}, {"pkVc209", ""}, {"pkVc210", ""}},
                            {{"idTransacao", "4401"}, {"status", "2"}}}));
    EXPECT_EQ(logOf("SITUACAO"), (Rows{"Falha na Execução", "Executado"}));
}

TEST_F(Livros, AnEmptyAnswerLeavesAFailureRowThatReprocessingReadsAgain) {
    expectEmptyAnswerReadAgain(entry(4401, "000123", "1"), "WSDL - Livros Fiscais|4401|Falha na Execução|XML não "
                                                           "retornado pelo WebService!|Nº Nota: 000123, Série: 1");
}

}  // namespace
