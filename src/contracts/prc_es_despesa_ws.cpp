// Element tables and operations of PrcEsDespesaWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time.
#include "contracts/prc_es_despesa_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

// Three operations share this one table under different parameter names (filterEsPagamento,
// filterEsPrestacaoContas, filterEsAdiantDespesas), so a change here changes all three; idSp and
// numAdiantamento are Decimal, the rest text.
const MessageType& filterEsAdiantDespesas() {
    static const MessageType type{"filterEsAdiantDespesas", {
        {"idSp", ElementKind::Decimal},
        {"numAdiantamento", ElementKind::Decimal},
        {"numDocumento"},
        {"numSerieDoc"},
        {"codSistema"},
    }};
    return type;
}

// Its first five entries repeat filterEsAdiantDespesas in the same order and kinds, with tipoSp
// appended last; only getDespesas takes this table, so the two must be edited together where they
// overlap.
const MessageType& filterEsAdiantDespesasAll() {
    static const MessageType type{"filterEsAdiantDespesasAll", {
        {"idSp", ElementKind::Decimal},
        {"numAdiantamento", ElementKind::Decimal},
        {"numDocumento"},
        {"numSerieDoc"},
        {"codSistema"},
        {"tipoSp"},
    }};
    return type;
}

// The 60 entries fall into blocks: 1 to 23 core fields, 24 to 38 text flexible elements (ten
// short, five long), 39 to 48 DateTime, 49 to 58 Decimal, then the two child collections at 59 and
// 60. Each collection is optional and qualified, and its two trailing strings both name a child
// table below, so a request with no detail lines or payment types can leave either out.
const MessageType& esAdiantDespesas() {
    // Among the core fields five are Decimal and five DateTime. credor is text here but Decimal in
    // esAdiantDespesasDetalhes, while valorPagar is Decimal in both; each table sets the kind of
    // its own element only, so the same name can be read differently by level.
    static const MessageType type{"esAdiantDespesas", {
        {"idSp", ElementKind::Decimal},  // 1
        {"numAdiantamento", ElementKind::Decimal},  // 2
        {"codEntidade"},  // 3
        {"codMoeda"},  // 4
        {"tipoSp"},  // 5
        {"idcFormaPagto"},  // 6
        {"dataSp", ElementKind::DateTime},  // 7
        {"status"},  // 8
        {"codTipoPagto", ElementKind::Decimal},  // 9
        {"credor"},  // 10
        {"numDocumento"},  // 11
        {"numSerieDoc"},  // 12
        {"codArea"},  // 13
        {"dtEmissao", ElementKind::DateTime},  // 14
        {"dtLiberacao", ElementKind::DateTime},  // 15
        {"dataPagamento", ElementKind::DateTime},  // 16
        {"dataVencimento", ElementKind::DateTime},  // 17
        {"valorPagar", ElementKind::Decimal},  // 18
        {"vlrPago", ElementKind::Decimal},  // 19
        {"concluido"},  // 20
        {"banco"},  // 21
        {"agencia"},  // 22
        {"contaCorrente"},  // 23
        {"sAtribFlexVcString1"},  // 24
        {"sAtribFlexVcString2"},  // 25
        {"sAtribFlexVcString3"},  // 26
        {"sAtribFlexVcString4"},  // 27
        {"sAtribFlexVcString5"},  // 28
        {"sAtribFlexVcString6"},  // 29
        {"sAtribFlexVcString7"},  // 30
        {"sAtribFlexVcString8"},  // 31
        {"sAtribFlexVcString9"},  // 32
        {"sAtribFlexVcString10"},  // 33
        {"sAtribFlexVcLstring1"},  // 34
        {"sAtribFlexVcLstring2"},  // 35
        {"sAtribFlexVcLstring3"},  // 36
        {"sAtribFlexVcLstring4"},  // 37
        {"sAtribFlexVcLstring5"},  // 38
        {"dAtribFlexDate1", ElementKind::DateTime},  // 39
        {"dAtribFlexDate2", ElementKind::DateTime},  // 40
        {"dAtribFlexDate3", ElementKind::DateTime},  // 41
        {"dAtribFlexDate4", ElementKind::DateTime},  // 42
        {"dAtribFlexDate5", ElementKind::DateTime},  // 43
        {"dAtribFlexDate6", ElementKind::DateTime},  // 44
        {"dAtribFlexDate7", ElementKind::DateTime},  // 45
        {"dAtribFlexDate8", ElementKind::DateTime},  // 46
        {"dAtribFlexDate9", ElementKind::DateTime},  // 47
        {"dAtribFlexDate10", ElementKind::DateTime},  // 48
        {"nAtribFlexNumber1", ElementKind::Decimal},  // 49
        {"nAtribFlexNumber2", ElementKind::Decimal},  // 50
        {"nAtribFlexNumber3", ElementKind::Decimal},  // 51
        {"nAtribFlexNumber4", ElementKind::Decimal},  // 52
        {"nAtribFlexNumber5", ElementKind::Decimal},  // 53
        {"nAtribFlexNumber6", ElementKind::Decimal},  // 54
        {"nAtribFlexNumber7", ElementKind::Decimal},  // 55
        {"nAtribFlexNumber8", ElementKind::Decimal},  // 56
        {"nAtribFlexNumber9", ElementKind::Decimal},  // 57
        {"nAtribFlexNumber10", ElementKind::Decimal},  // 58
        {"esAdiantDespesasDetalhesCollection", ElementKind::Collection, kOptional | kQualified,
         "esAdiantDespesasDetalhes", "esAdiantDespesasDetalhes"},  // 59
        {"esAdiantamentoPgtosTiposCollection", ElementKind::Collection, kOptional | kQualified,
         "esAdiantamentoPgtosTipos", "esAdiantamentoPgtosTipos"},  // 60
    }};
    return type;
}

