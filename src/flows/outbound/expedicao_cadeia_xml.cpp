// updateExpedicao: the shipment chain. For each pending shipment queue row (INTEGRACAO_KOVA,
// TABELA 'PEDIDO') of each company, the quantities of the shipment's items are compared with
// those of its containers; that chooses which documents go and in which order (the sales order
// again with the shipped quantities, the export process, the export invoice, the packages).
// The chain of a row stops at the first step that fails. The answer names the step that failed
// in the last failed row, so an earlier failure is never hidden by a later success.
#include <algorithm>
#include <optional>

#include "flows/method_table.h"
#include "flows/outbound/expedicao_steps.h"
#include "flows/outbound/ordem_venda_xml.h"
#include "flows/outbound/outbound_run.h"

namespace vel::flows {

namespace {

constexpr std::string_view kFalhaProcesso =
    "Falha ao integrar os dados do processo. Por favor, verifique os logs de Integração.";
constexpr std::string_view kFalhaInvoice =
    "Falha ao integrar os dados do invoice. Por favor, verifique os logs de Integração.";
constexpr std::string_view kFalhaExpedicao =
    "Falha ao integrar os dados da expedição. Por favor, verifique os logs de Integração.";

// Pending shipment queue rows of a company, one row per container.
const core::SqlText kFila{R"sql(SELECT KOVA.CHAVE, KOVA.ID_INTEGRACAO_KOVA, O.ID_INVOICE
FROM ARVEN_VEN.CONTAINER O,
ARVEN_VEN.INTEGRACAO_KOVA KOVA
WHERE O.SEQUENCIAL_PEDIDO = KOVA.CHAVE
AND KOVA.TABELA = 'PEDIDO'
AND KOVA.CODIGO_EMPRESA = :EMPRESA
AND KOVA.STATUS_INTEGRACAO = 'P'
ORDER BY KOVA.ID_INTEGRACAO_KOVA)sql"};

// Resend: the shipment in error keyed by a log row.
const core::SqlText kFilaReenvio{R"sql(SELECT KOVA.CHAVE, KOVA.ID_INTEGRACAO_KOVA, O.ID_INVOICE
FROM ARVEN_VEN.CONTAINER O,
ARVEN_VEN.INTEGRACAO_KOVA KOVA
WHERE O.SEQUENCIAL_PEDIDO = KOVA.CHAVE
AND KOVA.TABELA = 'PEDIDO'
AND KOVA.CODIGO_EMPRESA = :EMPRESA
AND KOVA.STATUS_INTEGRACAO = 'E'
AND KOVA.CHAVE = :ID_TRANSACAO
ORDER BY KOVA.ID_INTEGRACAO_KOVA)sql"};

// How the container products of an invoice compare with their shipment items.
const core::SqlText kQuantidade{R"sql(SELECT Y.QTDE_ITEM,
SUM(CASE WHEN (Y.DIFERENCA < 0) THEN 1 ELSE 0 END) QTDE_MENOR,
SUM(CASE WHEN (Y.DIFERENCA > 0) THEN 1 ELSE 0 END) QTDE_MAIOR,
SUM(CASE WHEN (Y.DIFERENCA = 0) THEN 1 ELSE 0 END) QTDE_IGUAL
FROM
(SELECT IP.QUANTIDADE_PESO QTDE_EXP,
CP.QUANTIDADE QTD,
(IP.QUANTIDADE_PESO - CP.QUANTIDADE) DIFERENCA,
COUNT(CP.ID_CONTAINER_PRODUTO) OVER() QTDE_ITEM
FROM ARVEN_VEN.INVOICE I,
ARVEN_VEN.CONTAINER C,
ARVEN_VEN.CONTAINER_PRODUTO CP,
ARVEN_VEN.ITEM_PEDIDO IP
WHERE C.ID_INVOICE     = I.ID_INVOICE
AND IP.SEQUENCIAL_ITEM_PEDIDO = CP.SEQUENCIAL_ITEM_PEDIDO
AND CP.ID_CONTAINER  = C.ID_CONTAINER
AND C.ID_INVOICE     = :ID_INVOICE
) Y
GROUP BY Y.QTDE_ITEM)sql"};

// The sales order of an invoice: its integrated insert row, else its latest integrated update.
const core::SqlText kOrdemInserida{R"sql(SELECT I.ID_ORDEM_VENDA, O.ID_INTEGRACAO_KOVA FROM ARVEN_VEN.INVOICE I, ARVEN_VEN.INTEGRACAO_KOVA O WHERE I.ID_INVOICE = :ID_INVOICE AND O.CHAVE = I.ID_ORDEM_VENDA AND O.TABELA = 'ORDEM_VENDA' AND O.STATUS_INTEGRACAO = 'I' AND O.TIPO_TRANSACAO = 'I')sql"};
const core::SqlText kOrdemAtualizada{R"sql(SELECT * FROM (SELECT I.ID_ORDEM_VENDA, O.ID_INTEGRACAO_KOVA FROM ARVEN_VEN.INVOICE I, ARVEN_VEN.INTEGRACAO_KOVA O WHERE I.ID_INVOICE = :ID_INVOICE AND O.CHAVE = I.ID_ORDEM_VENDA AND O.TABELA = 'ORDEM_VENDA' AND O.STATUS_INTEGRACAO = 'I' AND O.TIPO_TRANSACAO = 'U' ORDER BY O.ID_INTEGRACAO_KOVA DESC) WHERE ROWNUM = 1)sql"};
const core::SqlText kReabreOrdem{R"sql(UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET STATUS_INTEGRACAO = 'P', TIPO_TRANSACAO = 'U' WHERE TABELA = 'ORDEM_VENDA' AND CHAVE = :CHAVE AND ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA)sql"};

// A log row of the chain (every step logs under the packaging resource): its shipment.
const core::SqlText kPedidoDoLog{R"sql(SELECT CHAVE
FROM ARVEN_MAT.INTEGRACAO_LOG
WHERE ID_INTEGRACAO_LOG = :ID_INTEGRACAO_LOG
AND ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};

// After an accepted resend: the shipment's failure rows, and their package items, no longer
// need attention.
const core::SqlText kResolvePedido{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_LOG
SET RESOLVE_INTEGRACAO = 0
WHERE RESOLVE_INTEGRACAO <> 0
AND ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO
AND CHAVE = :CHAVE)sql"};
const core::SqlText kResolveItensPedido{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_LOG_ITEM
SET RESOLVE_INTEGRACAO = 0
WHERE RESOLVE_INTEGRACAO <> 0
AND ID_INTEGRACAO_LOG IN (SELECT L.ID_INTEGRACAO_LOG
FROM ARVEN_MAT.INTEGRACAO_LOG L
WHERE L.ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO
AND L.CHAVE = :CHAVE))sql"};

// The shipment of a package's log item: the key of the item's log row.
const core::SqlText kPedidoDoItemDeLog{R"sql(SELECT L.CHAVE
FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM I,
ARVEN_MAT.INTEGRACAO_LOG L
WHERE I.ID_INTEGRACAO_LOG_ITEM = :ID_INTEGRACAO_LOG_ITEM
AND L.ID_INTEGRACAO_LOG = I.ID_INTEGRACAO_LOG)sql"};

// Reads sales order id and queue row id from the first row of a look-up; false when none.
bool firstOrdem(db::Statement& st, double idInvoice, double& ordem, double& kova) {
    st.bind("ID_INVOICE", db::Value::number(idInvoice));
    st.execute();
    const bool found = st.next();
    if (found) {
        ordem = st.column("ID_ORDEM_VENDA").numberOr().value_or(0);
        kova = st.column("ID_INTEGRACAO_KOVA").numberOr().value_or(0);
    }
    st.close();
    return found;
}

enum class Caso { A, B, C, D };

// Which documents a shipment row sends, from the quantity comparison of its invoice.
Caso caseOf(TSMVeltrano& m, double idInvoice) {
    db::Statement& st = m.Prepared(kQuantidade);
    st.bind("ID_INVOICE", db::Value::number(idInvoice));
    st.execute();
    double item = 0, maior = 0, menor = 0;
    if (st.next()) {
        item = st.column("QTDE_ITEM").numberOr().value_or(0);
        maior = st.column("QTDE_MAIOR").numberOr().value_or(0);
        menor = st.column("QTDE_MENOR").numberOr().value_or(0);
    }
    st.close();
    if (maior == item) return Caso::A;
    if (menor == item) return Caso::B;
    if ((maior > 0 && item > maior) || (menor > 0 && item > menor)) return Caso::C;
    return Caso::D;
}

// What a step of the chain needs beside its shipment: the packaging mode of the call and the
// company's packaging answer, read once (see ExpedicaoXMLFacade).
struct ChainCall {
    PackagingMode mode;
    std::optional<bool> inBatch;
};

// A step of the chain: how it runs, and the answer when it fails.
struct ChainStep {
    bool (*run)(TSMVeltrano&, const Shipment&, ChainCall&);
    std::string_view failure;
};
const ChainStep kProcesso{[](TSMVeltrano& m, const Shipment& s, ChainCall&) { return ProcessoXML(m, s); },
                          kFalhaProcesso};
const ChainStep kInvoice{[](TSMVeltrano& m, const Shipment& s, ChainCall&) { return InvoiceXML(m, s); },
                         kFalhaInvoice};
const ChainStep kEmbalagens{
    [](TSMVeltrano& m, const Shipment& s, ChainCall& c) { return ExpedicaoXMLFacade(m, c.mode, s, c.inBatch); },
    kFalhaExpedicao};

// The route of a shipment by its case: whether its sales order goes again first (with the
// shipped quantities; not on a resend), and its steps in order, the chain stopping at the
// first that fails.
struct Route {
    Caso caso;
    bool ordemAgain;
    std::vector<const ChainStep*> steps;
};
const Route kRoutes[] = {
    {Caso::A, true, {&kProcesso, &kInvoice, &kEmbalagens}},
    {Caso::B, false, {&kInvoice, &kProcesso, &kEmbalagens}},
    {Caso::C, true, {&kInvoice, &kProcesso, &kEmbalagens}},
    {Caso::D, false, {&kInvoice, &kEmbalagens}},
};

const Route& routeOf(Caso caso) {
    return *std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& r) { return r.caso == caso; });
}

}  // namespace

