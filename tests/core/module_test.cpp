// The integration module's shared operations on the embedded ERP: registry lookups, the
// log in both modes, sequences, pointers, queue status and the mandatory-column check.
#include <algorithm>
#include <optional>
#include <gtest/gtest.h>

#include "core/tsm_veltrano.h"
#include "flows/method_table.h"
#include "test_support.h"

using vel::core::SessionValues;
using vel::core::tpReturnAPI;
using vel::core::TSMVeltrano;
using vel::db::DatabaseError;
using vel::db::Value;
using vel::test::rows;

namespace {

// Each test gets a fresh embedded ERP and a module connected to it. erp_ is declared before
// module_, so it is built first and its folder exists when the module opens its session.
class Module : public ::testing::Test {
protected:
    Module() : erp_(true), module_(SessionValues{"sqlite:" + erp_.folder(), "arven", "x"}, {}) {}
    // Rows come back as text with columns joined by '|' and nulls shown as "<null>", as the
    // expectations below read them.
    std::vector<std::string> q(const std::string& sql) { return rows(module_.CNX_Veltrano(), sql); }
    std::vector<std::string> logRows() {
        // NVL turns a null key into -1 so a row written without a key can be told apart. Ordering
        // by the log id returns rows in id order.
        return q("SELECT ID_INTEGRACAO_RECURSO, IDENTIFICADOR, NVL(CHAVE, -1), SITUACAO, RESOLVE_INTEGRACAO, MENSAGEM_RETORNO, "
                 "INFORMACOES FROM ARVEN_MAT.INTEGRACAO_LOG ORDER BY ID_INTEGRACAO_LOG");
    }
    vel::test::ErpFixture erp_;
    TSMVeltrano module_;
};

// The lookup ignores case across "PRODUTO", "produto" and "Produto". When COD_SISTEMA is null,
// rtCodSistema answers 2. No successful lookup writes a log row.
TEST_F(Module, ConfiguraApiFindsTheResourceWithoutRegardToCase) {
    EXPECT_EQ(module_.ConfiguraAPI("PRODUTO", tpReturnAPI::rtStored).asText(), "http://127.0.0.1:8090/PrcProdutoWSImpl");
    EXPECT_EQ(module_.ConfiguraAPI("produto", tpReturnAPI::rtRecurso).asNumber(), 1);
    EXPECT_EQ(module_.ConfiguraAPI("Produto", tpReturnAPI::rtCodSistema).asNumber(), 2);
    q("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET COD_SISTEMA = NULL WHERE ID_INTEGRACAO_RECURSO = 2");
    EXPECT_EQ(module_.ConfiguraAPI("CONDICAO_PAGAMENTO", tpReturnAPI::rtCodSistema).asNumber(), 2);  // null reads as 2
    EXPECT_TRUE(logRows().empty());
}

// A lookup that finds nothing returns null and writes its own log row, so two failed lookups leave
// two identical rows.
TEST_F(Module, ConfiguraApiLogsAMissingResourceOncePerLookup) {
    // Registered only under "MORVAN VELTRANO".
    q("DELETE FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_API = 1 AND NOME_RECURSO = 'PARCEIROS'");
    EXPECT_TRUE(module_.ConfiguraAPI("PARCEIROS", tpReturnAPI::rtStored).isNull());
    EXPECT_TRUE(module_.ConfiguraAPI("PARCEIROS", tpReturnAPI::rtRecurso).isNull());
    // In logRows order the row holds resource 0, the identifier, a null key shown as -1, the
    // situation, resolve flag 1, no return message, and the explanation in INFORMACOES.
    const std::string row = "0|WSDL - Api|-1|Falha na Execução|1|<null>|Recurso não encontrado! Por Favor, verifique o Cadastro de API.";
    EXPECT_EQ(logRows(), (std::vector<std::string>{row, row}));
    // An API without a password fails every lookup.
    q("UPDATE ARVEN_MAT.INTEGRACAO_API SET SENHA = NULL WHERE NOME = 'VELTRANO'");
    EXPECT_TRUE(module_.ConfiguraAPI("PRODUTO", tpReturnAPI::rtStored).isNull());
    // The third row comes from the password-less API. The earlier two stay in place.
    EXPECT_EQ(logRows().size(), 3u);
}

// Unlike ConfiguraAPI, FindApi compares both names with exact case. A match returns resource 101
// of API 2, and either name in another case returns zeros.
TEST_F(Module, FindApiMatchesExactlyAndRemembersTheApi) {
    const auto found = module_.FindApi("MORVAN VELTRANO", "PRODUTO");
    EXPECT_EQ(found.recurso, 101);
    EXPECT_EQ(found.api, 2);
    for (const auto& [api, resource] : {std::pair{"MORVAN VELTRANO", "produto"}, std::pair{"morvan veltrano", "PRODUTO"}}) {
        const auto none = module_.FindApi(api, resource);
        EXPECT_EQ(none.recurso, 0);
        EXPECT_EQ(none.api, 0);  // a lookup that finds nothing names no API
    }
}

TEST_F(Module, AuthPutsTheTrimmedLoginOnEveryCaller) {
    // Both values carry leading and trailing spaces, so the check below proves Auth trims them
    // before handing the login to the callers.
    q("UPDATE ARVEN_MAT.INTEGRACAO_API SET USUARIO = '  usuario ', SENHA = ' s3nha  ' WHERE NOME = 'VELTRANO'");
    module_.Auth();
    for (const vel::soap::HttpCaller* c : {&module_.HttpRIO, &module_.HTTPRIOAux, &module_.HTTPRIO_Exp,
                                            &module_.HTTPRIO_Invoice, &module_.HTTPRIO_Processo})
        EXPECT_EQ(c->user(), "usuario") << c->name();
}

// The cases trace the rules. Resolve is 0 for an empty message or exactly "Success", and 1
// otherwise, since "success" in lower case gives 1. A key of 0 is stored as null. An empty
// situation or message is stored as null.
TEST_F(Module, LogRowsFollowTheResolveRuleAndKeyRule) {
    struct Case {
        const char* sit;
        const char* ret;
        double key;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Falha na Execução", "Success", 10, "101|t|10|Falha na Execução|0|Success|i"},
        {"Falha na Execução", "success", 0, "101|t|-1|Falha na Execução|1|success|i"},
        {"Executado", "", 5, "101|t|5|Executado|0|<null>|i"},
        {"", "Erro", 5, "101|t|5|<null>|1|Erro|i"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // No id is given, so the module chooses one. Request and response are written but are not
        // among the columns logRows reads.
        module_.Log({.resource = 101,
                     .identify = "t",
                     .key = c.key,
                     .situation = c.sit,
                     .message = c.ret,
                     .request = "<a/>",
                     .response = "<b/>",
                     .info = "i"});
        expected.push_back(c.expected);
    }
    EXPECT_EQ(logRows(), expected);
}

TEST_F(Module, LogCutsTheMessageAndKeepsTheWholeXml) {
    std::string message;
    // Each "çã" is two characters of two bytes each in UTF-8. The 4000-byte cut below therefore
    // keeps 1000 pairs, ending on a character boundary.
    for (int i = 0; i < 1100; ++i) message += "çã";  // 2200 characters, 4400 bytes
    // The tags add 7 bytes, so subtracting 7 makes the whole document exactly 9,999,000 bytes.
    const std::string xml = "<x>" + std::string(9'999'000 - 7, 'a') + "</x>";
    module_.Log({.id = 1,
                 .resource = 101,
                 .timestamp = "2026-12-13 10:00:00",
                 .identify = "WSDL - Produtos (Empresa: 1)",
                 .situation = "Falha na Execução",
                 .message = message,
                 .request = xml,
                 .response = xml});
    // A raw statement is read here so the two large columns can be compared byte for byte through
    // rawText.
    auto st = module_.CNX_Veltrano().prepare("SELECT MENSAGEM_RETORNO, JSON_ENVIO, JSON_RETORNO, TIMESTAMP_LOG FROM ARVEN_MAT.INTEGRACAO_LOG");
    st->execute();
    ASSERT_TRUE(st->next());
    EXPECT_EQ(st->column(0).asText(), message.substr(0, 4000));  // 2000 characters
    EXPECT_EQ(st->column(1).rawText().size(), 9'999'000u);
    EXPECT_TRUE(st->column(1).rawText() == xml);
    EXPECT_TRUE(st->column(2).rawText() == xml);
    // An explicit timestamp is stored exactly as given instead of the server's time.
    EXPECT_EQ(st->column(3).asText(), "2026-12-13 10:00:00");
    // A timestamp the date column cannot take is an error, not a silent null.
    EXPECT_THROW(
        module_.Log({.id = 2, .resource = 101, .timestamp = "13/13/2026", .identify = "x", .situation = "Executado"}),
        DatabaseError);
}

// An item log writes a row into INTEGRACAO_LOG_ITEM under a header in INTEGRACAO_LOG. The header
// is shared by entries with the same identifier and key.
TEST_F(Module, SubItemLogKeepsOneHeaderPerShipment) {
    auto header = [&] {
        return q("SELECT ID_INTEGRACAO_LOG, IDENTIFICADOR, CHAVE, SITUACAO, RESOLVE_INTEGRACAO FROM ARVEN_MAT.INTEGRACAO_LOG "
                 "ORDER BY ID_INTEGRACAO_LOG");
    };
    const std::string shipment = "WSDL - Expedição (Empresa: 1)";
    module_.Log({.id = 50, .resource = 105, .identify = shipment, .key = 900, .situation = "Executado",
                 .message = "Success", .request = "<r1/>", .response = "<s1/>", .item = true, .itemKey = 7001});
    // The first item creates the header, taking the item's own id 50 and the shipment key 900.
    EXPECT_EQ(header(), std::vector<std::string>{"50|WSDL - Expedição (Empresa: 1)|900|Executado|0"});
    module_.Log({.id = 51, .resource = 105, .identify = shipment, .key = 900, .situation = "Falha na Execução",
                 .message = "Erro", .request = "<r2/>", .response = "<s2/>", .item = true, .itemKey = 7002});
    // The second item, id 51, reuses header 50. A failed item turns the header to failure with
    // resolve 1.
    EXPECT_EQ(header(), std::vector<std::string>{"50|WSDL - Expedição (Empresa: 1)|900|Falha na Execução|1"});
    // Both items point at header 50. Their CHAVE is the itemKey, and the request goes to
    // ARQUIVO_ENVIO.
    EXPECT_EQ(q("SELECT ID_INTEGRACAO_LOG, CHAVE, SITUACAO, MENSAGEM_RETORNO, RESOLVE_INTEGRACAO, ARQUIVO_ENVIO "
                "FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM ORDER BY CHAVE"),
              (std::vector<std::string>{"50|7001|Executado|Success|0|<r1/>", "50|7002|Falha na Execução|Erro|1|<r2/>"}));
    // A header written under another identifier is not a shipment header: a new one is made.
    module_.Log({.id = 60, .resource = 105, .identify = "WSDL - Produtos", .key = 901, .situation = "Executado",
                 .message = "Success"});
    // Key 901 already has header 60, but under "WSDL - Produtos". This item therefore gets a
    // header of its own, making three in all.
    module_.Log({.id = 61, .resource = 105, .identify = shipment, .key = 901, .situation = "Executado",
                 .message = "Success", .item = true, .itemKey = 7003});
    EXPECT_EQ(header().size(), 3u);
    EXPECT_EQ(module_.FindKeySubItem(3), 7003);  // the third item drawn from the item sequence
    // FindKey maps a header id to its key. An unknown id gives 0.
    EXPECT_EQ(module_.FindKey(50), 900);
    EXPECT_EQ(module_.FindKey(999), 0);
}

// In a run the module remembers a shipment's header (its id, whether an item failed) instead
// of looking it up and recomputing it for every item: the rows written must be those written
// without a run, also after a rolled-back item, and an item that leaves the header as it is
// must be a single statement.
TEST_F(Module, SubItemLogInARunWritesWhatItWritesOutsideOne) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // items logged before the run
        std::vector<std::string> during;  // items logged in the run; "!" before one: rolled back
    };
    const std::vector<Case> cases = {
        {"successes, a failure, a success", {}, {"Success", "Success", "Erro", "Success"}},
        {"items without a message do not count", {}, {"", "Success", ""}},
        {"a failure first", {}, {"Erro", "Success"}},
        {"a header failed before the run", {"Erro"}, {"Success", "Success"}},
        {"a header whole before the run", {"Success"}, {"Success", "Erro"}},
        {"a failure rolled back, then a real one", {}, {"Success", "!Erro", "Success", "Erro"}},
    };
    // Each header is read as "situation/resolve", so both the failure state and the flag are
    // compared.
    auto header = [&] { return q("SELECT SITUACAO || '/' || RESOLVE_INTEGRACAO FROM ARVEN_MAT.INTEGRACAO_LOG"); };
    auto& cnx = module_.CNX_Veltrano();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Indexed by the bool: slot 0 holds the pass without a run and slot 1 the pass in a run.
        std::vector<std::string> seen[2];
        for (const bool inRun : {false, true}) {
            // Items go first because they point at headers. Both passes then start from empty
            // tables.
            q("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM");
            q("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
            // Item keys restart at 7001 in each pass so both passes write identical keys.
            double lot = 7000;
            auto item = [&](const std::string& message, double id = 0) {
                // An id of 0 means the item draws a fresh log id itself.
                module_.Log({.id = id ? id : module_.SequenceLog(),
                             .resource = 105,
                             .identify = "WSDL - Expedição (Empresa: 1)",
                             .key = 900,
                             .situation = message == "Erro" ? "Falha na Execução" : "Executado",
                             .message = message,
                             .request = "<r/>",
                             .response = "<s/>",
                             .item = true,
                             .itemKey = ++lot});
            };
            for (const auto& message : c.before) item(message);
            std::optional<TSMVeltrano::RunMemo> run;
            // The run exists only in the second pass. The optional ends it when the pass's loop
            // body closes.
            if (inRun) run.emplace(module_);
            for (const auto& message : c.during) {
                // A rolled-back item tests that the run keeps no header state from a write the
                // database undid.
                if (message[0] == '!') {
                    cnx.begin();
                    item(message.substr(1));
                    cnx.rollback();
                } else {
                    // Whether the item leaves the header unchanged is asked before the write. The
                    // log id is drawn before the counter is read, so that draw is not counted.
                    const bool alone = module_.LogItemAlone(900, message);
                    const double id = module_.SequenceLog();
                    const auto before = vel::db::roundTripsOnThisThread();
                    item(message, id);
                    // The item key's draw aside, a lone item is its insert only.
                    if (alone) EXPECT_LE(vel::db::roundTripsOnThisThread() - before, 2u) << message;
                }
                const auto h = header();
                // After each item the header state and header count are recorded, or "-" when no
                // header exists yet.
                seen[inRun].push_back(h.empty() ? "-" : h.front() + " (" + std::to_string(h.size()) + ")");
            }
            seen[inRun].push_back(q("SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM").front() + " items");
        }
        // Same header states, header counts and item totals in both passes mean the run changed
        // nothing that was written.
        EXPECT_EQ(seen[true], seen[false]);
    }
}

