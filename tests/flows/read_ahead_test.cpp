// Queue runs that read documents ahead keep the rules of a run that does everything in turn:
// the same answer, the same entries booked and acknowledged in the same order, the same log
// rows with the same captured XML. Each case runs ten entries twice, ReadAhead 1 and 8, on a
// simulator that answers every call 30 ms late (so reads are under way when the third entry
// is booked) and compares the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "flow_fixture.h"
#include "flows/method_table.h"
#include "ops/metrics.h"

using json = nlohmann::json;
using Rows = std::vector<std::string>;
using vel::flows::kTextoFalha;
using vel::flows::kTextoSucesso;

namespace {

// An expense provision of document `doc` on the demo invoice and account.
json provision(long doc) {
    return {{"idSp", doc + 6000}, {"numAdiantamento", doc}, {"codArea", "3"}, {"numDocumento", "INV-2026-0077"},
            {"dtEmissao", "2026-12-01T10:30:00"}, {"dataVencimento", "2026-12-20T00:00:00"},
            {"esAdiantDespesasDetalhesCollection",
             {{{"seqAdiantamento", 1}, {"atribFlexVcString1", "31105"}, {"atribFlexVcString2", "4501"},
               {"valorPrevisto", "10"}}}}};
}

class ReadAheadRun : public vel::test::FlowTest {
protected:
    struct Outcome {
        std::string answer;
        Rows acks, log, statuses;
        int reads = 0;
    };