// The 57 entries hold 12 core fields, then 25 text flexible elements (20 short, 5 long) at 13 to
// 37, ten Decimal at 38 to 47 and ten DateTime at 48 to 57; the table nests nothing, so it ends
// the tree below esAdiantDespesas.
const MessageType& esAdiantDespesasDetalhes() {
    // Among the core fields seqAdiantamento, credor and the four amounts are Decimal; obs and the
    // bank fields are text.
    static const MessageType type{"esAdiantDespesasDetalhes", {
        {"seqAdiantamento", ElementKind::Decimal},  // 1
        {"numDocumento"},  // 2
        {"credor", ElementKind::Decimal},  // 3
        {"codDespesa"},  // 4
        {"valorPrevisto", ElementKind::Decimal},  // 5
        {"valorReal", ElementKind::Decimal},  // 6
        {"valorAdiantado", ElementKind::Decimal},  // 7
        {"valorPagar", ElementKind::Decimal},  // 8
        {"obs"},  // 9
        {"banco"},  // 10
        {"agencia"},  // 11
        {"conta"},  // 12
        {"atribFlexVcString1"},  // 13
        {"atribFlexVcString2"},  // 14
        {"atribFlexVcString3"},  // 15
        {"atribFlexVcString4"},  // 16
        {"atribFlexVcString5"},  // 17
        {"atribFlexVcString6"},  // 18
        {"atribFlexVcString7"},  // 19
        {"atribFlexVcString8"},  // 20
        {"atribFlexVcString9"},  // 21
        {"atribFlexVcString10"},  // 22
        {"atribFlexVcString11"},  // 23
        {"atribFlexVcString12"},  // 24
        {"atribFlexVcString13"},  // 25
        {"atribFlexVcString14"},  // 26
        {"atribFlexVcString15"},  // 27
        {"atribFlexVcString16"},  // 28
        {"atribFlexVcString17"},  // 29
        {"atribFlexVcString18"},  // 30
        {"atribFlexVcString19"},  // 31
        {"atribFlexVcString20"},  // 32
        {"atribFlexVcLstring1"},  // 33
        {"atribFlexVcLstring2"},  // 34
        {"atribFlexVcLstring3"},  // 35
        {"atribFlexVcLstring4"},  // 36
        {"atribFlexVcLstring5"},  // 37
        {"atribFlexNumber1", ElementKind::Decimal},  // 38
        {"atribFlexNumber2", ElementKind::Decimal},  // 39
        {"atribFlexNumber3", ElementKind::Decimal},  // 40
        {"atribFlexNumber4", ElementKind::Decimal},  // 41
        {"atribFlexNumber5", ElementKind::Decimal},  // 42
        {"atribFlexNumber6", ElementKind::Decimal},  // 43
        {"atribFlexNumber7", ElementKind::Decimal},  // 44
        {"atribFlexNumber8", ElementKind::Decimal},  // 45
        {"atribFlexNumber9", ElementKind::Decimal},  // 46
        {"atribFlexNumber10", ElementKind::Decimal},  // 47
        {"atribFlexDate1", ElementKind::DateTime},  // 48
        {"atribFlexDate2", ElementKind::DateTime},  // 49
        {"atribFlexDate3", ElementKind::DateTime},  // 50
        {"atribFlexDate4", ElementKind::DateTime},  // 51
        {"atribFlexDate5", ElementKind::DateTime},  // 52
        {"atribFlexDate6", ElementKind::DateTime},  // 53
        {"atribFlexDate7", ElementKind::DateTime},  // 54
        {"atribFlexDate8", ElementKind::DateTime},  // 55
        {"atribFlexDate9", ElementKind::DateTime},  // 56
        {"atribFlexDate10", ElementKind::DateTime},  // 57
    }};
    return type;
}