TEST_F(Module, AtualizaPonteiroMovesThePointerOrLogsWhyNot) {
    const std::string before = q("SELECT PONTEIRO_INTEGRACAO FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_RECURSO = 103").at(0);
    // Resource 103 starts with no pointer, so any value afterwards was written by this call.
    EXPECT_EQ(before, "<null>");
    module_.AtualizaPonteiro(103);
    const std::string now = module_.DateServer();
    const std::string after = q("SELECT PONTEIRO_INTEGRACAO FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_RECURSO = 103").at(0);
    // Only the date part is compared because the pointer and DateServer are read at different
    // moments.
    EXPECT_EQ(after.substr(0, 10), now.substr(0, 10));
    // The database function for API "MORVAN VELTRANO" and resource "PARCEIROS" reads back the
    // pointer just written to resource 103.
    EXPECT_EQ(rows(module_.CNX_Veltrano(),
                   "SELECT ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO('MORVAN VELTRANO', 'PARCEIROS') FROM DUAL"),
              std::vector<std::string>{after});
    // An unknown resource changes nothing and logs nothing.
    module_.AtualizaPonteiro(9999);
    EXPECT_TRUE(logRows().empty());
    // A failing update is logged and not passed on.
    module_.CNX_Veltrano().exec(
        "CREATE TRIGGER ARVEN_MAT.TRG_BLOQUEIO BEFORE UPDATE ON INTEGRACAO_RECURSO BEGIN SELECT RAISE(ABORT, 'ponteiro bloqueado'); END");
    EXPECT_NO_THROW(module_.AtualizaPonteiro(101));
    auto log = q("SELECT ID_INTEGRACAO_RECURSO, IDENTIFICADOR, CHAVE, SITUACAO, JSON_ENVIO FROM ARVEN_MAT.INTEGRACAO_LOG");
    ASSERT_EQ(log.size(), 1u);
    // The failure row uses the resource id as both resource and key, and puts the database's error
    // text in JSON_ENVIO.
    EXPECT_EQ(log[0], "101|WSDL - Atualização Ponteiro|101|Falha na Atualização do Ponteiro de Integração.|ponteiro bloqueado");
}

