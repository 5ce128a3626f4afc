// Element tables and operations of PrcEsLivrosFiscaisWSImpl. Scalars are optional qualified text
// unless marked decimal or date-time.
#include "contracts/prc_es_livros_fiscais_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

// Parameter type of getLivrosFiscais, with thirteen children and no arrays.
const MessageType& filterEsLivrosFiscais() {
    // The DateTime entries come in Min and Max pairs at positions 3 and 4, 6 and 7, and 9 and 10.
    // The remaining seven entries are plain text.
    static const MessageType type{"filterEsLivrosFiscais", {
        {"numNf"},  // 1
        {"serieNf"},  // 2
        {"dataNfMin", ElementKind::DateTime},  // 3
        {"dataNfMax", ElementKind::DateTime},  // 4
        {"numDocumento"},  // 5
        {"dataDocumentoMin", ElementKind::DateTime},  // 6
        {"dataDocumentoMax", ElementKind::DateTime},  // 7
        {"numDespacho"},  // 8
        {"dataDespachoMin", ElementKind::DateTime},  // 9
        {"dataDespachoMax", ElementKind::DateTime},  // 10
        {"numInvoice"},  // 11
        {"numConhecimento"},  // 12
        {"codSistema"},  // 13
    }};
    // Every call returns this one instance, whose address the contract keeps.
    return type;
}

// Row type of the list that getLivrosFiscais returns.
const MessageType& esLivrosFiscais() {
    // Of the 55 entries, 8 are DateTime (positions 3, 9, 11, 12, 13, 16, 37 and 49) and 17 are
    // Decimal. The other 30 are text. vlrDespAduaneira at position 17 is declared as text, while
    // most other vlr values are Decimal.
    static const MessageType type{"esLivrosFiscais", {
        {"numNf"},  // 1
        {"serieNf"},  // 2
        {"dataNf", ElementKind::DateTime},  // 3
        {"parceiroEmissor"},  // 4
        {"docnum"},  // 5
        {"itmdoc"},  // 6
        {"icOrigem"},  // 7
        {"numDocumento"},  // 8
        {"dataDocumento", ElementKind::DateTime},  // 9
        {"numDespacho"},  // 10
        {"dataDespacho", ElementKind::DateTime},  // 11
        {"dataAverbacao", ElementKind::DateTime},  // 12
        {"dataEmbarque", ElementKind::DateTime},  // 13
        {"numInvoice"},  // 14
        {"numConhecimento"},  // 15
        {"dataConhecimento", ElementKind::DateTime},  // 16
        {"vlrDespAduaneira"},  // 17
        {"codEmpresa"},  // 18
        {"codEstab"},  // 19
        {"indicadorFisJur", ElementKind::Decimal},  // 20
        {"indProduto", ElementKind::Decimal},  // 21
        {"codProduto"},  // 22
        {"codNbm"},  // 23
        {"codMedida"},  // 24
        {"codMedidaCom"},  // 25
        {"pesoBruto", ElementKind::Decimal},  // 26
        {"pesoLiquido", ElementKind::Decimal},  // 27
        {"qtdUndMed", ElementKind::Decimal},  // 28
        {"qtdUndCom", ElementKind::Decimal},  // 29
        {"vlrProduto", ElementKind::Decimal},  // 30
        {"vlrNf", ElementKind::Decimal},  // 31
        {"vlrDespacho", ElementKind::Decimal},  // 32
        {"paisDest"},  // 33
        {"moedaOper"},  // 34
        {"vlrMercDolar", ElementKind::Decimal},  // 35
        {"numFatCom"},  // 36
        {"datFatCom", ElementKind::DateTime},  // 37
        {"vlrDespFrete", ElementKind::Decimal},  // 38
        {"vlrDespSeguro", ElementKind::Decimal},  // 39
        {"codPaisOrigem"},  // 40
        {"vlrUnitario", ElementKind::Decimal},  // 41
        {"tipoItem", ElementKind::Decimal},  // 42
        {"observacao"},  // 43
        {"vlrMercadoria", ElementKind::Decimal},  // 44
        {"tipoTransp"},  // 45
        {"tipoTranspCod"},  // 46
        {"codigoPaisMerc"},  // 47
        {"numComprovante"},  // 48
        {"dtCpExportacao", ElementKind::DateTime},  // 49
        {"codMod"},  // 50
        {"nrMemo"},  // 51
        {"indDoc", ElementKind::Decimal},  // 52
        {"codAreaInvoice"},  // 53
        {"codOrganizacao"},  // 54
        {"relacionamento", ElementKind::Decimal},  // 55
    }};
    // Built once on first call, like every table in these files.
    return type;
}

// Declares a read-only contract with one operation and two message types. It lists no fault type.
const Contract& prcEsLivrosFiscaisWSImpl() {
    // getLivrosFiscais answers with a list: the list flag is true and the result flags are
    // kResultList. The result element and each list item are named EsLivrosFiscais with a capital
    // E, while the row table's own name starts with lowercase esLivrosFiscais.
    static const Contract contract{
        "PrcEsLivrosFiscaisWSImpl",
        "urn:veltrano:PrcEsLivrosFiscaisWSImpl",
        "http://localhost:8090/PrcEsLivrosFiscaisWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"getLivrosFiscais", "filterEsLivrosFiscais", &filterEsLivrosFiscais(), kParam,
             "EsLivrosFiscais", &esLivrosFiscais(), true, "EsLivrosFiscais", kResultList},
        },
        {&filterEsLivrosFiscais(), &esLivrosFiscais()},
    };
    // The type list holds exactly the filter and the row table defined above.
    return contract;
}

}  // namespace vel::contracts
