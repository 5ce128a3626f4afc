// Element tables and operations of PrcEsOrdemWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time. The order as getEsOrdemHeader returns it (esOrdemHeader and its
// collections) and the sub-item, grade, check and expense arrays are never filled or read: no
// table.
#include "contracts/prc_es_ordem_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

namespace {

// Array properties: repeated elements of their own name, no wrapper; nillable entries.
constexpr unsigned kDocumentArray = kOptional | kUnbounded | kNillable | kQualified;

}  // namespace

// Parameter type of processaInterface and processaInterfaceAsync in the order contract.
const MessageType& prcOrdemHeader() {
    // There are 84 entries. Four are repeated complex arrays: items at 42, expenses at 52, checks
    // at 53 and partners at 58. Each array repeats its element name as its type string. Only
    // prcOrdemItem and prcOrdemParceiro have tables in this file.
    static const MessageType type{"prcOrdemHeader", {
        {"piNumCartaCredito"},  // 1
        {"piUsuarioCriadorOrdem"},  // 2
        {"piAtribFlexVcString13"},  // 3
        {"piAtribFlexVcString14"},  // 4
        {"piValorTotalVmcvOrdem"},  // 5
        {"piObsOrdem"},  // 6
        {"piAtribFlexNumber6"},  // 7
        {"piValorTotalVmleOrdem"},  // 8
        {"piCodPortoEmbarqueOrdem"},  // 9
        {"icUtilizaRetorno"},  // 10
        {"piCodUnidadeMedidaVolume"},  // 11
        {"piPesoBrutoOrdem"},  // 12
        {"piComplementoIncoterm"},  // 13
        {"piAtribFlexVcString2"},  // 14
        {"piTipoTransacao"},  // 15
        {"piNumOrdem"},  // 16
        {"piCodMoedaOrdem"},  // 17
        {"piAtribFlexVcLstring4"},  // 18
        {"piTpViaTranspOrdem"},  // 19
        {"piAtribFlexDate5"},  // 20
        {"piAtribFlexVcString12"},  // 21
        {"piCodLocalEntrega"},  // 22
        {"piAtribFlexDate9"},  // 23
        {"piCodTransacao"},  // 24
        {"piCodUnidadeMedidaPesoOrd"},  // 25
        {"piDtEmissaoOrdem"},  // 26
        {"piCodTpExportacao"},  // 27
        {"piAtribFlexNumber2"},  // 28
        {"piAtribFlexDate4"},  // 29
        {"piAtribFlexVcString17"},  // 30
        {"piDtOrdem"},  // 31
        {"piAtribFlexVcLstring2"},  // 32
        {"piAtribFlexVcString7"},  // 33
        {"piAtribFlexDate7"},  // 34
        {"piCodIncotermOrdem"},  // 35
        {"piAtribFlexVcString19"},  // 36
        {"piAtribFlexNumber1"},  // 37
        {"piAtribFlexDate8"},  // 38
        {"piAtribFlexVcLstring1"},  // 39
        {"piAtribFlexVcString18"},  // 40
        {"piUsrResponsavel"},  // 41
        {"prcOrdemItem", ElementKind::Complex, kDocumentArray, "prcOrdemItem"},  // 42
        {"piAtribFlexDate2"},  // 43
        {"piCodCondPagtoOrdem"},  // 44
        {"piAtribFlexVcString5"},  // 45
        {"piAtribFlexVcString8"},  // 46
        {"piAtribFlexNumber10"},  // 47
        {"piNomeAssinatura"},  // 48
        {"piRefClienteOrdem"},  // 49
        {"piAtribFlexDate3"},  // 50
        {"piAtribFlexNumber4"},  // 51
        {"prcOrdemDespesa", ElementKind::Complex, kDocumentArray, "prcOrdemDespesa"},  // 52
        {"prcOrdemCheck", ElementKind::Complex, kDocumentArray, "prcOrdemCheck"},  // 53
        {"piValorOrdem"},  // 54
        {"piAtribFlexDate6"},  // 55
        {"piAtribFlexVcString9"},  // 56
        {"piAtribFlexVcString15"},  // 57
        {"prcOrdemParceiro", ElementKind::Complex, kDocumentArray, "prcOrdemParceiro"},  // 58
        {"piAtribFlexNumber3"},  // 59
        {"piAtribFlexDate10"},  // 60
        {"piAtribFlexNumber9"},  // 61
        {"piEmbarcacao"},  // 62
        {"piCodPortoDestinoOrdem"},  // 63
        {"piAtribFlexDate1"},  // 64
        {"piAtribFlexVcString20"},  // 65
        {"piAtribFlexNumber8"},  // 66
        {"piAtribFlexVcLstring5"},  // 67
        {"piAtribFlexNumber5"},  // 68
        {"piAtribFlexVcString6"},  // 69
        {"piAtribFlexVcString1"},  // 70
        {"piAtribFlexVcString10"},  // 71
        {"piAtribFlexVcLstring3"},  // 72
        {"piAtribFlexVcString16"},  // 73
        {"piCodSistema"},  // 74
        {"piCodPaisDestinoOrdem"},  // 75
        {"piAtribFlexVcString11"},  // 76
        {"piAtribFlexVcString4"},  // 77
        {"piAtribFlexVcString3"},  // 78
        {"piInterface"},  // 79
        {"piCodAreaOrdem"},  // 80
        {"piAtribFlexNumber7"},  // 81
        {"piComplementoItemOrdem1"},  // 82
        {"piCodLocalDespacho"},  // 83
        {"piIcImport"},  // 84
    }};
    // Every call returns this single instance, and both processaInterface operations point at it.
    return type;
}

