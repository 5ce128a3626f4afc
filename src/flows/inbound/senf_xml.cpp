// SENF import (queue event 6004): reads a SENF (the shipment document of an export process)
// from Veltrano's SENF service and, per SENF header, makes sure the ERP has the export invoice
// of the process and sales order (creating it when there is none), then writes one container
// for the invoice with one container-product row per SENF item, priced from the sales order.
//
// The invoice, the containers and their products of one queue entry form one transaction: the
// first header, item or write that fails fails the whole entry, nothing of it is committed (a
// created invoice neither), and only after the rollback is the failure row written. A rerun
// finds and reuses an invoice that an earlier, committed run created.
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "contracts/factories.h"
#include "contracts/prc_es_senf_ws.h"
#include "flows/inbound/inbound_document.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/record_fields.h"
#include "common/text.h"

namespace vel::flows {

namespace {

const InboundTexts kTexts{
    .identify = "WSDL - SENF",
    .falhaEstrutura = "Falha na Execução. Erro na Estrutura do XML. ",
    .failurePrefix = "Falha ao Gravar Informações.",
    .ackReason = false,  // the reason is in the ERP log; the acknowledgement carries none
};

// Export invoice (ARVEN_VEN.INVOICE). A date the SENF does not give stays unset (null).
struct TInvoice {
    double SEQUENCE = 0;
    std::string NR_INVOICE;
    double NR_ORDEM = 0;
    std::string MODO_TRANSPORTE;  // Veltrano's transport code: "01" sea, "04" air, "07" road
    double PORTO_ORIGEM = 0;
    double PORTO_DESTINO = 0;
    double EMPRESA_FATURAMENTO = 0;
    std::string NR_RESERVA;
    std::string NOME_NAVIO;
    double CODIGO_DESPACHANTE = 0;  // 0 = none (stored as null)
    std::optional<db::DateTime> DATA_EXPECTATIVA_SAIDA, DATA_EXPECTATIVA_CHEGADA, DEAD_LINE_DRAFT, DEAD_LINE_CARGA,
        DATA_ENTREGA_DOCUMENTO;
};

// Container of an invoice (ARVEN_VEN.CONTAINER).
struct TContainer {
    double ID_CONTAINER = 0;
    double ID_INVOICE = 0;
    std::string NR_CONTAINER;
    db::DateTime DT_CAMBIO;
    double TAXA_CAMBIO = 0;
    double VALOR_FRETE = 0;     // road freight
    double FRETE_MARITIMO = 0;  // sea freight
    double VALOR_SEGURO = 0;    // insurance
    double NUMERO_EMBALAGEM_KOVA = 0;
    std::string TIPO_EMBALAGEM_KOVA;
};

// Product loaded in a container (ARVEN_VEN.CONTAINER_PRODUTO).
struct TContainerProduto {
    double SEQUENCE = 0;
    double ID_CONTAINER = 0;
    double ID_PRODUTO = 0;
    double QTDE = 0;
    double VALOR = 0;
    double EMPRESA = 0;
    std::string LOCAL;
    double VALOR_FRETE = 0;
    double VALOR_UNITARIO_FOB = 0;
    double ITEM_INVOICE_KOVA = 0;
    double ITEM_PROCESSO_KOVA = 0;
    double ORDEM_ITEM_KOVA = 0;
    std::string DESCRICAO_CLIENTE;
};

const core::SqlText kPutInvoice{R"sql(INSERT INTO ARVEN_VEN.INVOICE
(
ID_INVOICE,
NUMERO_INVOICE,
ID_ORDEM_VENDA,
MODO_TRANSPORTE,
PORTO_ORIGEM,
PORTO_DESTINO,
CODIGO_EMPRESA_FATURAMENTO,
NOME_NAVIO,
NUMERO_RESERVA,
CODIGO_DESPACHANTE,
DATA_EXPECTATIVA_SAIDA,
DATA_EXPECTATIVA_CHEGADA,
DEAD_LINE_DRAFT,
DEAD_LINE_CARGA,
DATA_ENTREGA_DOCUMENTO
)
VALUES
(
:ID_INVOICE,
:NUMERO_INVOICE,
:ID_ORDEM_VENDA,
DECODE(:MODO_TRANSPORTE, '01', 'M', '04', 'A', '07', 'R'),
:PORTO_ORIGEM,
:PORTO_DESTINO,
:CODIGO_EMPRESA_FATURAMENTO,
:NOME_NAVIO,
:NUMERO_RESERVA,
DECODE(:CODIGO_DESPACHANTE, 0, NULL, :CODIGO_DESPACHANTE),
:DATA_EXPECTATIVA_SAIDA,
:DATA_EXPECTATIVA_CHEGADA,
:DEAD_LINE_DRAFT,
:DEAD_LINE_CARGA,
:DATA_ENTREGA_DOCUMENTO
))sql"};

const RecordFields<TInvoice> kPutInvoiceFields = {
    {"ID_INVOICE", &TInvoice::SEQUENCE},
    {"NUMERO_INVOICE", &TInvoice::NR_INVOICE},
    {"ID_ORDEM_VENDA", &TInvoice::NR_ORDEM},
    {"MODO_TRANSPORTE", &TInvoice::MODO_TRANSPORTE},
    {"PORTO_ORIGEM", &TInvoice::PORTO_ORIGEM},
    {"PORTO_DESTINO", &TInvoice::PORTO_DESTINO},
    {"CODIGO_EMPRESA_FATURAMENTO", &TInvoice::EMPRESA_FATURAMENTO},
    {"NOME_NAVIO", &TInvoice::NOME_NAVIO},
    {"NUMERO_RESERVA", &TInvoice::NR_RESERVA},
    {"CODIGO_DESPACHANTE", &TInvoice::CODIGO_DESPACHANTE},
    {"DATA_EXPECTATIVA_SAIDA", &TInvoice::DATA_EXPECTATIVA_SAIDA},
    {"DATA_EXPECTATIVA_CHEGADA", &TInvoice::DATA_EXPECTATIVA_CHEGADA},
    {"DEAD_LINE_DRAFT", &TInvoice::DEAD_LINE_DRAFT},
    {"DEAD_LINE_CARGA", &TInvoice::DEAD_LINE_CARGA},
    {"DATA_ENTREGA_DOCUMENTO", &TInvoice::DATA_ENTREGA_DOCUMENTO},
};

const core::SqlText kPutContainer{R"sql(INSERT INTO ARVEN_VEN.CONTAINER
(
ID_CONTAINER,
ID_INVOICE,
NUMERO_CONTAINER,
DATA_TAXA_CAMBIO,
VALOR_TAXA_CAMBIO,
VALOR_FRETE,
VALOR_SEGURO,
FRETE_COMPANHIA,
NUMERO_EMBALAGEM_KOVA,
TIPO_EMBALAGEM_KOVA
)
VALUES
(
:ID_CONTAINER,
:ID_INVOICE,
:NUMERO_CONTAINER,
:DATA_TAXA_CAMBIO,
:VALOR_TAXA_CAMBIO,
:VALOR_FRETE,
:VALOR_SEGURO,
:FRETE_COMPANHIA,
:NUMERO_EMBALAGEM_KOVA,
:TIPO_EMBALAGEM_KOVA
))sql"};

const RecordFields<TContainer> kPutContainerFields = {
    {"ID_CONTAINER", &TContainer::ID_CONTAINER},
    {"ID_INVOICE", &TContainer::ID_INVOICE},
    {"NUMERO_CONTAINER", &TContainer::NR_CONTAINER},
    {"DATA_TAXA_CAMBIO", &TContainer::DT_CAMBIO},
    {"VALOR_TAXA_CAMBIO", &TContainer::TAXA_CAMBIO},
    {"VALOR_FRETE", &TContainer::VALOR_FRETE},
    {"VALOR_SEGURO", &TContainer::VALOR_SEGURO},
    {"FRETE_COMPANHIA", &TContainer::FRETE_MARITIMO},
    {"NUMERO_EMBALAGEM_KOVA", &TContainer::NUMERO_EMBALAGEM_KOVA},
    {"TIPO_EMBALAGEM_KOVA", &TContainer::TIPO_EMBALAGEM_KOVA},
};

const core::SqlText kPutContainerProduto{R"sql(INSERT INTO ARVEN_VEN.CONTAINER_PRODUTO
(
ID_CONTAINER_PRODUTO,
ID_CONTAINER,
SEQUENCIAL_PRODUTO,
QUANTIDADE,
VALOR,
CODIGO_EMPRESA,
LOCAL_EXPEDICAO,
VALOR_FRETE,
VALOR_UNITARIO_FOB,
ITEM_INVOICE_KOVA,
ITEM_PROCESSO_KOVA,
ORDEM_ITEM_KOVA,
DESCRICAO_CLIENTE
)
VALUES
(
:ID_CONTAINER_PRODUTO,
:ID_CONTAINER,
:SEQUENCIAL_PRODUTO,
:QUANTIDADE,
:VALOR,
:CODIGO_EMPRESA,
:LOCAL_EXPEDICAO,
:VALOR_FRETE,
:VALOR_UNITARIO_FOB,
:ITEM_INVOICE_KOVA,
:ITEM_PROCESSO_KOVA,
:ORDEM_ITEM_KOVA,
:DESCRICAO_CLIENTE
))sql"};

const RecordFields<TContainerProduto> kPutContainerProdutoFields = {
    {"ID_CONTAINER_PRODUTO", &TContainerProduto::SEQUENCE},
    {"ID_CONTAINER", &TContainerProduto::ID_CONTAINER},
    {"SEQUENCIAL_PRODUTO", &TContainerProduto::ID_PRODUTO},
    {"QUANTIDADE", &TContainerProduto::QTDE},
    {"VALOR", &TContainerProduto::VALOR},
    {"CODIGO_EMPRESA", &TContainerProduto::EMPRESA},
    {"LOCAL_EXPEDICAO", &TContainerProduto::LOCAL},
    {"VALOR_FRETE", &TContainerProduto::VALOR_FRETE},
    {"VALOR_UNITARIO_FOB", &TContainerProduto::VALOR_UNITARIO_FOB},
    {"ITEM_INVOICE_KOVA", &TContainerProduto::ITEM_INVOICE_KOVA},
    {"ITEM_PROCESSO_KOVA", &TContainerProduto::ITEM_PROCESSO_KOVA},
    {"ORDEM_ITEM_KOVA", &TContainerProduto::ORDEM_ITEM_KOVA},
    {"DESCRICAO_CLIENTE", &TContainerProduto::DESCRICAO_CLIENTE},
};


// SENF write-backs: bind and run inside the document's transaction; errors reach the caller.
void putInvoice(TSMVeltrano& m, const TInvoice& RInvoice) { RunWriteBack(m, kPutInvoice, kPutInvoiceFields, RInvoice); }
void putContainer(TSMVeltrano& m, const TContainer& RContainer) {
    RunWriteBack(m, kPutContainer, kPutContainerFields, RContainer);
}
void putContainerProduto(TSMVeltrano& m, const TContainerProduto& RContainerProduto) {
    RunWriteBack(m, kPutContainerProduto, kPutContainerProdutoFields, RContainerProduto);
}

// What the items of one SENF look up in the ERP, read once per document: the containers of a
// SENF repeat the same products of the same sales order.
struct SenfLookups {
    std::map<double, double> produto;                           // part number -> product
    std::map<std::pair<double, double>, ValoresItem> valores;   // (order, product) -> values
    std::map<std::pair<double, double>, std::string> descricao;  // (order, part number) -> text
    std::map<std::pair<std::string, double>, double> invoice;   // (process, order) -> invoice found or written