TEST_F(Module, AtualizaKovaSetsStatusAndDateOfOneQueueRow) {
    q("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CHAVE, TABELA, STATUS_INTEGRACAO) VALUES (1, 10, 'ORDEM_VENDA', 'P')");
    q("INSERT INTO ARVEN_VEN.INTEGRACAO_KOVA (ID_INTEGRACAO_KOVA, CHAVE, TABELA, STATUS_INTEGRACAO) VALUES (2, 10, 'ORDEM_VENDA', 'P')");
    // Both queue rows share key 10 and table. The last argument picks row 2, so only that row gets
    // status "I" and the date built from the six fields.
    module_.AtualizaKOVA("ORDEM_VENDA", "I", 10, {2026, 12, 13, 11, 0, 0}, 2);
    EXPECT_EQ(q("SELECT ID_INTEGRACAO_KOVA, STATUS_INTEGRACAO, DATA_PROCESSAMENTO_FILA FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE CHAVE = 10 ORDER BY 1"),
              (std::vector<std::string>{"1|P|<null>", "2|I|2026-12-13 11:00:00"}));
}

TEST_F(Module, MandatoryFieldsCheckNamesTheNullColumns) {
    auto st = module_.CNX_Veltrano().prepare("SELECT 'a' PART_NUMBER, NULL NCM, NULL PESO_BRUTO, NULL OPCIONAL FROM DUAL");
    st->execute();
    ASSERT_TRUE(st->next());
    // Names match columns without regard to case. Null columns are named in list order. OPCIONAL
    // is null but is not checked because it is not listed.
    EXPECT_EQ(module_.MandatoryFieldsCheck({"part_number", "NCM", "PESO_BRUTO"}, *st),
              "Campos Obrigatórios: NCM, PESO_BRUTO");
    // Each check names only what its own list finds empty: nothing is carried from one to the next.
    EXPECT_EQ(module_.MandatoryFieldsCheck({"NCM"}, *st), "Campos Obrigatórios: NCM");
    // A listed name with no such column is not reported. When nothing is missing, the answer is an
    // empty string.
    EXPECT_EQ(module_.MandatoryFieldsCheck({"PART_NUMBER", "OUTRA"}, *st), "");
}

