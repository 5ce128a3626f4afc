// Element tables and operations of PrcEsSenfWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time.
#include "contracts/prc_es_senf_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

// Parameter type of getEsSenf. It has five entries with no position comments: numSenf,
// dataEmissaoSenf (DateTime), numProcesso, numInvoice and codSistema. codSistema is text here,
// while zelOifExport and its filter mark the same name Decimal, so equal names do not imply equal
// kinds across services.
const MessageType& filterEsSenfHeader() {
    static const MessageType type{"filterEsSenfHeader", {
        {"numSenf"},
        {"dataEmissaoSenf", ElementKind::DateTime},
        {"numProcesso"},
        {"numInvoice"},
        {"codSistema"},
    }};
    return type;
}

// The SENF header table, built once in a static and returned by getEsSenf as each list entry. It
// has 100 entries: 97 scalars and then three collections. Of the scalars, 16 are Decimal (the
// conversion rate, the two totals, the weights, the volume and nAtribFlex1–10), 11 are DateTime
// (dataEmissaoSenf and dAtribFlex1–10) and 70 are text. The flexible attributes run 10 dates
// (49–58), 10 numbers (59–68), 20 strings (69–88) and 5 long strings (89–93).
const MessageType& esSenfHeader() {
    // Each first string is the element name used on the wire, so names such as complentoIncoterm
    // and moedaMegociada have to be kept exactly as written.
    static const MessageType type{"esSenfHeader", {
        {"codIdioma"},  // 1
        {"numSenf"},  // 2
        {"dataEmissaoSenf", ElementKind::DateTime},  // 3
        {"numProcesso"},  // 4
        {"numInvoice"},  // 5
        {"codTipoExportacao"},  // 6
        {"descTipoExportacao"},  // 7
        {"codParceiroExportador"},  // 8
        {"nomeParceiroExportador"},  // 9
        {"codParceiroImportador"},  // 10
        {"nomeParceiroImportador"},  // 11
        {"codParceiroReceptorMercadoria"},  // 12
        {"nomeParceiroReceptorMercadoria"},  // 13
        {"codParceiroPagador"},  // 14
        {"nomeParceiroPagador"},  // 15
        {"codParceiroTransportadora"},  // 16
        {"nomeParceiroTransportadora"},  // 17
        {"codNaturezaOperacao"},  // 18
        {"descNaturezaOperacao"},  // 19
        {"codAreaNegocio"},  // 20
        {"descAreaNegocio"},  // 21
        {"codViaTransporte"},  // 22
        {"descViaTransporte"},  // 23
        {"codIncoterm"},  // 24
        {"complentoIncoterm"},  // 25
        {"moedaMegociada"},  // 26
        {"taxaMoedaConversaoSenf", ElementKind::Decimal},  // 27
        {"codCondPagto"},  // 28
        {"descCondPagto"},  // 29
        {"nomeAssinaturaSenf"},  // 30
        {"obsSenf"},  // 31
        {"codPortoEmbarque"},  // 32
        {"descPortoEmbarque"},  // 33
        {"codPortoDestino"},  // 34
        {"descPortoDestino"},  // 35
        {"valorTotalLe", ElementKind::Decimal},  // 36
        {"valorTotalCv", ElementKind::Decimal},  // 37
        {"codUnidadePeso"},  // 38
        {"descUnidadePeso"},  // 39
        {"pesoBrutoTotal", ElementKind::Decimal},  // 40
        {"pesoLiquidoTotal", ElementKind::Decimal},  // 41
        {"codUnidadeVolume"},  // 42
        {"descUnidadeVolume"},  // 43
        {"volumeTotalTotal", ElementKind::Decimal},  // 44
        {"codUrfEmbarque"},  // 45
        {"descUrfEmbarque"},  // 46
        {"descMunicipioUrfEmbarque"},  // 47
        {"ufUrfEmbarque"},  // 48
        {"dAtribFlex1", ElementKind::DateTime},  // 49
        {"dAtribFlex2", ElementKind::DateTime},  // 50
        {"dAtribFlex3", ElementKind::DateTime},  // 51
        {"dAtribFlex4", ElementKind::DateTime},  // 52
        {"dAtribFlex5", ElementKind::DateTime},  // 53
        {"dAtribFlex6", ElementKind::DateTime},  // 54
        {"dAtribFlex7", ElementKind::DateTime},  // 55
        {"dAtribFlex8", ElementKind::DateTime},  // 56
        {"dAtribFlex9", ElementKind::DateTime},  // 57
        {"dAtribFlex10", ElementKind::DateTime},  // 58
        {"nAtribFlex1", ElementKind::Decimal},  // 59
        {"nAtribFlex2", ElementKind::Decimal},  // 60
        {"nAtribFlex3", ElementKind::Decimal},  // 61
        {"nAtribFlex4", ElementKind::Decimal},  // 62
        {"nAtribFlex5", ElementKind::Decimal},  // 63
        {"nAtribFlex6", ElementKind::Decimal},  // 64
        {"nAtribFlex7", ElementKind::Decimal},  // 65
        {"nAtribFlex8", ElementKind::Decimal},  // 66
        {"nAtribFlex9", ElementKind::Decimal},  // 67
        {"nAtribFlex10", ElementKind::Decimal},  // 68
        {"sAtribFlex1"},  // 69
        {"sAtribFlex2"},  // 70
        {"sAtribFlex3"},  // 71
        {"sAtribFlex4"},  // 72
        {"sAtribFlex5"},  // 73
        {"sAtribFlex6"},  // 74
        {"sAtribFlex7"},  // 75
        {"sAtribFlex8"},  // 76
        {"sAtribFlex9"},  // 77
        {"sAtribFlex10"},  // 78
        {"sAtribFlex11"},  // 79
        {"sAtribFlex12"},  // 80
        {"sAtribFlex13"},  // 81
        {"sAtribFlex14"},  // 82
        {"sAtribFlex15"},  // 83
        {"sAtribFlex16"},  // 84
        {"sAtribFlex17"},  // 85
        {"sAtribFlex18"},  // 86
        {"sAtribFlex19"},  // 87
        {"sAtribFlex20"},  // 88
        {"sAtribFlexLstring1"},  // 89
        {"sAtribFlexLstring2"},  // 90
        {"sAtribFlexLstring3"},  // 91
        {"sAtribFlexLstring4"},  // 92
        {"sAtribFlexLstring5"},  // 93
        {"codUrfDespacho"},  // 94
        {"descUrfDespacho"},  // 95
        {"descMunicipioUrfDespacho"},  // 96
        {"ufUrfDespacho"},  // 97
        {"esSenfItemCollection", ElementKind::Collection, kOptional | kQualified, "esSenfItem",
         "esSenfItem"},  // 98
        {"esSenfDespesaCollection", ElementKind::Collection, kOptional | kQualified,
         "esSenfDespesa", "esSenfDespesa"},  // 99
        {"esSenfEmbalagemCollection", ElementKind::Collection, kOptional | kQualified,
         "esSenfEmbalagem", "esSenfEmbalagem"},  // 100
    }};
    // Every call hands back the one static table.
    return type;
}