// Row type for the header's position-42 array.
const MessageType& prcOrdemItem() {
    // There are 98 entries. Five are arrays: commissions at 7, schedules at 12, descriptions at
    // 40, sub-items at 94 and grades at 96. The entries at 7, 12, 40 and 96 carry no number
    // comment because their lines are full, so count from the neighbouring numbers when editing.
    // Tables exist in this file for the first three arrays only.
    static const MessageType type{"prcOrdemItem", {
        {"piValorUnitVmleItemOrdem"},  // 1
        {"piSeqItemOrdemVinculada"},  // 2
        {"piVolumeUnitItemOrdem"},  // 3
        {"piIdOrganizacao"},  // 4
        {"piAtribFlexVcString13"},  // 5
        {"piAtribFlexVcString14"},  // 6
        {"prcOrdemItemComissao", ElementKind::Complex, kDocumentArray, "prcOrdemItemComissao"},
        {"piValorUnitExwItemOrdem"},  // 8
        {"piAtribFlexNumber6"},  // 9
        {"piCodUmVolumeItemOrdem"},  // 10
        {"piCodAreaNeg"},  // 11
        {"prcOrdemItemSchedule", ElementKind::Complex, kDocumentArray, "prcOrdemItemSchedule"},
        {"piValorTotalVmcvItemOrdem"},  // 13
        {"piRefReparoItemOrdem"},  // 14
        {"piValorTotalVmleItemOrdem"},  // 15
        {"piAtribFlexVcString2"},  // 16
        {"piTipoTransacao"},  // 17
        {"piPesoBrutoUnitItemOrdem"},  // 18
        {"piNumOrdem"},  // 19
        {"piPesoLiqUnitItemOrdem"},  // 20
        {"piAtribFlexVcLstring4"},  // 21
        {"piDescProjeto"},  // 22
        {"piAtribFlexDate5"},  // 23
        {"piAtribFlexVcString12"},  // 24
        {"piAtribFlexDate9"},  // 25
        {"piCodPaisFabricanteItemOr"},  // 26
        {"piCodProdutoFinal"},  // 27
        {"piAtribFlexNumber2"},  // 28
        {"piAtribFlexDate4"},  // 29
        {"piAtribFlexVcString17"},  // 30
        {"piAtribFlexVcLstring2"},  // 31
        {"piCodProjeto"},  // 32
        {"piAtribFlexVcString7"},  // 33
        {"piQtdeItemOrdem"},  // 34
        {"piAtribFlexDate7"},  // 35
        {"piArmazem"},  // 36
        {"piAtribFlexVcString19"},  // 37
        {"piAtribFlexNumber1"},  // 38
        {"piAtribFlexDate8"},  // 39
        {"prcOrdemItemDescricao", ElementKind::Complex, kDocumentArray, "prcOrdemItemDescricao"},
        {"piAtribFlexVcLstring1"},  // 41
        {"piAtribFlexVcString18"},  // 42
        {"piCodUmPesoItemOrdem"},  // 43
        {"piValorUnitVmcvItemOrdem"},  // 44
        {"piValorUnitReparoItemOrde"},  // 45
        {"piDescItemOrdem"},  // 46
        {"piDtPrevEmb"},  // 47
        {"piAtribFlexDate2"},  // 48
        {"piNumSerieItemOrdem"},  // 49
        {"piAtribFlexVcString5"},  // 50
        {"piAtribFlexVcString8"},  // 51
        {"piNumOrdemVinculada"},  // 52
        {"piAtribFlexNumber10"},  // 53
        {"piRefClienteOrdem"},  // 54
        {"piAtribFlexDate3"},  // 55
        {"piValorUnitFobItemOrdem"},  // 56
        {"piAtribFlexNumber4"},  // 57
        {"piSeqItemTempOrdem"},  // 58
        {"piPercentualProjeto"},  // 59
        {"piImpNumOrdemEntrada"},  // 60
        {"piComplementoItemOrdem1"},  // 61
        {"piAtribFlexDate6"},  // 62
        {"piAtribFlexVcString9"},  // 63
        {"piAtribFlexVcString15"},  // 64
        {"piSeqItemOrdem"},  // 65
        {"piPesoLiqTotalRateado"},  // 66
        {"piAtribFlexNumber3"},  // 67
        {"piAtribFlexDate10"},  // 68
        {"piAtribFlexNumber9"},  // 69
        {"piIcSubItemItemOrdem"},  // 70
        {"piSeqRv"},  // 71
        {"piNumRv"},  // 72
        {"piAtribFlexDate1"},  // 73
        {"piAtribFlexVcString20"},  // 74
        {"piCodNcmItemOrdem"},  // 75
        {"piIdProdutoItemOrdem"},  // 76
        {"piAtribFlexNumber8"},  // 77
        {"piAtribFlexVcLstring5"},  // 78
        {"piPesoBrutoTotalRateado"},  // 79
        {"piAtribFlexNumber5"},  // 80
        {"piAtribFlexVcString6"},  // 81
        {"piAtribFlexVcString1"},  // 82
        {"piAtribFlexVcString10"},  // 83
        {"piAtribFlexVcLstring3"},  // 84
        {"piAtribFlexVcString16"},  // 85
        {"piIdParceiroFabricante"},  // 86
        {"piImpSeqOrdemEntrada"},  // 87
        {"piCodUnidadeMedidaItemOrd"},  // 88
        {"piAtribFlexVcString11"},  // 89
        {"piCodNaladishItemOrdem"},  // 90
        {"piDescProdutoFinal"},  // 91
        {"piAtribFlexVcString4"},  // 92
        {"piAtribFlexVcString3"},  // 93
        {"prcOrdemSubItem", ElementKind::Complex, kDocumentArray, "prcOrdemSubItem"},  // 94
        {"piAtribFlexNumber7"},  // 95
        {"prcDocItemGradeOrdem", ElementKind::Complex, kDocumentArray, "prcDocItemGradeOrdem"},
        {"piNumContrato"},  // 97
        {"piCodProgramacao"},  // 98
    }};
    // Built once on first call; its address goes into the contract's type list.
    return type;
}