TEST_F(Module, SequencesAndTheirNames) {
    double a = module_.SequenceLog(), b = module_.SequenceLog();
    // Outside a run, consecutive log ids differ by exactly 1.
    EXPECT_EQ(b, a + 1);
    EXPECT_GT(module_.Sequence("ARVEN_FIN.SQ_TITULO_PAGAR"), 0);
    // A sequence name must be a schema and a name joined by one dot. A missing schema, extra
    // statement text, a third part or an empty name each throws.
    for (const char* bad : {"SQ_SEM_ESQUEMA", "ARVEN_MAT.SQ_X FROM DUAL; --", "ARVEN_MAT.SQ.X", ""})
        EXPECT_THROW(module_.Sequence(bad), DatabaseError) << bad;
}

// During a run keys are drawn in growing blocks and handed out in order, once each: keys of a
// block drawn in a transaction that is rolled back are not handed out, as the embedded engine
// draws them again.
TEST_F(Module, KeysDrawnInBlocksDuringARunAreHandedOutOnceAndInOrder) {
    const std::string seq = "ARVEN_FIN.SQ_TITULO_PAGAR";
    auto& cnx = module_.CNX_Veltrano();
    std::vector<double> kept;
    {
        const TSMVeltrano::RunMemo run(module_);
        const auto before = vel::db::roundTripsOnThisThread();
        for (int i = 0; i < 7; ++i) kept.push_back(module_.Sequence(seq));
        // Block sizes double from 1, so 1 + 2 + 4 covers the seven keys with three draws.
        EXPECT_EQ(vel::db::roundTripsOnThisThread() - before, 3u) << "blocks of 1, 2 and 4 keys";
        for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], kept[i - 1] + 1);

        cnx.begin();
        module_.Sequence(seq);  // a block of 8, drawn in the transaction
        cnx.rollback();
        // These ten keys must come from blocks drawn after the rollback, never from the discarded
        // block of 8.
        for (int i = 0; i < 10; ++i) kept.push_back(module_.Sequence(seq));
    }
    kept.push_back(module_.Sequence(seq));  // after the run: one at a time again
    std::vector<double> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    // Sorting and comparing shows no key repeats, and equality with the sorted copy shows keys
    // were handed out in rising order.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a key handed out twice";
    EXPECT_EQ(sorted, kept) << "keys out of order";
}