// The SENF item table has 79 entries: 76 scalars, then three collections at 77–79. It carries its
// own keys, numSenf plus seqItemSenf, and the pairs that tie it to other documents:
// ordem/ordemItem, numProcesso/seqItemProcesso and numInvoice/seqItemInvoice. Its sequence and
// quantity entries are all Decimal. The flexible attribute block has the same shape as the
// header's but sits at positions 32–76 instead of 49–93.
const MessageType& esSenfItem() {
    // Collections nest here. A header holds esSenfItemCollection, each esSenfItem in it may hold
    // esSenfSubItemCollection, and so on. Unlike the process arrays, each collection is one
    // optional wrapper element whose repeated children are named by the first of its two trailing
    // strings. That is why kUnbounded is absent from its flags.
    static const MessageType type{"esSenfItem", {
        {"numSenf"},  // 1
        {"seqItemSenf", ElementKind::Decimal},  // 2
        {"dataEmissaoSenf", ElementKind::DateTime},  // 3
        {"ordem"},  // 4
        {"ordemItem", ElementKind::Decimal},  // 5
        {"numProcesso"},  // 6
        {"seqItemProcesso", ElementKind::Decimal},  // 7
        {"numInvoice"},  // 8
        {"seqItemInvoice", ElementKind::Decimal},  // 9
        {"idProduto", ElementKind::Decimal},  // 10
        {"partNumber"},  // 11
        {"descItem"},  // 12
        {"qtdeItem", ElementKind::Decimal},  // 13
        {"ncm"},  // 14
        {"naladish"},  // 15
        {"codUmPeso"},  // 16
        {"descUmPeso"},  // 17
        {"volumeUnit", ElementKind::Decimal},  // 18
        {"codUmVolume"},  // 19
        {"descUmVolume"},  // 20
        {"pesoLiqUnit", ElementKind::Decimal},  // 21
        {"pesoBrutoUnit", ElementKind::Decimal},  // 22
        {"moedaMegociada"},  // 23
        {"valorUnitVmcvItem", ElementKind::Decimal},  // 24
        {"valorUnitVmleItem", ElementKind::Decimal},  // 25
        {"idOrganizacao", ElementKind::Decimal},  // 26
        {"icRetornavel"},  // 27
        {"numeroAto"},  // 28
        {"tipoRegime"},  // 29
        {"dataLimiteExp", ElementKind::DateTime},  // 30
        {"unidFederativa"},  // 31
        {"dAtribFlex1", ElementKind::DateTime},  // 32
        {"dAtribFlex2", ElementKind::DateTime},  // 33
        {"dAtribFlex3", ElementKind::DateTime},  // 34
        {"dAtribFlex4", ElementKind::DateTime},  // 35
        {"dAtribFlex5", ElementKind::DateTime},  // 36
        {"dAtribFlex6", ElementKind::DateTime},  // 37
        {"dAtribFlex7", ElementKind::DateTime},  // 38
        {"dAtribFlex8", ElementKind::DateTime},  // 39
        {"dAtribFlex9", ElementKind::DateTime},  // 40
        {"dAtribFlex10", ElementKind::DateTime},  // 41
        {"nAtribFlex1", ElementKind::Decimal},  // 42
        {"nAtribFlex2", ElementKind::Decimal},  // 43
        {"nAtribFlex3", ElementKind::Decimal},  // 44
        {"nAtribFlex4", ElementKind::Decimal},  // 45
        {"nAtribFlex5", ElementKind::Decimal},  // 46
        {"nAtribFlex6", ElementKind::Decimal},  // 47
        {"nAtribFlex7", ElementKind::Decimal},  // 48
        {"nAtribFlex8", ElementKind::Decimal},  // 49
        {"nAtribFlex9", ElementKind::Decimal},  // 50
        {"nAtribFlex10", ElementKind::Decimal},  // 51
        {"sAtribFlex1"},  // 52
        {"sAtribFlex2"},  // 53
        {"sAtribFlex3"},  // 54
        {"sAtribFlex4"},  // 55
        {"sAtribFlex5"},  // 56
        {"sAtribFlex6"},  // 57
        {"sAtribFlex7"},  // 58
        {"sAtribFlex8"},  // 59
        {"sAtribFlex9"},  // 60
        {"sAtribFlex10"},  // 61
        {"sAtribFlex11"},  // 62
        {"sAtribFlex12"},  // 63
        {"sAtribFlex13"},  // 64
        {"sAtribFlex14"},  // 65
        {"sAtribFlex15"},  // 66
        {"sAtribFlex16"},  // 67
        {"sAtribFlex17"},  // 68
        {"sAtribFlex18"},  // 69
        {"sAtribFlex19"},  // 70
        {"sAtribFlex20"},  // 71
        {"sAtribFlexLstring1"},  // 72
        {"sAtribFlexLstring2"},  // 73
        {"sAtribFlexLstring3"},  // 74
        {"sAtribFlexLstring4"},  // 75
        {"sAtribFlexLstring5"},  // 76
        {"esSenfItemGradeCollection", ElementKind::Collection, kOptional | kQualified,
         "esSenfItemGrade", "esSenfItemGrade"},  // 77
        {"esSenfSubItemCollection", ElementKind::Collection, kOptional | kQualified,
         "esSenfSubItem", "esSenfSubItem"},  // 78
        {"esSenfItemReCollection", ElementKind::Collection, kOptional | kQualified,
         "esSenfItemRe", "esSenfItemRe"},  // 79
    }};
    // Same static instance each time.
    return type;
}

