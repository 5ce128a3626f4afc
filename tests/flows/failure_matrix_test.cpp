// Every built flow against every way a run can fail: the registry (missing resource, empty
// address), the peer's answer (empty, without result element, nil result, SOAP fault), the
// transport (peer down, time-out, connection dropped in the middle of the answer) and the
// caller's or queue's input (non-numeric reprocessing key, entry without pkNumber01). Each
// row checks the answer text, the log rows, the acknowledgements and that no pointer moved.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
    const char* resource;  // registry resource name
    int logResource;       // its "MORVAN VELTRANO" id: the flow's log rows
    const char* service;   // the simulator's service of the flow's own call
    const char* operation; // inbound: the document read; empty for outbound
    bool inbound() const { return *operation != 0; }
};

const std::vector<Flow> kFlows = {
    {"updateProduto", {"S", "0"}, "PRODUTO", 101, "PrcProdutoWSImpl", ""},
    {"updateCondPag", {"S", "0"}, "CONDICAO_PAGAMENTO", 102, "PrcCondPagtoWSImpl", ""},
    {"updateParceiros", {"0"}, "PARCEIROS", 103, "PrcParceiroWSImpl", ""},
    {"updateDespesas", {""}, "DESPESAS", 112, "PrcEsDespesaWSImpl", "getDespesas"},
    {"updatePagamento_Contas", {""}, "PAGAMENTO_CONTAS", 114, "PrcEsDespesaWSImpl", "getPagamento"},
};

// A good queue entry and document for each inbound flow (the demo ERP's invoice INV-2026-0077
// of sales order 4501, company area "3").
json queueFor(const Flow& f, bool withPk = true) {
    json e = vel::test::queueEntry(2001, std::string(f.method) == "updateDespesas" ? 6065 : 5054, 3001);
    if (!withPk) e.erase("pkNumber01");
    return json::array({e});
}
json documentFor(const Flow& f) {
    if (std::string(f.method) == "updateDespesas")
        return {{"idSp", 9001}, {"numAdiantamento", 3001}, {"codArea", "3"}, {"numDocumento", "INV-2026-0077"},
                {"dtEmissao", "2026-12-01T10:30:00"}, {"dataVencimento", "2026-12-20T15:00:00"},
                {"esAdiantDespesasDetalhesCollection",
                 {{{"seqAdiantamento", 1}, {"valorPrevisto", "10"}, {"atribFlexVcString1", "31105"},
                   {"atribFlexVcString2", "4501"}}}}};
    return {{"idSp", 3001}, {"codMoeda", "REAL"}, {"dataSp", "2026-12-05T00:00:00"}, {"codTipoPagto", 1},
            {"credor", "5002"}, {"numDocumento", "880"}, {"codArea", "3"}, {"dtEmissao", "2026-12-01T09:15:00"},
            {"dataVencimento", "2026-12-20T14:00:00"}, {"sAtribFlexVcString1", "4501"}, {"valorPagar", "10"},
            {"esAdiantDespesasDetalhesCollection",
             {{{"seqAdiantamento", 11}, {"numDocumento", "INV-2026-0077"}, {"atribFlexVcString1", "31105"},
               {"valorPagar", "10"}}}}};
}

