// Packages of a shipment order (one per production lot) to Veltrano's packaging service, per
// package (processaInterface, with the last package of each product corrected so that the
// product's packages add up to its shipped weight) or all in one batch
// (processaInterfaceAsync), as the company's export parameters say. The last step of the
// shipment chain: it marks the shipment's queue row "I" when every package went and was
// accepted, "E" otherwise, and moves the packaging pointer on success. With the resource's
// per-item logging on, each package is logged as an item of the shipment's log row, keyed by
// its lot.
#include "contracts/factories.h"
#include "contracts/prc_es_embalagem_ws.h"
#include "flows/outbound/expedicao_steps.h"
#include "flows/outbound/outbound_run.h"

namespace vel::flows {

namespace {

const core::SqlText kParametrosExportacao{R"sql(select p.kova_envio_expedicao
,p.kova_envio_expedicao_pacote
from arven_ven.parametro_exportacao p
where p.codigo_empresa = :codigo_empresa)sql"};

// The products of the shipment, each once (a product loaded in two containers has two
// container rows), numbered by their sales-order item: the document item of their packages.
// Read on the shipment's own queue row, in the status the mode takes ('P', or 'E' to resend).
const core::SqlText kProdutos{R"sql(SELECT O.CHAVE,
O.ID_INTEGRACAO_KOVA,
X.SEQUENCIAL_PRODUTO,
ROW_NUMBER() OVER (PARTITION BY O.CHAVE ORDER BY X.ID_ORDEM_VENDA_ITEM) AS SEQ_ITEM
FROM ARVEN_VEN.INTEGRACAO_KOVA O,
(SELECT C.SEQUENCIAL_PEDIDO,
C.SEQUENCIAL_PRODUTO,
MIN(OVI.ID_ORDEM_VENDA_ITEM) ID_ORDEM_VENDA_ITEM
FROM ARVEN_VEN.CONTAINER_PRODUTO C,
ARVEN_VEN.CONTAINER CO,
ARVEN_VEN.INVOICE I,
ARVEN_VEN.ORDEM_VENDA OV,
ARVEN_VEN.ORDEM_VENDA_ITEM OVI
WHERE C.ID_CONTAINER = CO.ID_CONTAINER
AND CO.ID_INVOICE = I.ID_INVOICE
AND I.ID_ORDEM_VENDA = OV.ID_ORDEM_VENDA
AND OV.ID_ORDEM_VENDA = OVI.ID_ORDEM_VENDA
AND OVI.SEQUENCIAL_PRODUTO = C.SEQUENCIAL_PRODUTO
AND C.SEQUENCIAL_PEDIDO = :SEQUENCIAL_PEDIDO
GROUP BY C.SEQUENCIAL_PEDIDO, C.SEQUENCIAL_PRODUTO) X
WHERE O.TABELA = 'PEDIDO'
AND X.SEQUENCIAL_PEDIDO = O.CHAVE
AND O.STATUS_INTEGRACAO = :STATUS_INTEGRACAO
AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA
AND O.CHAVE = :SEQUENCIAL_PEDIDO
AND O.ID_INTEGRACAO_KOVA = :ID_INTEGRACAO_KOVA
ORDER BY SEQ_ITEM)sql"};

// Resend of one package: the product of its lot in the shipment.
const core::SqlText kProdutoDoLote{R"sql(SELECT IT.SEQUENCIAL_PRODUTO
FROM ARVEN_VEN.ITEM_PEDIDO IT,
ARVEN_VEN.ITEM_PEDIDO_LOTE IPL
WHERE IT.SEQUENCIAL_ITEM_PEDIDO = IPL.SEQUENCIAL_ITEM_PEDIDO
AND IT.SEQUENCIAL_PEDIDO = :SEQUENCIAL_PEDIDO
AND IPL.ID_ITEM_PEDIDO_LOTE = :ID_ITEM_PEDIDO_LOTE)sql"};

// The packages of one product of the shipment, each lot once: a shipment item loaded in two
// containers is read with the first of them, and PESO_EXPEDIDO is the product's shipped
// weight over all the shipment's containers. ID_ITEM_PEDIDO_LOTE 0 takes every package; a lot
// id takes that package alone.
const core::SqlText kEmbalagens{R"sql(SELECT LE.NUMERO_CAIXA COD_EMB,
LE.NUMERO_CAIXA COD_EMB_ORIGINAL,
EMP.CODIGO_EMPRESA COD_AREA_EMB,
C.TIPO_EMBALAGEM_KOVA TP_EMB,
C.TIPO_EMBALAGEM_KOVA DESC_EMB,
TRUNC(IPL.DATA_MOVIMENTACAO) DT_EMB,
'0' NIVEL_EMB,
'N' IC_RETORNAVEL,
LE.TARA_TOTAL PESO_EMB,
TRUNC(LE.PESO,3) PESO_LIQ_EMB,
TRUNC(LE.PESO+LE.TARA_TOTAL,4) PESO_BRUTO_EMB,
PR.CODIGO_UNIDADE_MEDIDA COD_UNIDADE_MEDIDA_PESO,
DECODE(O.TIPO_TRANSACAO, 'I', '1', 'U', '2', 'D', '3') TIPO_TRANSACAO,
'2' COD_SISTEMA,
P.SEQUENCIAL_PEDIDO,
LE.ID_ITEM_PEDIDO_LOTE,
C.ID_CONTAINER,
CP.QUANTIDADE,
(SELECT SUM(CPT.PESO_EXPEDIDO)
FROM ARVEN_VEN.CONTAINER_PRODUTO CPT
WHERE CPT.SEQUENCIAL_PEDIDO = P.SEQUENCIAL_PEDIDO
AND CPT.SEQUENCIAL_PRODUTO = CP.SEQUENCIAL_PRODUTO) PESO_EXPEDIDO,
CP.SEQUENCIAL_PRODUTO,
TRUNC(LE.PESO,3) QTDE_EMB,
I.NUMERO_INVOICE,
:SEQ_ITEM_DOCUMENTO SEQ_ITEM_DOCUMENTO
FROM ARVEN_VEN.ITEM_PEDIDO IP,
ARVEN_VEN.PEDIDO P,
ARVEN_VEN.ITEM_PEDIDO_LOTE IPL,
ARVEN_PCP.LOTE_ENTRADA LE,
ARVEN_VEN.PRODUTO PR,
ARVEN_VEN.CONTAINER_PRODUTO CP,
ARVEN_FIS.EMPRESA EMP,
ARVEN_VEN.CONTAINER C,
ARVEN_VEN.INVOICE I,
ARVEN_VEN.INTEGRACAO_KOVA  O
WHERE P.SEQUENCIAL_PEDIDO = IP.SEQUENCIAL_PEDIDO
AND IP.SEQUENCIAL_ITEM_PEDIDO = IPL.SEQUENCIAL_ITEM_PEDIDO
AND LE.ID_ITEM_PEDIDO_LOTE    = IPL.ID_ITEM_PEDIDO_LOTE
AND PR.SEQUENCIAL_PRODUTO     = IP.SEQUENCIAL_PRODUTO
AND CP.SEQUENCIAL_ITEM_PEDIDO = IP.SEQUENCIAL_ITEM_PEDIDO
AND CP.ID_CONTAINER_PRODUTO   = (SELECT MIN(CPP.ID_CONTAINER_PRODUTO)
                                 FROM ARVEN_VEN.CONTAINER_PRODUTO CPP
                                 WHERE CPP.SEQUENCIAL_ITEM_PEDIDO = IP.SEQUENCIAL_ITEM_PEDIDO)
AND C.ID_CONTAINER            = CP.ID_CONTAINER
AND C.ID_INVOICE              = I.ID_INVOICE
AND P.SEQUENCIAL_PEDIDO       = O.CHAVE
AND EMP.CODIGO_EMPRESA        = :CODIGO_EMPRESA
AND O.TABELA                  = 'PEDIDO'
AND O.STATUS_INTEGRACAO       = :STATUS_INTEGRACAO
AND O.ID_INTEGRACAO_KOVA      = :ID_INTEGRACAO_KOVA
AND P.SEQUENCIAL_PEDIDO       = :SEQUENCIAL_PEDIDO
AND CP.SEQUENCIAL_PRODUTO     = :SEQUENCIAL_PRODUTO
AND (:ID_ITEM_PEDIDO_LOTE = 0 OR IPL.ID_ITEM_PEDIDO_LOTE = :ID_ITEM_PEDIDO_LOTE)
ORDER BY LE.ID_ITEM_PEDIDO_LOTE)sql"};

// With per-item logging: the packages of the shipment whose failure still needs attention,
// other than the lot just resent.
const core::SqlText kOutrosPacotesEmFalha{R"sql(SELECT COUNT(*) N
FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM I,
ARVEN_MAT.INTEGRACAO_LOG L
WHERE I.ID_INTEGRACAO_LOG = L.ID_INTEGRACAO_LOG
AND L.ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO
AND L.CHAVE = :CHAVE
AND I.RESOLVE_INTEGRACAO <> 0
AND I.CHAVE <> :ID_ITEM_PEDIDO_LOTE)sql"};

// An accepted resend of one package: its earlier failure items no longer need attention.
const core::SqlText kResolvePacote{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_LOG_ITEM
SET RESOLVE_INTEGRACAO = 0
WHERE RESOLVE_INTEGRACAO <> 0
AND CHAVE = :ID_ITEM_PEDIDO_LOTE
AND ID_INTEGRACAO_LOG IN (SELECT L.ID_INTEGRACAO_LOG
FROM ARVEN_MAT.INTEGRACAO_LOG L
WHERE L.ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO
AND L.CHAVE = :CHAVE))sql"};

// The names of this list that are columns of the package query are checked.
const std::vector<std::string> kMandatory = {
    "COD_EMB",        "COD_EMB_ORIGINAL", "TP_EMB",         "COD_AREA_EMB",           "DT_EMB",
    "NIVEL_EMB",      "IC_RETORNAVEL",    "PESO_EMB",       "PESO_LIQ_EMB",           "PESO_BRUTO_EMB",
    "COD_UNIDADE_MEDIDA_PESO", "TIPO_TRANSACAO", "COD_SISTEMA", "NUM_DOCUMENTO",      "SEQ_ITEM_DOCUMENTO",
    "QTDE_EMB_ITEM_DOCUMENTO", "ID_LOTE",  "QTDE",           "SEQ_ITEM_PEDIDO",        "SERIAL_NUMBER"};

// Packaging failure rows carry their own situation text.
constexpr const char* kFalhaExpedicao = "Falha na Execução.";

// prcEmbalagemHeader <- package row (the weights are set apart, in dot form).
constexpr Field kHeaderFields[] = {
    col("piCodEmb", "COD_EMB"),
    col("piCodEmbOriginal", "COD_EMB_ORIGINAL"),
    col("piTpEmb", "TP_EMB"),
    col("piDescEmb", "DESC_EMB"),
    col("piCodAreaEmb", "COD_AREA_EMB"),
    col("piDtEmb", "DT_EMB"),
    col("piNivelEmb", "NIVEL_EMB"),
    col("piIcRetornavel", "IC_RETORNAVEL"),
    col("piCodUnidadeMedidaPeso", "COD_UNIDADE_MEDIDA_PESO"),
    col("piTipoTransacao", "TIPO_TRANSACAO"),
    codSistema("piCodSistema"),
};

// prcEmbalagemDocItem <- package row (the quantity is set apart).
constexpr Field kDocItemFields[] = {
    col("piNumDocumento", "NUMERO_INVOICE"),
    col("piCodEmb", "COD_EMB"),
    col("piTipoTransacao", "TIPO_TRANSACAO"),
};

// One product row of the shipment.
struct Produto {
    double chave = 0, idKova = 0, sequencialProduto = 0;
    db::Value seqItem;
};

// One package taken for sending.
struct Pacote {
    soap::Message header;
    soap::Message docItem;  // the header's one document item, added when it goes
    double qtdeEmb = 0;
    double lote = 0;
    double key = 0;
    std::string info;
};

}  // namespace

double PackagingSubItem(TSMVeltrano& m) {
    const core::ApiIds ids = m.FindApi("MORVAN VELTRANO", "EXPEDICAO");
    return m.GravarLogSubitem(ids.api, ids.recurso);
}

namespace {

bool RunPackaging(TSMVeltrano& m, const PackagingMode& mode, const Shipment& s, bool batch) {
    OutboundRun run(m, "EXPEDICAO");
    if (!run.ok()) return false;
    const Resource& res = run.resource();
    const double subItem = PackagingSubItem(m);
    const std::string identify = "WSDL - Expedição (Empresa: " + NumberText(s.empresa) + ")";
    const db::Value empresa = db::Value::number(s.empresa);
    const bool oneLot = mode.resend && mode.lot > 0;

    // The shipment's products, read in full before anything is sent; a one-package resend
    // keeps the product of its lot, with the document item the full list gives it.
    const db::Value status = db::Value::text(mode.resend ? "E" : "P");
    double produtoDoLote = 0;
    if (oneLot) {
        db::Statement& st = m.Prepared(kProdutoDoLote);
        st.bind("SEQUENCIAL_PEDIDO", db::Value::number(s.chave));
        st.bind("ID_ITEM_PEDIDO_LOTE", db::Value::number(mode.lot));
        st.execute();
        if (st.next()) produtoDoLote = st.column("SEQUENCIAL_PRODUTO").numberOr().value_or(0);
        st.close();
    }
    std::vector<Produto> produtos;
    {
        db::Statement& st = m.Prepared(kProdutos);
        st.bind("CODIGO_EMPRESA", empresa);
        st.bind("SEQUENCIAL_PEDIDO", db::Value::number(s.chave));
        st.bind("ID_INTEGRACAO_KOVA", db::Value::number(s.idKova));
        st.bind("STATUS_INTEGRACAO", status);
        st.execute();
        while (st.next()) {
            const double produto = st.column("SEQUENCIAL_PRODUTO").asNumber();
            if (oneLot && produto != produtoDoLote) continue;
            produtos.push_back({st.column("CHAVE").asNumber(), st.column("ID_INTEGRACAO_KOVA").asNumber(), produto,
                                st.column("SEQ_ITEM")});
        }
        st.close();
    }

    m.Auth();
    const soap::Service service = contracts::GetPrcEsEmbalagemWSImpl(false, res.address, m.HTTPRIO_Exp, m.SoapSettings());

    bool anyPackage = false;   // a package row was found for some product
    bool leftOut = false;      // a package was left out for a missing column
    bool allAccepted = true;   // every send of this call was accepted
    bool anySent = false;
    std::string info;
    std::vector<soap::Message> lote;  // batch variant: the packages taken, in order
    double seqItem = 0, totalItem = 0, totalEnviado = 0;  // the current product's shipped and sent weights

    // A package's rows (the shipment's header row, its item row) are written together.
    // A row of its own, or a later item of a header this run knows, is one statement, written
    // on its own.
    auto logPackage = [&](double key, const char* sit, const std::string& message, double idLote, std::string req,
                          std::string resp) {
        auto write = [&] {
            m.Log({.resource = res.idApi,
                   .identify = identify,
                   .key = key,
                   .situation = sit,
                   .message = message,
                   .request = std::move(req),
                   .response = std::move(resp),
                   .info = info,
                   .item = subItem != 0,
                   .itemKey = subItem == 1 ? idLote : 0});
        };
        if (subItem == 0 || m.LogItemAlone(key, message)) write();
        else WriteTogether(m, write);
    };

    for (const Produto& p : produtos) {
        db::Statement& emb = m.Prepared(kEmbalagens);
        emb.bind("CODIGO_EMPRESA", empresa);
        emb.bind("SEQUENCIAL_PEDIDO", db::Value::number(p.chave));
        emb.bind("SEQUENCIAL_PRODUTO", db::Value::number(p.sequencialProduto));
        emb.bind("SEQ_ITEM_DOCUMENTO", p.seqItem);
        emb.bind("ID_INTEGRACAO_KOVA", db::Value::number(s.idKova));
        emb.bind("STATUS_INTEGRACAO", status);
        emb.bind("ID_ITEM_PEDIDO_LOTE", db::Value::number(oneLot ? mode.lot : 0));
        emb.execute();

        std::vector<Pacote> pacotes;
        bool lastRowTaken = false;
        bool first = true;
        while (emb.next()) {
            anyPackage = true;
            if (first) {
                first = false;
                info = "Número Invoice: " + emb.column("NUMERO_INVOICE").asText();
                const double seq = emb.column("SEQUENCIAL_PRODUTO").numberOr().value_or(0);
                if (seqItem == 0 || seq != seqItem) {
                    totalEnviado = 0;
                    seqItem = seq;
                    totalItem = emb.column("PESO_EXPEDIDO").numberOr().value_or(0);
                }
            }
            const double key = emb.column("SEQUENCIAL_PEDIDO").numberOr().value_or(s.chave);
            const double idLote = emb.column("ID_ITEM_PEDIDO_LOTE").numberOr().value_or(0);
            const std::string campoOb = m.MandatoryFieldsCheck(kMandatory, emb);  // this package's empty columns only
            if (!campoOb.empty()) {
                leftOut = true;
                lastRowTaken = false;
                // Logged and not sent; the shipment goes to "E" at the end of the call (marking
                // it now would hide its remaining packages from the pending-package query).
                logPackage(key, kFalhaExpedicao, campoOb, idLote, "", "");
                continue;
            }
            Pacote pk{soap::Message(contracts::prcEmbalagemHeader()), soap::Message(contracts::prcEmbalagemDocItem()), 0,
                      idLote, key, info};
            run.Map(pk.header, emb, kHeaderFields, res.codSistema);
            pk.header.set("piPesoEmb", DotForm(emb.column("PESO_EMB")));
            pk.header.set("piPesoLiqEmb", DotForm(emb.column("PESO_LIQ_EMB")));
            pk.header.set("piPesoBrutoEmb", DotForm(emb.column("PESO_BRUTO_EMB")));
            run.Map(pk.docItem, emb, kDocItemFields);
            pk.docItem.set("piSeqItemDocumento", DotForm(p.seqItem));
            pk.docItem.set("piQtdeEmbItemDocumento", DotForm(emb.column("PESO_LIQ_EMB")));
            pk.qtdeEmb = emb.column("QTDE_EMB").numberOr().value_or(0);
            totalEnviado += pk.qtdeEmb;
            pacotes.push_back(std::move(pk));
            lastRowTaken = true;
        }
        emb.close();

        // Per package: the product's last package carries what is missing to the shipped
        // weight, so that the product's packages add up to it (not when one package goes alone).
        // A difference that would leave the box at zero or below is not a rounding remainder but
        // packages that do not match the shipped weight: the box goes with its own weight.
        if (!batch && !oneLot && lastRowTaken && !pacotes.empty() && totalItem != totalEnviado) {
            const double diferenca = std::round((totalItem - totalEnviado) * 1e10) / 1e10;
            Pacote& last = pacotes.back();
            if (last.qtdeEmb + diferenca > 0)
                last.docItem.set("piQtdeEmbItemDocumento", NumberText(last.qtdeEmb + diferenca));
        }

        for (Pacote& pk : pacotes) {
            pk.header.add("prcEmbalagemDocItem", std::move(pk.docItem));
            if (batch) {
                lote.push_back(std::move(pk.header));
                continue;
            }
            std::vector<soap::Message> one;
            one.push_back(std::move(pk.header));
            SendOutcome out = SendAndJudge(service, "processaInterface", one);
            anySent = true;
            if (!out.accepted()) allAccepted = false;
            info = pk.info;
            logPackage(pk.key, out.accepted() ? core::kExecutado : kFalhaExpedicao, out.message, pk.lote,
                       std::move(out.xml.request), std::move(out.xml.response));
        }
    }

    if (batch && !lote.empty()) {
        // One row for the batch, on the shipment (never as an item: it holds every package).
        SendOutcome out = SendAndJudge(service, "processaInterfaceAsync", lote);
        lote = {};  // done with: free the messages before the log row takes the XML
        anySent = true;
        if (!out.accepted()) allAccepted = false;
        m.Log({.resource = res.idApi,
               .identify = identify,
               .key = s.chave,
               .situation = out.accepted() ? core::kExecutado : kFalhaExpedicao,
               .message = out.message,
               .request = std::move(out.xml.request),
               .response = std::move(out.xml.response),
               .info = info});
    }
    if (!anyPackage) {
        // Not one package over all products: nothing was sent.
        m.Log({.resource = res.idApi,
               .identify = identify,
               .key = s.chave,
               .situation = kFalhaExpedicao,
               .message = "Itens Expedidos não localizados",
               .info = info});
    }

    bool result = anySent && allAccepted && !leftOut;
    if (oneLot && result) {
        // The package asked for went: its failure items are answered. The shipment is whole
        // only when no other package of it is still failed.
        WriteTogether(m, [&] {
            db::Statement& st = m.Prepared(kResolvePacote);
            st.bind("ID_ITEM_PEDIDO_LOTE", db::Value::number(mode.lot));
            st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(res.idApi));
            st.bind("CHAVE", db::Value::number(s.chave));
            st.execute();
        });
        db::Statement& st = m.Prepared(kOutrosPacotesEmFalha);
        st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(res.idApi));
        st.bind("CHAVE", db::Value::number(s.chave));
        st.bind("ID_ITEM_PEDIDO_LOTE", db::Value::number(mode.lot));
        st.execute();
        const double others = st.next() ? st.column("N").numberOr().value_or(0) : 0;
        st.close();
        result = others == 0;
    }
    if (!produtos.empty()) {
        // The shipment's own queue rows, every one of them, end with the outcome.
        WriteTogether(m, [&] {
            MarkShipment(m, s, result ? "I" : "E");
            if (result) run.MovePointerToRunStart();
        });
    }
    return result;
}

}  // namespace

bool ExpedicaoXML(TSMVeltrano& m, const PackagingMode& mode, const Shipment& s) {
    return RunPackaging(m, mode, s, false);
}

bool ExpedicaoXMLAssincrono(TSMVeltrano& m, const PackagingMode& mode, const Shipment& s) {
    return RunPackaging(m, mode, s, true);
}

bool ExpedicaoXMLFacade(TSMVeltrano& m, const PackagingMode& mode, const Shipment& s, std::optional<bool>& inBatch) {
    if (!inBatch) {
        db::Statement& st = m.Prepared(kParametrosExportacao);
        st.bind("codigo_empresa", db::Value::number(s.empresa));
        st.execute();
        inBatch = st.next() && st.column("kova_envio_expedicao").asText() == "A" &&
                  st.column("kova_envio_expedicao_pacote").asText() == "U";
        st.close();
    }
    return *inBatch ? ExpedicaoXMLAssincrono(m, mode, s) : ExpedicaoXML(m, mode, s);
}

}  // namespace vel::flows