// The expense table has 12 entries with no position comments. It is keyed by numSenf alone, with
// no seqItemSenf, so each expense belongs to the whole SENF and not to an item. Each amount has
// its own currency element: valorDespesaPrevista goes with codMoedaPrevista, and valorDespesaReal
// goes with moedaDespesaReal.
const MessageType& esSenfDespesa() {
    static const MessageType type{"esSenfDespesa", {
        {"numSenf"},
        {"codAreaNegocio"},
        {"descAreaNegocio"},
        {"codDespesa"},
        {"descDespesa"},
        {"valorDespesaPrevista", ElementKind::Decimal},
        {"codMoedaPrevista"},
        {"valorDespesaReal", ElementKind::Decimal},
        {"moedaDespesaReal"},
        {"codParceiroCredor"},
        {"descParceiroCredor"},
        {"centroCusto"},
    }};
    return type;
}

// The packaging table has 24 entries. Although it sits in the header's collection, each entry
// repeats seqItemSenf and the process and invoice item sequences, so it points at one item. The
// three dimensions (13–15) are Decimal and share one unit, codUnidadeMedidaDimensao. Weights come
// per packaging (20–21) and as SENF totals (22–23), repeated on every entry.
const MessageType& esSenfEmbalagem() {
    static const MessageType type{"esSenfEmbalagem", {
        {"numSenf"},  // 1
        {"seqItemSenf", ElementKind::Decimal},  // 2
        {"numProcesso"},  // 3
        {"seqItemProcesso", ElementKind::Decimal},  // 4
        {"numInvoice"},  // 5
        {"seqItemInvoice", ElementKind::Decimal},  // 6
        {"quantidade", ElementKind::Decimal},  // 7
        {"numeroEmbalagemItem"},  // 8
        {"tipoEmbalagemItem"},  // 9
        {"descEmbPort"},  // 10
        {"descEmbIngles"},  // 11
        {"descEmbEspanhol"},  // 12
        {"larguraEmb", ElementKind::Decimal},  // 13
        {"alturaEmb", ElementKind::Decimal},  // 14
        {"comprimentoEmb", ElementKind::Decimal},  // 15
        {"codUnidadeMedidaPeso"},  // 16
        {"descUnidadeMedidaPeso"},  // 17
        {"codUnidadeMedidaDimensao"},  // 18
        {"descUnidadeMedidaDimensao"},  // 19
        {"pesoLiqEmbalagem", ElementKind::Decimal},  // 20
        {"pesoBrutoEmbalagem", ElementKind::Decimal},  // 21
        {"pesoBrutoTotalSenf", ElementKind::Decimal},  // 22
        {"pesoLiquidoTotalSenf", ElementKind::Decimal},  // 23
        {"icRetornavel"},  // 24
    }};
    // The same instance is returned on each call.
    return type;
}