// Row type for the item's position-7 array.
const MessageType& prcOrdemItemComissao() {
    // Eleven text children. piNumOrdem and piSeqItemOrdem repeat the order number and item
    // sequence carried by the item itself.
    static const MessageType type{"prcOrdemItemComissao", {
        {"piIdOrganizacao"},
        {"piIdParceiro"},
        {"piTipoTransacao"},
        {"piSeqComissao"},
        {"piNumOrdem"},
        {"piTipoComissaoAgente"},
        {"piPorcentagem"},
        {"piCodFuncaoParceiro"},
        {"piSeqItemOrdem"},
        {"piValorComissao"},
        {"piIdComissao"},
    }};
    // Same single-instance pattern as the other tables.
    return type;
}

// Row type for the header's position-58 array.
const MessageType& prcOrdemParceiro() {
    // Six text children. piNumOrdem repeats the header's order number, and piIdParceiroOrdem is
    // the partner field.
    static const MessageType type{"prcOrdemParceiro", {
        {"piIdContatoParceiro"},
        {"piIdOrganizacao"},
        {"piTipoTransacao"},
        {"piNumOrdem"},
        {"piIdParceiroOrdem"},
        {"piCodFuncaoParceiro"},
    }};
    // Returned by reference; the contract keeps the pointer.
    return type;
}