    double Invoice(TSMVeltrano& m, const std::string& processo, double ordem) {
        auto it = invoice.find({processo, ordem});
        if (it != invoice.end()) return it->second;
        const double found = ReturnInvoice(m, processo, ordem);
        if (found != 0) invoice.emplace(std::pair{processo, ordem}, found);
        return found;
    }

    double Produto(TSMVeltrano& m, double partNumber) {
        auto it = produto.find(partNumber);
        return it != produto.end() ? it->second : produto.emplace(partNumber, ReturnProduto(m, partNumber)).first->second;
    }
    const ValoresItem& ValoresDe(TSMVeltrano& m, double ordem, double prod) {
        auto it = valores.find({ordem, prod});
        return it != valores.end() ? it->second
                                   : valores.emplace(std::pair{ordem, prod}, ReturnValoresItem(m, ordem, prod)).first->second;
    }
    const std::string& Descricao(TSMVeltrano& m, double ordem, double partNumber) {
        auto it = descricao.find({ordem, partNumber});
        return it != descricao.end()
                   ? it->second
                   : descricao.emplace(std::pair{ordem, partNumber}, ReturnDescricao(m, ordem, partNumber)).first->second;
    }
};

// A date of the SENF's text attributes, written day first ("31/12/2026") as Veltrano's
// screens give it, or in ISO form; an empty text is no date.
std::optional<db::DateTime> TextDate(const soap::Message& header, const char* element) {
    const std::string& text = header.text(element);
    if (text.empty()) return std::nullopt;
    int d = 0, mo = 0, y = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2d/%2d/%4d%c", &d, &mo, &y, &tail) == 3) {
        db::DateTime v{y, mo, d, 0, 0, 0};
        if (v.valid()) return v;
    } else if (auto iso = db::DateTime::parseIso(text); iso && iso->valid()) {
        return iso;
    }
    throw XmlValueError("<" + std::string(element) + "> \"" + text + "\" não é uma data válida");
}

// One SENF header: its invoice (found or created), its container and the container's products.
// Returns false when the header failed (the document's reason is set).
bool BookHeader(InboundDocument& doc, const soap::Message& header, SenfLookups& lookups) {
    TSMVeltrano& m = doc.m;
    const auto items = header.children("esSenfItemCollection");
    if (items.empty()) {
        doc.Fail("Problemas com o XML! Nenhum item informado na <esSenfItemCollection> da SENF " +
                 header.text("numSenf") + ".");
        return false;
    }
    const soap::Message& first = *items[0];
    // The sales order of the header's first item: it finds the invoice and prices and
    // describes every product of the header.
    const double ordem = InboundNumber(first.text("ordem"), "ordem");
    double invoice = lookups.Invoice(m, header.text("numProcesso"), ordem);
    // Port codes of 0 are recorded with the reason of a later failure; they do not stop the SENF.
    std::string aviso;

    try {
        if (invoice == 0) {
            TInvoice rInvoice;
            rInvoice.SEQUENCE = m.Sequence("ARVEN_VEN.SQ_INVOICE");
            rInvoice.NR_INVOICE = header.text("numProcesso");
            rInvoice.NR_ORDEM = ordem;
            rInvoice.MODO_TRANSPORTE = header.text("codViaTransporte");
            rInvoice.PORTO_ORIGEM = InboundNumber(header.text("codPortoEmbarque"), "codPortoEmbarque");
            if (rInvoice.PORTO_ORIGEM == 0) aviso = "Porto de Embarque não encontrado.";
            rInvoice.PORTO_DESTINO = InboundNumber(header.text("codPortoDestino"), "codPortoDestino");
            if (rInvoice.PORTO_DESTINO == 0) aviso = "Porto de Destino não encontrado.";
            rInvoice.EMPRESA_FATURAMENTO = InboundNumber(header.text("codAreaNegocio"), "codAreaNegocio");
            rInvoice.NR_RESERVA = firstChars(header.text("sAtribFlex1"), 20);
            rInvoice.CODIGO_DESPACHANTE = FindDespachante(m, 0, ordem, 1);
            rInvoice.NOME_NAVIO = rInvoice.MODO_TRANSPORTE == "01" ? firstChars(header.text("sAtribFlex2"), 40) : "";
            rInvoice.DEAD_LINE_DRAFT = TextDate(header, "sAtribFlex4");
            rInvoice.DEAD_LINE_CARGA = TextDate(header, "sAtribFlex5");
            rInvoice.DATA_EXPECTATIVA_SAIDA = TextDate(header, "sAtribFlex6");
            rInvoice.DATA_EXPECTATIVA_CHEGADA = TextDate(header, "sAtribFlex7");
            rInvoice.DATA_ENTREGA_DOCUMENTO = TextDate(header, "sAtribFlex8");
            try {
                putInvoice(m, rInvoice);
            } catch (const std::exception& e) {
                doc.Fail("Falha ao gravar Invoice! " + aviso + " Erro: " + e.what());
                return false;
            }
            invoice = rInvoice.SEQUENCE;
            // The SENF's other containers of this process go under the invoice just written.
            lookups.invoice[{rInvoice.NR_INVOICE, ordem}] = invoice;
        }

        // The container's values.
        TContainer rContainer;
        try {
            rContainer.ID_CONTAINER = m.Sequence("ARVEN_VEN.SQ_CONTAINER");
            rContainer.ID_INVOICE = invoice;
            rContainer.NR_CONTAINER = db::oracleNumberText(rContainer.ID_CONTAINER);
            rContainer.DT_CAMBIO = InboundDateTime(first, "dataEmissaoSenf");
            rContainer.NUMERO_EMBALAGEM_KOVA = InboundValue(first, "seqItemProcesso");
            if (header.has("taxaMoedaConversaoSenf"))
                rContainer.TAXA_CAMBIO = InboundValueOr0(header, "taxaMoedaConversaoSenf");
            // Freight and insurance from the header's expenses; the last of a code wins.
            for (const soap::Message* despesa : header.children("esSenfDespesaCollection")) {
                const std::string& codigo = despesa->text("codDespesa");
                if (codigo == "SEGURO") rContainer.VALOR_SEGURO = InboundValueOr0(*despesa, "valorDespesaPrevista");
                else if (codigo == "FRETE_MAR") rContainer.FRETE_MARITIMO = InboundValueOr0(*despesa, "valorDespesaPrevista");
                else if (codigo == "FRETE_ROD") rContainer.VALOR_FRETE = InboundValueOr0(*despesa, "valorDespesaPrevista");
            }
        } catch (const std::exception& e) {
            doc.Fail(aviso + "Falha na Gravação dos Dados do Container Erro: " + e.what());
            return false;
        }
        try {
            putContainer(m, rContainer);
        } catch (const std::exception& e) {
            doc.Fail(aviso + "Falha ao gravar dados do Container! Erro: " + e.what());
            return false;
        }

        // The products, one per item. After a failed item the later items are still checked
        // (their reasons are added), not written.
        for (const soap::Message* item : items) {
            TContainerProduto rProduto;
            try {
                const double partNumber = InboundNumber(item->text("partNumber"), "partNumber");
                rProduto.SEQUENCE = m.Sequence("ARVEN_VEN.SQ_CONTAINER_PRODUTO");
                rProduto.ID_CONTAINER = rContainer.ID_CONTAINER;
                rProduto.ID_PRODUTO = lookups.Produto(m, partNumber);
                rProduto.QTDE = InboundValue(*item, "qtdeItem");
                rProduto.VALOR = InboundValue(*item, "valorUnitVmcvItem");
                rProduto.EMPRESA = InboundNumber(header.text("codAreaNegocio"), "codAreaNegocio");
                rProduto.LOCAL = "L";
                const ValoresItem& valores = lookups.ValoresDe(m, ordem, rProduto.ID_PRODUTO);
                rProduto.VALOR_FRETE = valores.frete;
                rProduto.VALOR_UNITARIO_FOB = valores.fob;
                rProduto.ITEM_INVOICE_KOVA = 0;
                rProduto.ITEM_PROCESSO_KOVA = InboundValue(*item, "seqItemProcesso");
                rProduto.ORDEM_ITEM_KOVA = InboundValue(*item, "ordemItem");
                rProduto.DESCRICAO_CLIENTE = lookups.Descricao(m, ordem, partNumber);
            } catch (const XmlValueError& e) {
                doc.FailMore(aviso + " Falha ao gravar os Produtos do Container! Erro: " + e.what());
                continue;
            } catch (const db::DatabaseError& e) {
                doc.FailMore(aviso + "Falha ao gravar os Produtos do Container! Erro: " + e.what());
                continue;
            }
            if (doc.failed()) continue;
            try {
                putContainerProduto(m, rProduto);
            } catch (const std::exception& e) {
                doc.FailMore(aviso + "Falha ao gravar os Produtos do Container! Erro: " + e.what());
            }
        }
        return !doc.failed();
    } catch (const InboundDocument::NoAnswer&) {
        throw;
    } catch (const db::DatabaseError& e) {
        doc.Fail(aviso + "Falha ao Gravar Informações." + e.what());
    } catch (const std::exception& e) {
        doc.Fail("Falha ao Gravar Informações. " + aviso + "/" + e.what());
    }
    return false;
}

void BookSenf(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    doc.info = "Nº Senf: " + doc.entry.pkVc201;
    const std::string& ASenf = doc.PkVc201();
    const soap::Service service =
        contracts::GetPrcEsSenfWSImpl(false, doc.resource().address, m.HTTPRIOAux, m.SoapSettings());
    soap::Message filter(contracts::filterEsSenfHeader());
    filter.set("numSenf", ASenf);
    filter.set("codSistema", doc.resource().codSistema);

    const soap::Result result = doc.Read(service, "getEsSenf", filter);
    // Nothing to book is a failure of the entry, logged so that it can be reprocessed by the
    // row's id.
    if (result.items.empty()) return doc.Empty();
    const auto firstItems = result.items.front().children("esSenfItemCollection");
    if (firstItems.empty())
        return doc.FailPlain("Problemas com o XML! Nenhum item informado na <esSenfItemCollection> da SENF.");
    doc.info = "Nº Ordem: " + firstItems[0]->text("ordem") + " " + "Nº Senf: " + result.items.front().text("numSenf");

    doc.Begin();
    SenfLookups lookups;
    for (const soap::Message& header : result.items)
        if (!BookHeader(doc, header, lookups)) return;
}

}  // namespace

const MethodRow& SENFMethod() {
    static const InboundFlow flow{kTexts, BookSenf};
    static const MethodRow row{
        .name = "updateSENF", .params = {kIdTransacao}, .event = 6004, .document = &flow, .resource = "SENF"};
    return row;
}

}  // namespace vel::flows