// The grade table lists its 19 entries in alphabetical order, unlike the other tables. Positions
// here therefore do not line up with esSenfItem's even where the names match; for example,
// seqItemSenf is 16 here and 2 there. The three characteristic codes (1–3) are text.
const MessageType& esSenfItemGrade() {
    static const MessageType type{"esSenfItemGrade", {
        {"codigoCaracteristicas"},  // 1
        {"codigoDetalhesCaract"},  // 2
        {"codigoGrade"},  // 3
        {"dataEmissaoSenf", ElementKind::DateTime},  // 4
        {"idOrganizacao", ElementKind::Decimal},  // 5
        {"numInvoice"},  // 6
        {"numProcesso"},  // 7
        {"numSenf"},  // 8
        {"ordem"},  // 9
        {"ordemItem", ElementKind::Decimal},  // 10
        {"pesoBrutoUnit", ElementKind::Decimal},  // 11
        {"pesoLiqUnit", ElementKind::Decimal},  // 12
        {"qtdeItem", ElementKind::Decimal},  // 13
        {"seqItemInvoice", ElementKind::Decimal},  // 14
        {"seqItemProcesso", ElementKind::Decimal},  // 15
        {"seqItemSenf", ElementKind::Decimal},  // 16
        {"valorUnitVmcvItem", ElementKind::Decimal},  // 17
        {"valorUnitVmleItem", ElementKind::Decimal},  // 18
        {"volumeUnit", ElementKind::Decimal},  // 19
    }};
    return type;
}

