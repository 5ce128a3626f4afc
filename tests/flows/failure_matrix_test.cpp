// Every built flow against every way a run can fail: the registry (missing resource, empty
// address), the peer's answer (empty, without result element, nil result, SOAP fault, not
// XML), the transport (peer down, time-out, HTTP error without a SOAP fault, connection dropped
// in the middle of the answer) and the caller's or queue's input (non-numeric reprocessing key,
// entry without the key that names its document). Each row checks the answer text, the log
// rows, the acknowledgements, that no pointer moved, that no transaction is left open and that
// nothing was booked in the flow's ERP tables. The inbound flows differ in data only (one row of
// kFlows each): each runs the demo scenario's good entry of its event with that entry's
// document.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "flow_fixture.h"
#include "free_port.h"

using json = nlohmann::json;
using Rows = std::vector<std::string>;

namespace {

// A peer that answers every request with the start of a SOAP answer and then drops the
// connection, as a server that dies in the middle of its answer.
class DroppingPeer {
public:
    DroppingPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        port_ = vel::test::freePort();
        a.sin_port = htons(static_cast<uint16_t>(port_));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("dropping peer: cannot listen");
        thread_ = std::thread([this] {
            for (int served = 0; served < 20 && !stop_; ++served) {  // bounded
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char buf[65536];
                ::recv(c, buf, sizeof buf, 0);  // the request (its start is enough)
                const std::string part =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 4000\r\n\r\n"
                    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                    "<soap:Body>";
                ::send(c, part.data(), part.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~DroppingPeer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Flow {
    const char* method;
    std::vector<std::optional<std::string>> args;
    // The registry resource the failures are set up on: the method's own (from its row in the
    // method table) unless named here.
    const char* resource = nullptr;
    int logResource;       // its "MORVAN VELTRANO" id: the flow's log rows
    const char* service;   // the simulator's service of the flow's own call
    const char* operation = "";  // inbound: the document read; empty for outbound
    bool inbound() const { return *operation != 0; }
    // The method's row: its event and its resource come from there.
    const vel::flows::MethodRow& row() const {
        const auto* m = vel::flows::findRestMethod(method);
        if (!m) throw std::logic_error(std::string("no method ") + method);
        return *m;
    }
    int event() const { return row().event; }
    std::string registryResource() const { return resource ? resource : std::string(row().resource); }

    // Outbound flows only: how many failure rows a failed run may leave (one per send, or one
    // per document of a refused batch), and the ERP outbound queue's table of the documents it
    // sends (none of them may end integrated after a failure).
    size_t maxSendRows = 2;
    const char* kovaTable = nullptr;
    // The answer of a failed run (the shipment chain names the step that failed), and
    // statements that shape the demo ERP for the flow's row before the failure is set up.
    const char* answer = nullptr;
    std::vector<const char*> prepare = {};

    // Inbound flows only.
    const char* entryKey = "pkNumber01";  // the queue entry's element naming the document
    const char* documentKey = "";         // the document's element the read selects by
    const char* falha = "Falha na Execução";  // situation of a failed document
    const char* falhaEstrutura = "Falha na Execução. Erro Estrutura XML. ";  // of an entry without its key
    // An error the document read raises (a fault, an answer cut off): the situation of the
    // rows it leaves, and how many (the exchange flows write the error's own row and then the
    // launch's failure row).
    const char* falhaLeitura = "Falha na Execução";
    size_t rowsLeitura = 1;
    bool ackReason = true;  // a failed entry's acknowledgement carries the reason
    std::vector<const char*> booked = {};  // the ERP tables the flow books into
    // The flow whose good entry the demo books before this one's, which builds on it (the
    // advance a rendering settles, the payment order an advance is tied to, the contract a
    // liquidation settles).
    const char* after = nullptr;
};

const std::vector<const char*> kPayables = {"ARVEN_FIN.ADIANTAMENTO_FORNECEDOR", "ARVEN_FIN.TITULO_PAGAR",
                                            "ARVEN_FIN.CUSTO_TITULO_PAGAR",       "ARVEN_MAT.NOTA_ENTRADA",
                                            "ARVEN_MAT.VENCIMENTOS_NOTA",          "ARVEN_MAT.NOTA_ENTRADA_INVOICE",
                                            "ARVEN_MAT.NOTA_ENTRADA_CUSTO",        "ARVEN_VEN.INVOICE_DESPESA_PREVISAO"};
const std::vector<const char*> kExchange = {"ARVEN_FIN.CONTRATO_CAMBIO", "ARVEN_FIN.MOVIMENTO_CONTRATO_CAMBIO",
                                            "ARVEN_FIN.ORDEM_PAGAMENTO", "ARVEN_FIN.ORDEM_PAGAMENTO_ITEM",
                                            "ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO"};
const std::vector<const char*> kShipment = {"ARVEN_VEN.INVOICE", "ARVEN_VEN.CONTAINER", "ARVEN_VEN.CONTAINER_PRODUTO"};

const std::vector<Flow> kFlows = {
    {.method = "updateProduto", .args = {"S", "0"}, .logResource = 101,
     .service = "PrcProdutoWSImpl"},
    {.method = "updateCondPag", .args = {"S", "0"}, .logResource = 102,
     .service = "PrcCondPagtoWSImpl"},
    {.method = "updateParceiros", .args = {"0"}, .logResource = 103,
     .service = "PrcParceiroWSImpl"},
    {.method = "updateOrdem_Venda", .args = {""}, .logResource = 104,
     .service = "PrcEsOrdemWSImpl", .maxSendRows = 3, .kovaTable = "ORDEM_VENDA"},
    {.method = "updateFaturamento", .args = {""}, .logResource = 108,
     .service = "PrcEsNotaFiscalWSImpl", .maxSendRows = 2, .kovaTable = "NOTA_FISCAL"},
    // The shipment chain, on the demo's shipment that goes export invoice first (company 2,
    // every item loaded as shipped), failing at that first step; every step logs under the
    // packaging resource.
    {.method = "updateExpedicao", .args = {""}, .resource = "INVOICE", .logResource = 105,
     .service = "PrcEsInvoiceWSImpl", .maxSendRows = 1, .kovaTable = "PEDIDO",
     .answer = "Falha ao integrar os dados do invoice. Por favor, verifique os logs de Integração.",
     .prepare = {"DELETE FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = 'PEDIDO' AND CHAVE <> 6106"}},
    {.method = "updateDespesas", .args = {""}, .logResource = 112,
     .service = "PrcEsDespesaWSImpl", .operation = "getDespesas", .documentKey = "numAdiantamento",
     .booked = kPayables},
    {.method = "updatePagamento_Contas", .args = {""}, .logResource = 114,
     .service = "PrcEsDespesaWSImpl", .operation = "getPagamento", .documentKey = "idSp",
     .ackReason = false, .booked = kPayables},
    {.method = "updateAdiantamento_Despesas", .args = {""}, .logResource = 113,
     .service = "PrcEsDespesaWSImpl", .operation = "getAdiantamentoDespesa",
     .documentKey = "numAdiantamento", .falhaEstrutura = "Falha na Execução", .ackReason = false, .booked = kPayables},
    {.method = "updatePrestacao_Contas", .args = {""}, .logResource = 115,
     .service = "PrcEsDespesaWSImpl", .operation = "getPrestacaoContas", .documentKey = "idSp",
     .falhaEstrutura = "Falha na Execução. Erro de estrutura do XML.", .ackReason = false, .booked = kPayables,
     .after = "updateAdiantamento_Despesas"},
    {.method = "updateSENF", .args = {""}, .logResource = 110, .service = "PrcEsSenfWSImpl",
     .operation = "getEsSenf", .entryKey = "pkVc201", .documentKey = "numSenf",
     .falhaEstrutura = "Falha na Execução. Erro na Estrutura do XML. ", .ackReason = false, .booked = kShipment},
    {.method = "updateLivros_Fiscais", .args = {""}, .logResource = 111,
     .service = "PrcEsLivrosFiscaisWSImpl", .operation = "getLivrosFiscais", .entryKey = "pkVc201",
     .documentKey = "numNf", .ackReason = false, .booked = kShipment},
    {.method = "updateOrdem_Pagamento", .args = {""}, .logResource = 116,
     .service = "PrcCeContabilizacaoWSImpl", .operation = "getContabilizacao",
     .documentKey = "idLancamento", .rowsLeitura = 2, .ackReason = false, .booked = kExchange},
    {.method = "updateAntecipacao", .args = {""}, .logResource = 117,
     .service = "PrcCeContabilizacaoWSImpl", .operation = "getContabilizacao",
     .documentKey = "idLancamento", .rowsLeitura = 2, .booked = kExchange, .after = "updateOrdem_Pagamento"},
    {.method = "updateContabilizacao_ACC", .args = {""}, .logResource = 118,
     .service = "PrcCeContabilizacaoWSImpl", .operation = "getContabilizacao",
     .documentKey = "idLancamento", .rowsLeitura = 2, .booked = kExchange},
    {.method = "updateLiquidacao_ACC", .args = {""}, .logResource = 119,
     .service = "PrcCeContabilizacaoWSImpl", .operation = "getContabilizacao",
     .documentKey = "idLancamento", .falha = "Falha de Execução", .ackReason = false, .booked = kExchange,
     .after = "updateContabilizacao_ACC"},
};

// The demo scenario: its first entry of each event is a good one, with its document.
const json& demo() {
    static const json scenario = [] {
        std::ifstream in(std::string(VELTRANO_SOURCE_DIR) + "/sim/scenarios/demo.json");
        return json::parse(in);
    }();
    return scenario;
}
json goodEntry(const Flow& f) {
    for (const json& e : demo()["queue"])
        if (e["idEvento"] == f.event()) return e;
    throw std::logic_error(std::string("no demo entry for ") + f.method);
}
json queueFor(const Flow& f, bool withKey = true) {
    json e = goodEntry(f);
    if (!withKey) e.erase(f.entryKey);
    return json::array({e});
}
json documentFor(const Flow& f) {
    const json key = goodEntry(f)[f.entryKey];
    for (const json& d : demo()["documents"][f.operation])
        if (d[f.documentKey] == key) return d;
    throw std::logic_error(std::string("no demo document for ") + f.method);
}

// What a failure leaves behind.
struct Expect {
    std::string apiRow{};         // message (INFORMACOES) of a "WSDL - Api" row; empty: none
    std::string flowSituation{};  // situation of the flow's rows; empty: no flow row
    std::string flowMessage{};    // text each flow row's message contains
    std::string ack{};            // inbound: the entry's acknowledgement status; empty: none
    std::string queueRow{};       // inbound: text a queue-level row's message contains; empty: none checked
    bool serviceCalled = true;    // the flow's own service was called
    size_t rows = 1;              // inbound: how many rows the flow writes
};

struct Failure {
    const char* what;
    // Adjusts the scenario, registry and settings for the flow; empty expectation when the
    // failure does not apply to that kind of flow.
    std::function<std::optional<Expect>(const Flow&, json& scenario, std::vector<std::string>& sql,
                                        vel::core::ModuleSettings& settings, std::vector<std::optional<std::string>>& args)>
        setup;
};

class FailureMatrix : public vel::test::FlowTest {
protected:
    Rows flowRows(int logResource) {
        // Rows of rows left out for a missing mandatory column (the demo has a partner without a
        // country) are not the send's.
        return q("SELECT SITUACAO || '|' || MENSAGEM_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_RECURSO = " +
                 std::to_string(logResource) +
                 " AND NVL(MENSAGEM_RETORNO, '-') NOT LIKE 'Campos Obrigatórios%' ORDER BY ID_INTEGRACAO_LOG");
    }
    Rows apiRows() {
        return q("SELECT INFORMACOES FROM ARVEN_MAT.INTEGRACAO_LOG WHERE IDENTIFICADOR = 'WSDL - Api'");
    }
    Rows queueRows() {
        return q("SELECT NVL(MENSAGEM_RETORNO, '-') FROM ARVEN_MAT.INTEGRACAO_LOG WHERE IDENTIFICADOR = "
                 "'WSDL - Fila Integração' ORDER BY ID_INTEGRACAO_LOG");
    }
    Rows pointers() {
        return q("SELECT ID_INTEGRACAO_RECURSO || '=' || NVL(TO_CHAR(PONTEIRO_INTEGRACAO, 'YYYY-MM-DD HH24:MI:SS'), '-') "
                 "FROM ARVEN_MAT.INTEGRACAO_RECURSO ORDER BY 1");
    }
    size_t calls(const Flow& f) {
        size_t n = 0;
        for (const auto& r : sim_->requests())
            if (r.service == f.service && (!f.inbound() || r.operation == f.operation)) ++n;
        return n;
    }
};

TEST_F(FailureMatrix, EveryBuiltFlowAgainstEveryFailure) {
    DroppingPeer dropping;
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(vel::test::freePort()) + "/";
    const std::string noEnvio = "Resposta do WebService sem statusProcessamento";
    const std::string noDoc = "XML não retornado pelo WebService!";
    const std::string waiting = "continua na fila";
    const std::string keptWaiting = "mantida na fila sem resposta do WebService";
    auto answer = [](json& s, const Flow& f, json a) {
        s["answers"][f.inbound() ? std::string(f.service) + "." + f.operation : std::string(f.service)] = std::move(a);
    };
    // Inbound flows reach their document through their own resource while the queue stays on
    // the simulator: the address is URL || STORED_PROCEDURE, so the base URL is cut to the
    // scheme and host and each resource carries the rest.
    auto docAt = [&](const Flow& f, std::vector<std::string>& sql, const std::string& base) {
        sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = 'http://' WHERE ID_INTEGRACAO_API = 1");
        sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = '{SIM}' || STORED_PROCEDURE WHERE "
                      "ID_INTEGRACAO_API = 1 AND NOME_RECURSO = 'FILA_INTEGRACAO'");
        sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = '" + base.substr(7) +
                      "' || STORED_PROCEDURE WHERE ID_INTEGRACAO_API = 1 AND NOME_RECURSO = '" + f.registryResource() + "'");
    };

    const std::vector<Failure> failures = {
        {"missing resource",
         [&](const Flow& f, json&, std::vector<std::string>& sql, auto&, auto&) -> std::optional<Expect> {
             sql.push_back(std::string("DELETE FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_API = 1 AND "
                                       "NOME_RECURSO = '") + f.registryResource() + "'");
             if (f.inbound())
                 return Expect{"Recurso não encontrado! Por Favor, verifique o Cadastro de API.", "", "", "",
                               "não encontrado no Cadastro de API", false};
             return Expect{"Recurso não encontrado! Por Favor, verifique o Cadastro de API.", "", "", "", "", false};
         }},
        {"empty address",
         [&](const Flow& f, json&, std::vector<std::string>& sql, auto&, auto&) -> std::optional<Expect> {
             const std::string msg = std::string("Endereço do serviço vazio para o recurso ") + f.registryResource() +
                                     "! Por Favor, verifique o Cadastro de API.";
             if (f.inbound()) {
                 docAt(f, sql, "http://");
                 sql.push_back(std::string("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = NULL WHERE "
                                           "ID_INTEGRACAO_API = 1 AND NOME_RECURSO = '") + f.registryResource() + "'");
                 sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = 'http://' || STORED_PROCEDURE "
                               "WHERE ID_INTEGRACAO_API = 1 AND NOME_RECURSO = 'FILA_INTEGRACAO'");
                 sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = NULL WHERE ID_INTEGRACAO_API = 1");
                 return Expect{msg, "", "", "", "não encontrado no Cadastro de API", false};
             }
             sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = NULL WHERE ID_INTEGRACAO_API = 1");
             sql.push_back(std::string("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = NULL WHERE "
                                       "ID_INTEGRACAO_API = 1 AND NOME_RECURSO = '") + f.registryResource() + "'");
             return Expect{msg, "", "", "", "", false};
         }},
        {"empty answer",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             if (f.inbound()) {
                 s["documents"][f.operation] = json::array();
                 return Expect{"", f.falha, noDoc, "4"};
             }
             answer(s, f, {{"form", "empty"}});
             return Expect{"", "Falha na Execução", "", ""};
         }},
        {"answer without result element",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             answer(s, f, {{"form", "no-result"}});
             if (f.inbound()) return Expect{"", f.falha, noDoc, "4"};
             return Expect{"", "Falha na Execução", noEnvio, ""};
         }},
        {"nil result element",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             answer(s, f, {{"form", "nil-result"}});
             if (f.inbound()) return Expect{"", f.falha, noDoc, "4"};
             return Expect{"", "Falha na Execução", noEnvio, ""};
         }},
        {"SOAP fault",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             answer(s, f, {{"message", "serviço fora do ar"}});
             if (f.inbound()) return Expect{"", f.falhaLeitura, "serviço fora do ar", "4", "", true, f.rowsLeitura};
             return Expect{"", "Falha na Execução", "serviço fora do ar", ""};
         }},
        {"answer that is not XML",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             answer(s, f, {{"form", "not-xml"}});
             if (f.inbound()) return Expect{"", f.falhaLeitura, "not XML", "4", "", true, f.rowsLeitura};
             return Expect{"", "Falha na Execução", "not XML", ""};
         }},
        {"peer down",
         [&](const Flow& f, json&, std::vector<std::string>& sql, auto&, auto&) -> std::optional<Expect> {
             if (f.inbound()) {
                 docAt(f, sql, closedPort);
                 return Expect{"", f.falha, "cannot connect to", "", keptWaiting, false};
             }
             sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = '" + closedPort + "' WHERE ID_INTEGRACAO_API = 1");
             return Expect{"", "Falha na Execução", "", "", "", false};
         }},
        {"time-out",
         [&](const Flow& f, json& s, auto&, vel::core::ModuleSettings& settings, auto&) -> std::optional<Expect> {
             settings.soap.soapTimeoutSeconds = 1;
             answer(s, f, {{"delayMs", 2500}});
             if (f.inbound()) return Expect{"", f.falha, "no answer from", "", keptWaiting};
             return Expect{"", "Falha na Execução", "", ""};
         }},
        {"HTTP error without a SOAP fault",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             answer(s, f, {{"httpStatus", 503}});
             if (f.inbound()) return Expect{"", f.falha, "HTTP status 503 without a SOAP fault", "", keptWaiting};
             return Expect{"", "Falha na Execução", "HTTP status 503", ""};
         }},
        {"connection dropped mid-answer",
         [&](const Flow& f, json&, std::vector<std::string>& sql, auto&, auto&) -> std::optional<Expect> {
             if (f.inbound()) {
                 // An answer cut off is an unreadable answer: the document fails (it is not
                 // one that never came).
                 docAt(f, sql, dropping.url());
                 return Expect{"", f.falhaLeitura, "cut off", "4", "", false, f.rowsLeitura};
             }
             sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = '" + dropping.url() + "' WHERE ID_INTEGRACAO_API = 1");
             return Expect{"", "Falha na Execução", "", "", "", false};
         }},
        {"non-numeric reprocessing key",
         [&](const Flow& f, json&, auto&, auto&, std::vector<std::optional<std::string>>& args) -> std::optional<Expect> {
             if (!f.inbound()) return std::nullopt;
             args = {"12a"};
             return Expect{"", "", "", "", "Id. de log para reprocessamento inválido", false};
         }},
        {"queue entry without its key (pkNumber01 or pkVc201)",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             if (!f.inbound()) return std::nullopt;
             s["queue"] = queueFor(f, false);
             return Expect{"", f.falhaEstrutura, f.entryKey, "4", "", false};
         }},
    };

    for (const Flow& f : kFlows) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(f.method) + ": " + failure.what);
            module_.reset();
            erp_.reset();
            json s = vel::test::simScenario();
            if (f.inbound()) {
                s["queue"] = queueFor(f);
                s["documents"] = {{f.operation, json::array({documentFor(f)})}};
            }
            std::vector<std::string> sql;
            vel::core::ModuleSettings settings;
            std::vector<std::optional<std::string>> args = f.args;
            const std::optional<Expect> expect = failure.setup(f, s, sql, settings, args);
            if (!expect) continue;
            start(s, settings);
            for (const char* statement : f.prepare) erp_.db().exec(statement);
            for (std::string statement : sql) {
                // {SIM}: the simulator's host and port.
                if (auto at = statement.find("{SIM}"); at != std::string::npos)
                    statement.replace(at, 5, sim_->baseUrl().substr(7));
                erp_.db().exec(statement);
            }
            const Rows pointersBefore = pointers();
            std::vector<Rows> bookedBefore;
            for (const char* table : f.booked) bookedBefore.push_back(q(std::string("SELECT * FROM ") + table + " ORDER BY 1"));

            EXPECT_EQ(vel::flows::callMethod(*module_, f.method, args),
                      f.answer ? std::string(f.answer) : std::string(vel::flows::kTextoFalha));

            const Rows api = apiRows();
            if (expect->apiRow.empty()) EXPECT_TRUE(api.empty()) << api.at(0);
            else EXPECT_EQ(api, Rows{expect->apiRow});

            const Rows rows = flowRows(f.logResource);
            if (expect->flowSituation.empty()) {
                EXPECT_TRUE(rows.empty()) << rows.at(0);
            } else {
                // One row per send (the product export sends once per company); an inbound
                // document's own count.
                ASSERT_FALSE(rows.empty());
                if (f.inbound()) {
                    EXPECT_EQ(rows.size(), expect->rows);
                } else {
                    EXPECT_LE(rows.size(), f.maxSendRows);
                }
                for (const auto& row : rows) {
                    EXPECT_EQ(row.rfind(expect->flowSituation + "|", 0), 0u) << row;
                    EXPECT_NE(row.find(expect->flowMessage), std::string::npos) << row;
                }
            }
            if (f.inbound()) {
                const json a = acks();
                if (expect->ack.empty()) {
                    EXPECT_TRUE(a.empty()) << a.dump();
                    // A document that got no answer says in its row that the entry waits.
                    for (const auto& row : rows) EXPECT_NE(row.find(waiting), std::string::npos) << row;
                    EXPECT_EQ(queueState()["entries"][0]["status"], "1") << "the entry stays waiting";
                } else {
                    ASSERT_EQ(a.size(), 1u);
                    EXPECT_EQ(a[0]["status"], expect->ack);
                    // The reason travels with the acknowledgement only for the flows that send it.
                    const std::string reason = a[0].value("pkVc209", "");
                    if (f.ackReason) {
                        EXPECT_NE(reason.find(expect->flowMessage), std::string::npos) << reason;
                    } else {
                        EXPECT_EQ(reason, "");
                    }
                }
                if (!expect->queueRow.empty()) {
                    bool found = false;
                    for (const auto& r : queueRows()) found = found || r.find(expect->queueRow) != std::string::npos;
                    EXPECT_TRUE(found) << "no queue row says: " << expect->queueRow;
                }
            }
            if (!expect->serviceCalled) {
                EXPECT_EQ(calls(f), 0u);
            }
            EXPECT_EQ(pointers(), pointersBefore) << "no change pointer moved";
            if (f.kovaTable) {
                EXPECT_EQ(q(std::string("SELECT COUNT(*) FROM ARVEN_VEN.INTEGRACAO_KOVA WHERE TABELA = '") + f.kovaTable +
                            "' AND STATUS_INTEGRACAO = 'I'"),
                          Rows{"0"})
                    << "no document of a failed run is marked integrated";
            }
            for (size_t t = 0; t < f.booked.size(); ++t)
                EXPECT_EQ(q(std::string("SELECT * FROM ") + f.booked[t] + " ORDER BY 1"), bookedBefore[t])
                    << "nothing booked in " << f.booked[t];
            EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        }
    }
}

}  // namespace