// Row type for the item's position-12 array.
const MessageType& prcOrdemItemSchedule() {
    // Seven text children. piNumOrdem and piSeqItemOrdem repeat the parent item's keys, next to
    // the schedule's own sequence and quantity fields.
    static const MessageType type{"prcOrdemItemSchedule", {
        {"piDataSchedule"},
        {"piSeqSchedule"},
        {"piExcluiPlanejamento"},
        {"piTipoTransacao"},
        {"piNumOrdem"},
        {"piSeqItemOrdem"},
        {"piQtdeSchedule"},
    }};
    // Built once, on the first call to this function or to the contract.
    return type;
}

// Row type for the item's position-40 array.
const MessageType& prcOrdemItemDescricao() {
    // Five text children: the description, the transaction type, the order and item keys, and
    // piCodIdioma.
    static const MessageType type{"prcOrdemItemDescricao", {
        {"piDescricao"},
        {"piTipoTransacao"},
        {"piNumOrdem"},
        {"piSeqItemOrdem"},
        {"piCodIdioma"},
    }};
    // Single shared instance, like every table here.
    return type;
}

// Parameter type of getEsOrdemHeader.
const MessageType& filterEsOrdemHeader() {
    // Two text children. piNumOrdem keeps its pi prefix while codSistema has none. Element names
    // are literal strings, so each must be spelled as shown.
    static const MessageType type{"filterEsOrdemHeader", {
        {"piNumOrdem"},
        {"codSistema"},
    }};
    // Built once; its address is both the parameter type of getEsOrdemHeader and an entry in the
    // type list.
    return type;
}

// Declares three operations: one list read keyed by filterEsOrdemHeader, and two submissions of
// prcOrdemHeader that each return statusProcessamento.
const Contract& prcEsOrdemWSImpl() {
    // getEsOrdemHeader returns a list (list flag true, kResultList) whose items are named
    // EsOrdemHeader. Its result type is nullptr, so this contract gives no element table for those
    // items. The two processaInterface operations differ only in their parameter flags,
    // kAsyncParam versus kParam.
    static const Contract contract{
        "PrcEsOrdemWSImpl",
        "urn:veltrano:PrcEsOrdemWSImpl",
        "http://localhost:8090/PrcEsOrdemWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"getEsOrdemHeader", "filterEsOrdemHeader", &filterEsOrdemHeader(), kParam,
             "EsOrdemHeader", nullptr, true, "EsOrdemHeader", kResultList},
            {"processaInterfaceAsync", "pPrcOrdemHeader", &prcOrdemHeader(), kAsyncParam,
             "return", &statusProcessamento(), false, "", kReturn},
            {"processaInterface", "pPrcOrdemHeader", &prcOrdemHeader(), kParam,
             "return", &statusProcessamento(), false, "", kReturn},
        },
        {
            &prcOrdemHeader(),
            &prcOrdemItem(),
            &prcOrdemItemComissao(),
            &prcOrdemParceiro(),
            &prcOrdemItemSchedule(),
            &prcOrdemItemDescricao(),
            &filterEsOrdemHeader(),
            &statusProcessamento(),
            &exceptionFault(),
        },
    };
    // The nine-entry type list covers all seven tables of this file plus the shared
    // statusProcessamento() and exceptionFault(). Because every table is built inside this
    // initializer, each one finishes construction before the contract and is destroyed after it.
    return contract;
}

}  // namespace vel::contracts