// The sub-item table has 25 entries. Several units are named differently from esSenfItem's, for
// example codUnidMedidaPeso rather than codUmPeso and codUnidadeMedidaVolume rather than
// codUmVolume. That makes the two tables not interchangeable even where their meaning looks
// shared.
const MessageType& esSenfSubItem() {
    static const MessageType type{"esSenfSubItem", {
        {"numSenf"},  // 1
        {"seqItemSenf", ElementKind::Decimal},  // 2
        {"dataEmissaoSenf", ElementKind::DateTime},  // 3
        {"ordem"},  // 4
        {"ordemItem", ElementKind::Decimal},  // 5
        {"numProcesso"},  // 6
        {"seqItemProcesso", ElementKind::Decimal},  // 7
        {"numInvoice"},  // 8
        {"seqItemInvoice", ElementKind::Decimal},  // 9
        {"areaNegocio"},  // 10
        {"partNumber"},  // 11
        {"descItemSenf"},  // 12
        {"qtdeItem", ElementKind::Decimal},  // 13
        {"codUnidadeMedidaItem"},  // 14
        {"descUmSubItem"},  // 15
        {"pesoLiqUnit", ElementKind::Decimal},  // 16
        {"pesoBrutoUnit", ElementKind::Decimal},  // 17
        {"codUnidMedidaPeso"},  // 18
        {"descUmPeso"},  // 19
        {"valorUnitFobItem", ElementKind::Decimal},  // 20
        {"valorUnitExwItem", ElementKind::Decimal},  // 21
        {"volume", ElementKind::Decimal},  // 22
        {"codUnidadeMedidaVolume"},  // 23
        {"descUmVolume"},  // 24
        {"idOrganizacao", ElementKind::Decimal},  // 25
    }};
    return type;
}

// Three entries: numSenf and seqItemSenf (Decimal) point at the owning item, and numRe holds the
// registration number as text. An item may carry several through esSenfItemReCollection.
const MessageType& esSenfItemRe() {
    static const MessageType type{"esSenfItemRe", {
        {"numSenf"},
        {"seqItemSenf", ElementKind::Decimal},
        {"numRe"},
    }};
    return type;
}

// Builds the contract once. getEsSenf takes one filterEsSenfHeader and returns a list: the list
// flag is true, and both the result element and the list item name are EsSenfHeader, capitalised,
// while the type is esSenfHeader. All eight tables are registered, including the five that appear
// only inside collections, so nested entries can be resolved by type name.
const Contract& prcEsSenfWSImpl() {
    static const Contract contract{
        "PrcEsSenfWSImpl",
        "urn:veltrano:PrcEsSenfWSImpl",
        "http://localhost:8090/PrcEsSenfWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"getEsSenf", "filterEsSenfHeader", &filterEsSenfHeader(), kParam,
             "EsSenfHeader", &esSenfHeader(), true, "EsSenfHeader", kResultList},
        },
        {
            &filterEsSenfHeader(),
            &esSenfHeader(),
            &esSenfItem(),
            &esSenfDespesa(),
            &esSenfEmbalagem(),
            &esSenfItemGrade(),
            &esSenfSubItem(),
            &esSenfItemRe(),
        },
    };
    // Returned by reference to the one static contract.
    return contract;
}

}  // namespace vel::contracts