void MarkShipment(TSMVeltrano& m, const Shipment& s, const char* status) {
    WriteTogether(m, [&] {
        for (const double id : s.filas.empty() ? std::vector<double>{s.idKova} : s.filas)
            m.AtualizaKOVA("PEDIDO", status, s.chave, db::DateTime::now(), id);
    });
}

void LogNothingFound(TSMVeltrano& m, double idApi, const std::string& identify, const Shipment& s,
                     const std::string& what) {
    m.Log({.resource = idApi,
           .identify = identify,
           .key = s.chave,
           .situation = core::kFalhaExecucao,
           .message = "Nenhum produto de container encontrado para o pedido " + NumberText(s.chave) + " (" + what + ")."});
}

bool VerificaOrdem(TSMVeltrano& m, double idInvoice) {
    double ordem = 0, kova = 0;
    firstOrdem(m.Prepared(kOrdemInserida), idInvoice, ordem, kova);
    if (ordem == 0) firstOrdem(m.Prepared(kOrdemAtualizada), idInvoice, ordem, kova);
    if (ordem > 0) {
        db::Statement& st = m.Prepared(kReabreOrdem);
        st.bind("CHAVE", db::Value::number(ordem));
        st.bind("ID_INTEGRACAO_KOVA", db::Value::number(kova));
        st.execute();
    }
    return true;
}

