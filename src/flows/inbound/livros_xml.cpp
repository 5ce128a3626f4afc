// Fiscal-books import (queue event 6045): reads the fiscal-book records of one export fiscal
// note (declaration number and dates, bill of lading) from Veltrano's fiscal-books service,
// finds the ERP export invoice the note belongs to and writes the declaration, registration,
// bill-of-lading and forwarder data onto that invoice.
//
// The records of a queue entry form one transaction: the first record that fails fails the
// whole entry, nothing of it is committed, and only after the rollback is the failure row
// written.
#include "contracts/factories.h"
#include "contracts/prc_es_livros_fiscais_ws.h"
#include "flows/inbound/inbound_document.h"
#include "flows/inbound/lookups.h"
#include "flows/inbound/record_fields.h"

namespace vel::flows {

namespace {

const InboundTexts kTexts{
    .identify = "WSDL - Livros Fiscais",
    .ackReason = false,  // the reason is in the ERP log; the acknowledgement carries none
};

// The fiscal-book data of an export invoice (columns of ARVEN_VEN.INVOICE). The declaration
// type is always 2, written by the statement itself.
struct TLivrosFiscais {
    std::string NUMERO_DECLARACAO_EXP;
    db::DateTime DATA_AVERBACAO_SD;
    db::DateTime DATA_DECLARACAO_EXP;
    std::string NUMERO_BL;
    db::DateTime DATA_BL;
    double CODIGO_DESPACHANTE = 0;  // 0 = none (stored as null)
    double ID_INVOICE = 0;
};

const core::SqlText kUpdLivros{R"sql(UPDATE ARVEN_VEN.INVOICE
   SET TIPO_DECLARACAO_EXP    = 2
      ,NUMERO_DECLARACAO_EXP  = :NUMERO_DECLARACAO_EXP
      ,DATA_AVERBACAO_SD      = :DATA_AVERBACAO_SD
      ,DATA_DECLARACAO_EXP    = :DATA_DECLARACAO_EXP
      ,NUMERO_BL              = :NUMERO_BL
      ,DATA_BL                = :DATA_BL
      ,CODIGO_DESPACHANTE     = DECODE(:CODIGO_DESPACHANTE, 0, NULL, :CODIGO_DESPACHANTE)
WHERE ID_INVOICE = :ID_INVOICE)sql"};

const RecordFields<TLivrosFiscais> kUpdLivrosFields = {
    {"NUMERO_DECLARACAO_EXP", &TLivrosFiscais::NUMERO_DECLARACAO_EXP},
    {"DATA_AVERBACAO_SD", &TLivrosFiscais::DATA_AVERBACAO_SD},
    {"DATA_DECLARACAO_EXP", &TLivrosFiscais::DATA_DECLARACAO_EXP},
    {"NUMERO_BL", &TLivrosFiscais::NUMERO_BL},
    {"DATA_BL", &TLivrosFiscais::DATA_BL},
    {"CODIGO_DESPACHANTE", &TLivrosFiscais::CODIGO_DESPACHANTE},
    {"ID_INVOICE", &TLivrosFiscais::ID_INVOICE},
};

const core::SqlText kFindInvoice{R"sql(SELECT C.ID_INVOICE FROM ARVEN_MAT.NOTA_SAIDA N, ARVEN_VEN.PEDIDO P, ARVEN_VEN.CONTAINER C 
WHERE P.SEQUENCIAL_PEDIDO = N.SEQUENCIAL_PEDIDO AND C.ID_CONTAINER = P.ID_CONTAINER AND N.NOTA_SAIDA = :NUMNF AND N.SERIE = :SERIE
AND N.CODIGO_EMPRESA = :CODIGO_EMPRESA)sql"};

// Writes the fiscal-book data onto the invoice, inside the document's transaction.
void updLivrosFiscais(TSMVeltrano& m, const TLivrosFiscais& RLivros) {
    RunWriteBack(m, kUpdLivros, kUpdLivrosFields, RLivros);
}

// The export invoice of an outgoing fiscal note of company ACodigo, found through the note's
// shipment order and its container; 0 when there is none. Number and series compare as text.
double FindInvoice(TSMVeltrano& m, const std::string& ANf, const std::string& ASerie, double ACodigo) {
    db::Statement& q = m.Prepared(kFindInvoice);
    q.bind("CODIGO_EMPRESA", db::Value::number(ACodigo));
    q.bind("NUMNF", db::Value::text(ANf));
    q.bind("SERIE", db::Value::text(ASerie));
    q.execute();
    const double v = q.next() ? q.column(0).asNumber() : 0;
    q.close();
    return v;
}

void BookLivros(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const std::string& ASerie = doc.entry.pkVc202;
    doc.info = "Nº Nota: " + doc.entry.pkVc201 + ", Série: " + ASerie;
    const std::string& ANf = doc.PkVc201();
    const soap::Service service =
        contracts::GetPrcEsLivrosFiscaisWSImpl(false, doc.resource().address, m.HTTPRIOAux, m.SoapSettings());
    soap::Message filter(contracts::filterEsLivrosFiscais());
    filter.set("numNf", ANf);
    filter.set("serieNf", ASerie);

    const soap::Result result = doc.Read(service, "getLivrosFiscais", filter);
    // Nothing to book is a failure of the entry, logged so that it can be reprocessed by the
    // row's id.
    if (result.items.empty()) return doc.Empty();

    doc.Begin();
    for (const soap::Message& record : result.items) {
        const double invoice = FindInvoice(m, ANf, ASerie, ReturnEmpresa(m, record.text("codOrganizacao"), 1));
        const double despachante = FindDespachante(m, invoice, 0, 0);
        try {
            TLivrosFiscais r;
            r.NUMERO_DECLARACAO_EXP = record.text("numDocumento");
            r.DATA_AVERBACAO_SD = InboundUtcDateTime(record, "dataAverbacao");
            r.DATA_DECLARACAO_EXP = InboundUtcDateTime(record, "dataDocumento");
            r.NUMERO_BL = record.text("numConhecimento");
            r.DATA_BL = InboundUtcDateTime(record, "dataConhecimento");
            r.CODIGO_DESPACHANTE = despachante;
            if (invoice <= 0)
                return doc.Fail("Invoice não localizada para a Nota Fiscal No: " + ANf + " Série: " + ASerie);
            r.ID_INVOICE = invoice;
            updLivrosFiscais(m, r);
        } catch (const InboundDocument::NoAnswer&) {
            throw;
        } catch (const std::exception& e) {
            return doc.Fail(e.what());
        }
    }
}

}  // namespace

const MethodRow& LivrosMethod() {
    static const InboundFlow flow{kTexts, BookLivros};
    static const MethodRow row{
        .name = "updateLivros_Fiscais", .params = {kIdTransacao}, .event = 6045, .document = &flow, .resource = "LIVROS_FISCAIS"};
    return row;
}

}  // namespace vel::flows