TEST(ModuleConnection, RolePasswordRules) {
    vel::test::ErpFixture erp;
    const SessionValues session{"sqlite:" + erp.folder(), "arven", ""};
    EXPECT_NO_THROW(TSMVeltrano(session, {"", ""}));           // embedded engine: may stay unset
    EXPECT_NO_THROW(TSMVeltrano(session, {"ROLEPW123", ""}));  // accepted and ignored there
    try {
        // A role password carrying a quote and statement text is rejected. The error message must
        // not echo that text.
        TSMVeltrano m(session, {"x\" ; DROP", ""});
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).find("DROP"), std::string::npos) << e.what();
    }
    // A folder that does not exist fails when the module is built, not at its first query.
    EXPECT_THROW(TSMVeltrano(SessionValues{"sqlite:/nao/existe", "u", "p"}, {}), DatabaseError);
}

TEST(ModuleRestMethods, RoutesAndArgumentRules) {
    vel::test::ErpFixture erp;
    TSMVeltrano m(SessionValues{"sqlite:" + erp.folder(), "arven", ""}, {});
    // Methods are routed by name with string arguments. Each of these argument lists is accepted
    // and answers empty text.
    EXPECT_EQ(vel::flows::callMethod(m, "updateAtualiza_Processo", {std::string("123")}), "");
    EXPECT_EQ(vel::flows::callMethod(m, "updateAtualiza_Invoice", {}), "");
    // Every method's flow is in this build; the shipment chain answers its own text, empty
    // when no shipment is pending.
    for (const auto& row : vel::flows::restMethods()) EXPECT_TRUE(row.built) << row.name;
    EXPECT_EQ(vel::flows::callMethod(m, "updateExpedicao", {std::string("")}), "");
    // An unknown method name and the rejected argument lists below throw invalid_argument instead
    // of reaching a flow.
    EXPECT_THROW(vel::flows::callMethod(m, "updateProduto", {std::string("S"), std::string("abc")}), std::invalid_argument);
    EXPECT_THROW(vel::flows::callMethod(m, "updateAtualiza_Invoice", {std::string("1"), std::string("2")}), std::invalid_argument);
    EXPECT_THROW(vel::flows::callMethod(m, "naoExiste", {}), std::invalid_argument);
}

}  // namespace