// What a failure leaves behind.
struct Expect {
    std::string apiRow;        // message (INFORMACOES) of a "WSDL - Api" row; empty: none
    std::string flowSituation; // situation of the flow's one row; empty: no flow row
    std::string flowMessage;   // text the flow row's message contains
    std::string ack;           // inbound: the entry's acknowledgement status; empty: none
    std::string queueRow;      // inbound: text a queue-level row's message contains; empty: none checked
    bool serviceCalled = true; // the flow's own service was called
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
                      "' || STORED_PROCEDURE WHERE ID_INTEGRACAO_API = 1 AND NOME_RECURSO = '" + f.resource + "'");
    };

    const std::vector<Failure> failures = {
        {"missing resource",
         [&](const Flow& f, json&, std::vector<std::string>& sql, auto&, auto&) -> std::optional<Expect> {
             sql.push_back(std::string("DELETE FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_API = 1 AND "
                                       "NOME_RECURSO = '") + f.resource + "'");
             if (f.inbound())
                 return Expect{"Recurso não encontrado! Por Favor, verifique o Cadastro de API.", "", "", "",
                               "não encontrado no Cadastro de API", false};
             return Expect{"Recurso não encontrado! Por Favor, verifique o Cadastro de API.", "", "", "", "", false};
         }},
        {"empty address",
         [&](const Flow& f, json&, std::vector<std::string>& sql, auto&, auto&) -> std::optional<Expect> {
             const std::string msg = std::string("Endereço do serviço vazio para o recurso ") + f.resource +
                                     "! Por Favor, verifique o Cadastro de API.";
             if (f.inbound()) {
                 docAt(f, sql, "http://");
                 sql.push_back(std::string("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = NULL WHERE "
                                           "ID_INTEGRACAO_API = 1 AND NOME_RECURSO = '") + f.resource + "'");
                 sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = 'http://' || STORED_PROCEDURE "
                               "WHERE ID_INTEGRACAO_API = 1 AND NOME_RECURSO = 'FILA_INTEGRACAO'");
                 sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = NULL WHERE ID_INTEGRACAO_API = 1");
                 return Expect{msg, "", "", "", "não encontrado no Cadastro de API", false};
             }
             sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = NULL WHERE ID_INTEGRACAO_API = 1");
             sql.push_back(std::string("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = NULL WHERE "
                                       "ID_INTEGRACAO_API = 1 AND NOME_RECURSO = '") + f.resource + "'");
             return Expect{msg, "", "", "", "", false};
         }},
        {"empty answer",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             if (f.inbound()) {
                 s["documents"][f.operation] = json::array();
                 return Expect{"", "Falha na Execução", noDoc, "4"};
             }
             answer(s, f, {{"form", "empty"}});
             return Expect{"", "Falha na Execução", "", ""};
         }},
        {"answer without result element",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             answer(s, f, {{"form", "no-result"}});
             if (f.inbound()) return Expect{"", "Falha na Execução", noDoc, "4"};
             return Expect{"", "Falha na Execução", noEnvio, ""};
         }},
        {"nil result element",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             answer(s, f, {{"form", "nil-result"}});
             if (f.inbound()) return Expect{"", "Falha na Execução", noDoc, "4"};
             return Expect{"", "Falha na Execução", noEnvio, ""};
         }},
        {"SOAP fault",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             answer(s, f, {{"message", "serviço fora do ar"}});
             return Expect{"", "Falha na Execução", "serviço fora do ar", f.inbound() ? "4" : ""};
         }},
        {"peer down",
         [&](const Flow& f, json&, std::vector<std::string>& sql, auto&, auto&) -> std::optional<Expect> {
             if (f.inbound()) {
                 docAt(f, sql, closedPort);
                 return Expect{"", "Falha na Execução", waiting, "", keptWaiting, false};
             }
             sql.push_back("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = '" + closedPort + "' WHERE ID_INTEGRACAO_API = 1");
             return Expect{"", "Falha na Execução", "", "", "", false};
         }},
        {"time-out",
         [&](const Flow& f, json& s, auto&, vel::core::ModuleSettings& settings, auto&) -> std::optional<Expect> {
             settings.soap.soapTimeoutSeconds = 1;
             answer(s, f, {{"delayMs", 2500}});
             if (f.inbound()) return Expect{"", "Falha na Execução", waiting, "", keptWaiting};
             return Expect{"", "Falha na Execução", "", ""};
         }},
        {"connection dropped mid-answer",
         [&](const Flow& f, json&, std::vector<std::string>& sql, auto&, auto&) -> std::optional<Expect> {
             if (f.inbound()) {
                 // An answer cut off is an unreadable answer: the document fails (it is not
                 // one that never came).
                 docAt(f, sql, dropping.url());
                 return Expect{"", "Falha na Execução", "cut off", "4", "", false};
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
        {"queue entry without pkNumber01",
         [&](const Flow& f, json& s, auto&, auto&, auto&) -> std::optional<Expect> {
             if (!f.inbound()) return std::nullopt;
             s["queue"] = queueFor(f, false);
             return Expect{"", "Falha na Execução. Erro Estrutura XML. ", "pkNumber01", "4", "", false};
         }},
    };

    for (const Flow& f : kFlows) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(f.method) + ": " + failure.what);
            module_.reset();
            erp_.reset();
            json s = {{"auth", {{"user", "veltrano"}, {"password", "veltrano"}}}, {"answers", json::object()}};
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
            for (std::string statement : sql) {
                // {SIM}: the simulator's host and port.
                if (auto at = statement.find("{SIM}"); at != std::string::npos)
                    statement.replace(at, 5, sim_->baseUrl().substr(7));
                erp_.db().exec(statement);
            }
            const Rows pointersBefore = pointers();

            EXPECT_EQ(vel::flows::callMethod(*module_, f.method, args), vel::flows::kTextoFalha);

            const Rows api = apiRows();
            if (expect->apiRow.empty()) EXPECT_TRUE(api.empty()) << api.at(0);
            else EXPECT_EQ(api, Rows{expect->apiRow});

            const Rows rows = flowRows(f.logResource);
            if (expect->flowSituation.empty()) {
                EXPECT_TRUE(rows.empty()) << rows.at(0);
            } else {
                // One row per send (the product export sends once per company).
                ASSERT_FALSE(rows.empty());
                EXPECT_LE(rows.size(), f.inbound() ? 1u : 2u);
                for (const auto& row : rows) {
                    EXPECT_EQ(row.rfind(expect->flowSituation + "|", 0), 0u) << row;
                    EXPECT_NE(row.find(expect->flowMessage), std::string::npos) << row;
                }
            }
            if (f.inbound()) {
                const json a = acks();
                if (expect->ack.empty()) {
                    EXPECT_TRUE(a.empty()) << a.dump();
                    EXPECT_EQ(queueState()["entries"][0]["status"], "1") << "the entry stays waiting";
                } else {
                    ASSERT_EQ(a.size(), 1u);
                    EXPECT_EQ(a[0]["status"], expect->ack);
                }
                if (!expect->queueRow.empty()) {
                    bool found = false;
                    for (const auto& r : queueRows()) found = found || r.find(expect->queueRow) != std::string::npos;
                    EXPECT_TRUE(found) << "no queue row says: " << expect->queueRow;
                }
            }
            if (!expect->serviceCalled) EXPECT_EQ(calls(f), 0u);
            EXPECT_EQ(pointers(), pointersBefore) << "no change pointer moved";
            EXPECT_FALSE(module_->CNX_Veltrano().inTransaction());
        }
    }
}

}  // namespace