// Two entries: a Decimal code matching the codTipoPagto element of esAdiantDespesas, and its text
// description.
const MessageType& esAdiantamentoPgtosTipos() {
    static const MessageType type{"esAdiantamentoPgtosTipos", {
        {"codTipoPagto", ElementKind::Decimal},
        {"descricao"},
    }};
    return type;
}

// All four operations return lists of esAdiantDespesas under kResultList, and all name the list
// items EsDespesas whatever the result element is called: getPagamento, for example, returns an
// EsPagamento result whose items are EsDespesas elements. getDespesas alone takes the wider filter
// with tipoSp. Unlike the processaInterface contracts, the type list registers no status or fault
// table.
const Contract& prcEsDespesaWSImpl() {
    // Taking &filterEsAdiantDespesas() inside this initializer runs that function first, so each
    // table is built before the contract that points at it; the same table object serves every row
    // that names it.
    static const Contract contract{
        "PrcEsDespesaWSImpl",
        "urn:veltrano:PrcEsDespesaWSImpl",
        "http://localhost:8090/PrcEsDespesaWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"getPagamento", "filterEsPagamento", &filterEsAdiantDespesas(), kParam,
             "EsPagamento", &esAdiantDespesas(), true, "EsDespesas", kResultList},
            {"getDespesas", "filterEsDespesas", &filterEsAdiantDespesasAll(), kParam,
             "EsDespesas", &esAdiantDespesas(), true, "EsDespesas", kResultList},
            {"getPrestacaoContas", "filterEsPrestacaoContas", &filterEsAdiantDespesas(), kParam,
             "EsPrestacaoContas", &esAdiantDespesas(), true, "EsDespesas", kResultList},
            {"getAdiantamentoDespesa", "filterEsAdiantDespesas", &filterEsAdiantDespesas(), kParam,
             "EsAdiantDespesas", &esAdiantDespesas(), true, "EsDespesas", kResultList},
        },
        {
            &filterEsAdiantDespesas(),
            &filterEsAdiantDespesasAll(),
            &esAdiantDespesas(),
            &esAdiantDespesasDetalhes(),
            &esAdiantamentoPgtosTipos(),
        },
    };
    return contract;
}

}  // namespace vel::contracts