    // Ten waiting entries 2001..2010 of event 6065 naming documents 3001..3010 (`missing` left
    // out of the documents), the document reads answered by `answers`.
    Outcome run(int readAhead, const json& answers, long missing = 0) {
        json queue = json::array(), docs = json::array();
        for (long i = 1; i <= 10; ++i) {
            queue.push_back(vel::test::queueEntry(2000 + i, 6065, 3000 + i));
            if (3000 + i != missing) docs.push_back(provision(3000 + i));
        }
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        erp_.db().exec("DELETE FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO");
        vel::core::ModuleSettings settings;
        settings.readAhead = readAhead;
        json scenario = vel::test::simScenario(queue, {{"getDespesas", docs}}, answers);
        scenario["latencyMs"] = 30;
        start(scenario, settings);
        Outcome o;
        o.answer = vel::flows::callMethod(*module_, "updateDespesas", {""});
        for (const auto& a : acks())
            o.acks.push_back(a["idTransacao"].get<std::string>() + ":" + a["status"].get<std::string>());
        // The rows in order, with their XML; the simulator's port differs from run to run.
        const std::regex port(":" + std::to_string(sim_->port()) + "/");
        for (const auto& row : q("SELECT ID_INTEGRACAO_RECURSO, IDENTIFICADOR, NVL(CHAVE, -1), SITUACAO, MENSAGEM_RETORNO, "
                                 "INFORMACOES, JSON_ENVIO, JSON_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG ORDER BY ID_INTEGRACAO_LOG"))
            o.log.push_back(std::regex_replace(row, port, ":PORT/"));
        const json state = queueState();
        for (const auto& e : state["entries"])
            o.statuses.push_back(e["idTransacao"].get<std::string>() + ":" + e["status"].get<std::string>());
        o.reads = readsOf("getDespesas");
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        return o;
    }
};

Rows keysOf(const Rows& log, const std::string& situation) {
    Rows out;
    for (const auto& row : log) {
        std::vector<std::string> f;
        size_t b = 0;
        for (size_t e; (e = row.find('|', b)) != std::string::npos && f.size() < 4; b = e + 1) f.push_back(row.substr(b, e - b));
        if (f.size() == 4 && f[3] == situation) out.push_back(f[2]);
    }
    return out;
}

TEST_F(ReadAheadRun, TheThirdEntryWaitingFailingOrFaultingEndsAsInATurnByTurnRun) {
    struct Case {
        const char* what;
        json answers;
        long missing;
        std::string answer;
        Rows acks;      // in the order the queue received them
        Rows executed;  // keys of the documents booked
        bool stops;     // the run ends at the third entry
    };
    const Rows allButThird{"2001:2", "2002:2", "2003:4", "2004:2", "2005:2", "2006:2", "2007:2", "2008:2", "2009:2", "2010:2"};
    const Rows bookedButThird{"2001", "2002", "2004", "2005", "2006", "2007", "2008", "2009", "2010"};
    const std::vector<Case> cases = {
        {"no answer for the third document: left waiting, the run stops there",
         {{"PrcEsDespesaWSImpl.getDespesas", {{"for", {{"3003", {{"httpStatus", 503}}}}}}}},
         0, std::string(kTextoFalha), {"2001:2", "2002:2"}, {"2001", "2002"}, true},
        {"the third document is not there: it fails, the others are booked", json::object(), 3003,
         std::string(kTextoFalha), allButThird, bookedButThird, false},
        {"the third read answers a SOAP fault: it fails, the others are booked",
         {{"PrcEsDespesaWSImpl.getDespesas", {{"for", {{"3003", {{"message", "documento bloqueado"}}}}}}}}, 0,
         std::string(kTextoFalha), allButThird, bookedButThird, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome inTurn = run(1, c.answers, c.missing);
        const Outcome ahead = run(8, c.answers, c.missing);
        for (const Outcome* o : {&inTurn, &ahead}) {
            EXPECT_EQ(o->answer, c.answer);
            EXPECT_EQ(keysOf(o->log, "Executado"), c.executed);
        }
        // Acknowledgements of a slow queue may go out side by side: the same ones, started in
        // queue order.
        EXPECT_EQ(inTurn.acks, c.acks);
        Rows aheadAcks = ahead.acks;
        std::sort(aheadAcks.begin(), aheadAcks.end());
        EXPECT_EQ(aheadAcks, c.acks);
        EXPECT_EQ(ahead.log, inTurn.log);
        EXPECT_EQ(ahead.statuses.size(), 10u);
        EXPECT_EQ(ahead.statuses, inTurn.statuses);
        if (c.stops) {
            for (long i = 3; i <= 10; ++i) EXPECT_NE(std::find(ahead.statuses.begin(), ahead.statuses.end(), std::to_string(2000 + i) + ":1"), ahead.statuses.end());
            EXPECT_EQ(inTurn.reads, 3);
            EXPECT_GT(ahead.reads, 3) << "documents after the third were read ahead (and not booked)";
        } else {
            EXPECT_EQ(inTurn.reads, 10);
            EXPECT_EQ(ahead.reads, 10);
        }
    }
}

TEST_F(ReadAheadRun, ALostAcknowledgementStopsTheRunAndTheNextRunOnlyAcknowledges) {
    // The queue refuses the acknowledgement of 2002. Reading ahead, documents after it may be
    // booked before the refusal is known; they stay unacknowledged, and the next run finds
    // them booked and only acknowledges them. Nothing is booked twice.
    const json answers = {{"PrcOifExportWSImpl.atualizaOifExport", {{"for", {{"2002", {{"message", "fila bloqueada"}}}}}}}};
    const Outcome first = run(8, answers);
    EXPECT_EQ(first.answer, kTextoFalha);
    ASSERT_FALSE(first.acks.empty());
    EXPECT_EQ(first.acks.front(), "2001:2");
    ASSERT_FALSE(first.log.empty());
    EXPECT_EQ(first.log.back().rfind("109|WSDL - Fila Integração|109|<null>|Falha ao confirmar a entrada da fila "
                                     "(idTransacao 2002, status 2): fila bloqueada|Id. Evento: 6065|",
                                     0),
              0u)
        << first.log.back();
    EXPECT_NE(first.log.back().find("atualizaOifExport"), std::string::npos) << "the refused acknowledgement's XML";
    EXPECT_NE(first.log.back().find(">2002<"), std::string::npos) << "the refused acknowledgement's XML";
    const Rows booked = keysOf(first.log, "Executado");
    ASSERT_GE(booked.size(), 2u);
    EXPECT_EQ(Rows(booked.begin(), booked.begin() + 2), (Rows{"2001", "2002"}));
    // Only booked entries are acknowledged (those already under way when 2002 was refused),
    // 2002 never.
    for (const auto& a : first.acks) {
        EXPECT_NE(a, "2002:2");
        EXPECT_NE(std::find(booked.begin(), booked.end(), a.substr(0, 4)), booked.end()) << a;
    }

    // The next run, the queue taking answers again: every entry acknowledged once, each
    // document booked once.
    sim_.reset();
    vel::core::ModuleSettings settings;
    settings.readAhead = 8;
    json queue = json::array(), docs = json::array();
    for (long i = 2; i <= 10; ++i) {
        queue.push_back(vel::test::queueEntry(2000 + i, 6065, 3000 + i));
        docs.push_back(provision(3000 + i));
    }
    start(vel::test::simScenario(queue, {{"getDespesas", docs}}), settings);
    EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoSucesso);
    EXPECT_EQ(acks().size(), 9u);
    EXPECT_EQ(q("SELECT COUNT(*), COUNT(DISTINCT CHAVE) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE SITUACAO = 'Executado'"),
              Rows{"10|10"});
    EXPECT_EQ(q("SELECT VALOR FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO"), Rows{"100"});
}

// What the log holds for a run's entries is read for many entries at once, and still decides
// each entry as a read at its turn would: an entry integrated by an earlier run is only
// acknowledged; an entry with an earlier failure row is booked and that row marked solved.
// The change pointer moves during the run and ends set.
TEST_F(ReadAheadRun, TheLogReadForManyEntriesDecidesEachAsAtItsTurn) {
    for (const int readAhead : {1, 8}) {
        SCOPED_TRACE("ReadAhead " + std::to_string(readAhead));
        erp_.db().exec("DELETE FROM ARVEN_MAT.INTEGRACAO_LOG");
        erp_.db().exec("DELETE FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO");
        erp_.db().exec("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = NULL");
        const std::string resource = q("SELECT R.ID_INTEGRACAO_RECURSO FROM ARVEN_MAT.INTEGRACAO_RECURSO R, "
                                       "ARVEN_MAT.INTEGRACAO_API A WHERE R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API "
                                       "AND A.NOME = 'MORVAN VELTRANO' AND R.NOME_RECURSO = 'DESPESAS'").at(0);
        erp_.db().exec("INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, CHAVE, SITUACAO, "
                       "RESOLVE_INTEGRACAO) VALUES (990001, " + resource + ", 2002, 'Executado', 0)");
        erp_.db().exec("INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, CHAVE, SITUACAO, "
                       "RESOLVE_INTEGRACAO) VALUES (990002, " + resource + ", 2003, 'Falha na Execução', 1)");
        vel::core::ModuleSettings settings;
        settings.readAhead = readAhead;
        const json queue = {vel::test::queueEntry(2001, 6065, 3001), vel::test::queueEntry(2002, 6065, 3002),
                            vel::test::queueEntry(2003, 6065, 3003)};
        start(vel::test::simScenario(queue, {{"getDespesas", {provision(3001), provision(3002), provision(3003)}}}), settings);
        EXPECT_EQ(vel::flows::callMethod(*module_, "updateDespesas", {""}), kTextoSucesso);
        EXPECT_EQ(q("SELECT CHAVE || ':' || SITUACAO || ':' || RESOLVE_INTEGRACAO FROM ARVEN_MAT.INTEGRACAO_LOG "
                    "WHERE ID_INTEGRACAO_RECURSO = " + resource + " ORDER BY CHAVE, SITUACAO"),
                  (Rows{"2001:Executado:0", "2002:Executado:0", "2003:Executado:0", "2003:Falha na Execução:0"}));
        EXPECT_EQ(q("SELECT VALOR FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO"), Rows{"20"}) << "2001 and 2003 booked, 2002 not";
        Rows sent;
        for (const auto& a : acks()) sent.push_back(a["idTransacao"].get<std::string>() + ":" + a["status"].get<std::string>());
        EXPECT_EQ(sent, (Rows{"2001:2", "2002:2", "2003:2"}));
        EXPECT_EQ(q("SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_RECURSO = " + resource +
                    " AND PONTEIRO_INTEGRACAO IS NOT NULL"),
                  Rows{"1"});
    }
}

// The cost of a run as the module, the server's metrics and the simulator see it.
TEST_F(ReadAheadRun, RunsCountTheirStatementsAndSoapCalls) {
    struct Case {
        const char* what;
        const char* method;
        std::vector<std::optional<std::string>> args;
        json queue;
        std::uint64_t statements, soapCalls;
    };
    // Registry (address, log resource id, credentials): 3 statements; the queue's read: 1 call.
    // A queue row: its log id and the row. A document: see the comment of its case.
    const std::vector<Case> cases = {
        {"an empty queue", "updateDespesas", {""}, json::array(), 3, 1},
        {"entries of an event without a flow: one queue row", "updateInterface_Desagio", {},
         {vel::test::queueEntry(1, 6014, 10), vel::test::queueEntry(2, 6014, 11)}, 5, 1},
        // 5 as above; the flow's resource once per run (its registry row, which gives the
        // address, resource id and system code, and its log resource id: 2); the document's 12: its log check, the invoice and account lookups (the
        // flow asks for the invoice twice; the second answer comes from the run's memory) and its
        // sequence, the provision's write-back, its log id and row, the pointer, the commit.
        // Calls: the queue's read, the document's read, its acknowledgement.
        {"one expense provision", "updateDespesas", {""}, {vel::test::queueEntry(2001, 6065, 3001)}, 19, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(vel::test::simScenario(c.queue, {{"getDespesas", {provision(3001)}}}));
        const std::string before = vel::ops::metricsText(0);
        vel::flows::callMethod(*module_, c.method, c.args);
        const std::string after = vel::ops::metricsText(0);
        EXPECT_EQ(module_->LastRun.statements, c.statements);
        EXPECT_EQ(module_->LastRun.soapCalls, c.soapCalls);
        EXPECT_EQ(static_cast<std::uint64_t>(sim_->requestList().size()), c.soapCalls) << "as the simulator received them";
        auto sample = [](const std::string& text, const std::string& series) {
            double sum = 0;
            for (size_t p = text.find(series); p != std::string::npos; p = text.find(series, p + 1))
                if (p == 0 || text[p - 1] == '\n') {
                    const size_t value = text.find("} ", p);
                    sum += std::stod(text.substr(value + 2));
                }
            return sum;
        };
        const std::string flow = std::string("{flow=\"") + c.method + "\"";
        EXPECT_EQ(sample(after, "veltrano_erp_statements_total" + flow) - sample(before, "veltrano_erp_statements_total" + flow),
                  static_cast<double>(module_->LastRun.statements));
        EXPECT_EQ(sample(after, "veltrano_soap_calls_total" + flow) - sample(before, "veltrano_soap_calls_total" + flow),
                  static_cast<double>(c.soapCalls));
    }
}

}  // namespace