TRetornoFila CadeiaExpedicaoXML(TSMVeltrano& m, const CallArgs& args) {
    const std::string& idTransacao = args.text("AIdTransacao");
    TRetornoFila ret;
    ret.Tipo_Retorno = 0;
    OutboundRun run(m, "EXPEDICAO");

    // Resend: the id of a log row of the chain names the shipment; only an id that names no
    // such row is, with per-item logging, the id of a package's log item, which names that
    // package alone (and its shipment through the item's row). Log ids and log-item ids come
    // from two sequences and overlap, so the log row (what the failures page offers) goes first.
    const bool resend = !idTransacao.empty();
    PackagingMode mode{resend, 0};
    double resendKey = 0;
    const double idApiCadeia = m.FindApi("MORVAN VELTRANO", "EXPEDICAO").recurso;
    if (resend) {
        const auto id = db::parseNumber(idTransacao);
        if (!id) {
            run.ResendKey(idTransacao, "WSDL - Expedição");  // logs the refusal
            ret.Tipo_Retorno = 1;
            ret.Mensagem_Retorno = std::string(kFalhaExpedicao);
            return ret;
        }
        bool logRow = false;
        {
            db::Statement& st = m.Prepared(kPedidoDoLog);
            st.bind("ID_INTEGRACAO_LOG", db::Value::number(*id));
            st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(idApiCadeia));
            st.execute();
            if (st.next()) {
                logRow = true;
                resendKey = st.column("CHAVE").numberOr().value_or(0);
            }
            st.close();
        }
        if (!logRow && PackagingSubItem(m) == 1) {
            const double lot = m.FindKeySubItem(*id);
            if (lot > 0) {
                db::Statement& st = m.Prepared(kPedidoDoItemDeLog);
                st.bind("ID_INTEGRACAO_LOG_ITEM", db::Value::number(*id));
                st.execute();
                if (st.next()) resendKey = st.column("CHAVE").numberOr().value_or(0);
                st.close();
                mode.lot = lot;
            }
        }
    }

    bool processed = false, failed = false;
    std::string_view lastFailure;
    for (const auto& company : run.Companies()) {
        const double empresa = LogKeyOf(db::Value::text(company.code));

        // The company's shipments, read in full before anything is sent. The query gives one
        // row per queue row and container; a shipment goes once, however many containers hold
        // it and however many of its queue rows are taken, and all those rows are marked.
        std::vector<Shipment> rows;
        db::Statement& fila = m.Prepared(resend ? kFilaReenvio : kFila);
        fila.bind("EMPRESA", db::Value::number(empresa));
        if (resend) fila.bind("ID_TRANSACAO", db::Value::number(resendKey));
        fila.execute();
        while (fila.next()) {
            const double chave = fila.column("CHAVE").numberOr().value_or(0);
            const double idKova = fila.column("ID_INTEGRACAO_KOVA").numberOr().value_or(0);
            auto same = std::find_if(rows.begin(), rows.end(), [&](const Shipment& r) { return r.chave == chave; });
            if (same == rows.end()) {
                rows.push_back({chave, idKova, fila.column("ID_INVOICE").numberOr().value_or(0), empresa, {idKova}});
            } else if (std::find(same->filas.begin(), same->filas.end(), idKova) == same->filas.end()) {
                same->filas.push_back(idKova);
            }
        }
        fila.close();

        // How the company sends its packages is read at its first shipment's packaging step
        // and kept for its other shipments.
        ChainCall call{mode, std::nullopt};
        for (const Shipment& s : rows) {
            processed = true;
            const Route& route = routeOf(caseOf(m, s.idInvoice));
            // The sales order's outcome does not stop the chain (its own log rows tell it).
            if (!resend && route.ordemAgain && VerificaOrdem(m, s.idInvoice)) OrdemVendaXML(m, "", s.idInvoice);
            std::string_view failure;
            for (const ChainStep* step : route.steps)
                if (!step->run(m, s, call)) {
                    failure = step->failure;
                    break;
                }
            if (!failure.empty()) {
                failed = true;
                lastFailure = failure;
            } else if (resend) {
                // The shipment went whole: the failure rows the resend answers are resolved, as
                // an accepted resend does in every flow.
                WriteTogether(m, [&] {
                    for (const core::SqlText* sql : {&kResolvePedido, &kResolveItensPedido}) {
                        db::Statement& st = m.Prepared(*sql);
                        st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(idApiCadeia));
                        st.bind("CHAVE", db::Value::number(s.chave));
                        st.execute();
                    }
                });
            }
        }
    }

    if (!processed) return ret;  // no shipment row: the empty answer
    ret.Tipo_Retorno = failed ? 1 : 0;
    ret.Mensagem_Retorno = std::string(failed ? lastFailure : kTextoSucesso);
    return ret;
}

// The shipment chain: packaging, process and invoice of each shipment, logged under
// "EXPEDICAO". It also runs the sales-order flow's lease, as it reopens sales orders.
const MethodRow& ExpedicaoMethod() {
    static const MethodRow row{
        .name = "updateExpedicao",
        .params = {kIdTransacao},
        .result = ResultRule::FlowAnswer,
        .outbound = CadeiaExpedicaoXML,
        .resource = "EXPEDICAO",
        .alsoUses = {"PROCESSO", "INVOICE"},
        .alsoLease = "ORDEM_VENDA",
        .failureText = "Falha ao integrar os dados da expedição. Por favor, verifique os logs de Integração."};
    return row;
}

}  // namespace vel::flows