namespace {

// The other side of every row above: with nothing failing, each inbound flow's entry and
// document as the matrix uses them are integrated and booked into the tables the rows watch
// (after the entry of the flow it builds on, as the demo runs them). The failure rows need no
// such entry: each failure stops the document at or before its read.
TEST_F(FailureMatrix, EachInboundFlowBooksItsEntryWhenNothingFails) {
    auto flowNamed = [](const char* method) -> const Flow& {
        for (const Flow& f : kFlows)
            if (std::string(f.method) == method) return f;
        throw std::logic_error(std::string("no flow ") + method);
    };
    for (const Flow& f : kFlows) {
        if (!f.inbound()) continue;
        SCOPED_TRACE(f.method);
        module_.reset();
        erp_.reset();
        json s = vel::test::simScenario(queueFor(f), {{f.operation, json::array({documentFor(f)})}});
        const Flow* first = f.after ? &flowNamed(f.after) : nullptr;
        if (first) {
            s["queue"].insert(s["queue"].begin(), goodEntry(*first));
            s["documents"][first->operation].push_back(documentFor(*first));
        }
        start(s);
        if (first) {
            ASSERT_EQ(vel::flows::callMethod(*module_, first->method, first->args), vel::flows::kTextoSucesso);
        }
        const Rows pointersBefore = pointers();
        std::vector<Rows> before;
        for (const char* table : f.booked) before.push_back(q(std::string("SELECT * FROM ") + table + " ORDER BY 1"));

        EXPECT_EQ(vel::flows::callMethod(*module_, f.method, f.args), vel::flows::kTextoSucesso);
        EXPECT_EQ(flowRows(f.logResource), Rows{"Executado|"});
        EXPECT_NE(pointers(), pointersBefore) << "the flow's change pointer moved";
        const json a = acks();
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.back()["idTransacao"], goodEntry(f)["idTransacao"].dump());
        EXPECT_EQ(a.back()["status"], "2");
        bool booked = false;
        for (size_t t = 0; t < f.booked.size(); ++t)
            booked = booked || q(std::string("SELECT * FROM ") + f.booked[t] + " ORDER BY 1") != before[t];
        EXPECT_TRUE(booked) << "the good entry books into the flow's tables";
        EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
    }
}

}  // namespace
