// Element tables and operations of PrcEsProcessoWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time. The arrays of the process and its items other than the items
// themselves are never filled: no table.
#include "contracts/prc_es_processo_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

namespace {

// Array properties: repeated elements of their own name, no wrapper; nillable entries.
constexpr unsigned kDocumentArray = kOptional | kUnbounded | kNillable | kQualified;

}  // namespace

// Builds the process header table once, on the first call, in a function-local static; every later
// call returns that same object, so the address prcEsProcessoWSImpl stores stays valid for the
// whole run. It holds 105 entries, counted by the trailing numbers. Five of them are arrays:
// prcProcessoCheck (9), prcProcessoParcela (16), prcProcessoParceiro (34), prcProcessoItem (43)
// and prcProcessoDespesa (85). The other 100 are scalars that give no kind, so even piDtProcesso,
// piValorTotalProcesso and the piAtribFlexDate/Number attributes travel as text, unlike the SENF
// and OIF tables, which mark such values Decimal or DateTime.
const MessageType& prcProcessoHeader() {
    // Each array entry is Complex with kDocumentArray, and its last string names the entry type,
    // here equal to the element name. Of those five types, only prcProcessoItem has a table in
    // this file that is listed in the contract, so only items can be described element by element.
    static const MessageType type{"prcProcessoHeader", {
        {"piNumCartaCredito"},  // 1
        {"piCodCondPagtoFiscal"},  // 2
        {"piAtribFlexVcString13"},  // 3
        {"piAtribFlexVcString14"},  // 4
        {"piAtribFlexNumber6"},  // 5
        {"icUtilizaRetorno"},  // 6
        {"piCodUnidadeMedidaPesoPro"},  // 7
        {"piCodUnidadeMedidaVolume"},  // 8
        {"prcProcessoCheck", ElementKind::Complex, kDocumentArray, "prcProcessoCheck"},  // 9
        {"piObsProcesso"},  // 10
        {"piComplementoIncoterm"},  // 11
        {"piMarcacaoProcesso"},  // 12
        {"piAtribFlexVcString2"},  // 13
        {"piTipoTransacao"},  // 14
        {"piAtribFlexVcLstring4"},  // 15
        {"prcProcessoParcela", ElementKind::Complex, kDocumentArray, "prcProcessoParcela"},  // 16
        {"piDescCartaCredito"},  // 17
        {"piAtribFlexDate5"},  // 18
        {"piAtribFlexVcString12"},  // 19
        {"piCodLocalEntrega"},  // 20
        {"piAtribFlexDate9"},  // 21
        {"piDtApoliceProcesso"},  // 22
        {"piValorTotalVmleProc"},  // 23
        {"piCodTpExportacao"},  // 24
        {"piAtribFlexNumber2"},  // 25
        {"piAtribFlexDate4"},  // 26
        {"piAtribFlexVcString17"},  // 27
        {"piUsuarioCriadorProcesso"},  // 28
        {"piTpFreteProcesso"},  // 29
        {"piAtribFlexVcLstring2"},  // 30
        {"piAtribFlexVcString7"},  // 31
        {"piAtribFlexDate7"},  // 32
        {"piCodPortoEmbarqueProcesso"},  // 33
        {"prcProcessoParceiro", ElementKind::Complex, kDocumentArray, "prcProcessoParceiro"},  // 34
        {"piAtribFlexVcString19"},  // 35
        {"piAtribFlexNumber1"},  // 36
        {"piTpViaTranspProcesso"},  // 37
        {"piIdGarantia"},  // 38
        {"piAtribFlexDate8"},  // 39
        {"piAtribFlexVcLstring1"},  // 40
        {"piAtribFlexVcString18"},  // 41
        {"piCodAreaProcesso"},  // 42
        {"prcProcessoItem", ElementKind::Complex, kDocumentArray, "prcProcessoItem"},  // 43
        {"piUsrResponsavel"},  // 44
        {"piRefNumProcesso"},  // 45
        {"piPesoLiqProcesso"},  // 46
        {"piAtribFlexDate2"},  // 47
        {"piAtribFlexVcString5"},  // 48
        {"piAtribFlexVcString8"},  // 49
        {"piNumApoliceProcesso"},  // 50
        {"piValorTotalProcesso"},  // 51
        {"piAtribFlexNumber10"},  // 52
        {"piCodCondPagtoComercial"},  // 53
        {"piNumProcesso"},  // 54
        {"piCodPortoDestinoProcesso"},  // 55
        {"piAtribFlexDate3"},  // 56
        {"piAtribFlexNumber4"},  // 57
        {"piPesoBrutoProcesso"},  // 58
        {"piAtribFlexDate6"},  // 59
        {"piAtribFlexVcString9"},  // 60
        {"piAtribFlexVcString15"},  // 61
        {"piAtribFlexNumber3"},  // 62
        {"piAtribFlexDate10"},  // 63
        {"piAtribFlexNumber9"},  // 64
        {"piCodMoedaProcesso"},  // 65
        {"piCodIncotermProcesso"},  // 66
        {"piAtribFlexDate1"},  // 67
        {"piAtribFlexVcString20"},  // 68
        {"piObsTransporteProcesso"},  // 69
        {"piPercentSeguroProcesso"},  // 70
        {"piAtribFlexNumber8"},  // 71
        {"piAtribFlexVcLstring5"},  // 72
        {"piAtribFlexNumber5"},  // 73
        {"piAtribFlexVcString6"},  // 74
        {"piAtribFlexVcString1"},  // 75
        {"piAtribFlexVcString10"},  // 76
        {"piAtribFlexVcLstring3"},  // 77
        {"piAtribFlexVcString16"},  // 78
        {"piRefCiaInspetora"},  // 79
        {"piCodTransacaoProcesso"},  // 80
        {"piCodSistema"},  // 81
        {"piAtribFlexVcString11"},  // 82
        {"piAtribFlexVcString4"},  // 83
        {"piAtribFlexVcString3"},  // 84
        {"prcProcessoDespesa", ElementKind::Complex, kDocumentArray, "prcProcessoDespesa"},  // 85
        {"piInterface"},  // 86
        {"piDtProcesso"},  // 87
        {"piValorTotalVmcvProc"},  // 88
        {"piAtribFlexNumber7"},  // 89
        {"piLocalDespacho"},  // 90
        {"piTipoFigura"},  // 91
        {"piCertificadoOrigem"},  // 92
        {"piSubDivision"},  // 93
        {"piNIdDocOcr"},  // 94
        {"piSCodAduana"},  // 95
        {"piSStatusCove"},  // 96
        {"piSNrOperacao"},  // 97
        {"piSNrEdocument"},  // 98
        {"piSNrCove"},  // 99
        {"piSLocField1"},  // 100
        {"piSLocField2"},  // 101
        {"piSLocField3"},  // 102
        {"piSLocField4"},  // 103
        {"piSLocField5"},  // 104
        {"piIcImport"},  // 105
    }};
    // The reference points at the static, which outlives every caller, including the contract that
    // keeps its address.
    return type;
}

// Builds the process item table once, like the header, and it is what the header's prcProcessoItem
// array (position 43) refers to by name. It has 107 entries. The entries at positions 37
// (prcProcessoItemSerial) and 107 (processoItemChassis) carry no position comment, so count them
// when locating later entries. Ten entries are arrays; the other 97 are untyped text scalars,
// including quantities, unit values and weights such as piQtdeItemProc and piValorUnitFobItemProc.
const MessageType& prcProcessoItem() {
    // The item repeats piNumProcesso (31) under the same name as the header's entry (54). Its last
    // entry differs from the other arrays: the element is named processoItemChassis while its
    // entries are of type prcProcessoItemChassi, so the element name and the type name cannot be
    // read from each other there.
    static const MessageType type{"prcProcessoItem", {
        {"piAtribFlexVcString14"},  // 1
        {"piAtribFlexVcString13"},  // 2
        {"piAtribFlexNumber6"},  // 3
        {"piCodAreaNeg"},  // 4
        {"piObservacao"},  // 5
        {"piValorUnitExwItemProc"},  // 6
        {"piValorUnitFobItemProc"},  // 7
        {"piCodNaladishItemProc"},  // 8
        {"piAtribFlexVcString2"},  // 9
        {"piAtribFlexVcLstring4"},  // 10
        {"piAtribFlexVcString12"},  // 11
        {"piAtribFlexDate9"},  // 12
        {"piOrigemProduto"},  // 13
        {"piCodUnidadeMedidaItemPro"},  // 14
        {"piCodProdutoFinal"},  // 15
        {"piAtribFlexVcLstring2"},  // 16
        {"piAtribFlexVcString7"},  // 17
        {"piNumProcessoVinculada"},  // 18
        {"piAtribFlexDate7"},  // 19
        {"piValorUnitVmleItemProc"},  // 20
        {"piAtribFlexVcString19"},  // 21
        {"piAtribFlexDate8"},  // 22
        {"piNumSerieItemProc"},  // 23
        {"piDescItemProc"},  // 24
        {"piValorUnitReparoItemProc"},  // 25
        {"prcProcessoItemAto", ElementKind::Complex, kDocumentArray, "prcProcessoItemAto"},  // 26
        {"piCodUmVolumeItemProc"},  // 27
        {"piPesoBrutoUnitItemProc"},  // 28
        {"piAtribFlexVcString8"},  // 29
        {"piAtribFlexNumber10"},  // 30
        {"piNumProcesso"},  // 31
        {"piComplementoItemProcesso1"},  // 32
        {"piAtribFlexDate3"},  // 33
        {"piAtribFlexNumber4"},  // 34
        {"piPercentualProjeto"},  // 35
        {"piValorTotalVmleItemProc"},  // 36
        {"prcProcessoItemSerial", ElementKind::Complex, kDocumentArray, "prcProcessoItemSerial"},
        {"piRefReparoItemProc"},  // 38
        {"piAtribFlexVcString9"},  // 39
        {"piAtribFlexDate6"},  // 40
        {"piAtribFlexNumber3"},  // 41
        {"piAtribFlexNumber9"},  // 42
        {"piAtribFlexVcString20"},  // 43
        {"piAtribFlexNumber8"},  // 44
        {"piAtribFlexNumber5"},  // 45
        {"prcProcessoItemSchedule", ElementKind::Complex, kDocumentArray,
         "prcProcessoItemSchedule"},  // 46
        {"piCodPaisFabricanteItemPr"},  // 47
        {"piAtribFlexVcString10"},  // 48
        {"piAtribFlexVcString1"},  // 49
        {"piQtdeItemProc"},  // 50
        {"piAtribFlexVcLstring3"},  // 51
        {"piCfopExterno"},  // 52
        {"piIdParceiroFabricante"},  // 53
        {"piImpSeqOrdemEntrada"},  // 54
        {"piAtribFlexVcString11"},  // 55
        {"piCodNcmItemProc"},  // 56
        {"piAtribFlexVcString3"},  // 57
        {"piAtribFlexNumber7"},  // 58
        {"piIdProdutoItemProc"},  // 59
        {"piIdOrganizacao"},  // 60
        {"prcProcessoItemComissao", ElementKind::Complex, kDocumentArray,
         "prcProcessoItemComissao"},  // 61
        {"piSeqItemOrdemItemProc"},  // 62
        {"prcProcessoItemVinc", ElementKind::Complex, kDocumentArray, "prcProcessoItemVinc"},  // 63
        {"piTipoTransacao"},  // 64
        {"piNumOrdemItemProc"},  // 65
        {"piAtribFlexDate5"},  // 66
        {"piDescProjeto"},  // 67
        {"piSeqItemProc"},  // 68
        {"piAtribFlexNumber2"},  // 69
        {"piAtribFlexVcString17"},  // 70
        {"piAtribFlexDate4"},  // 71
        {"piSeqItemProcessoVinculada"},  // 72
        {"piCodProjeto"},  // 73
        {"piAtribFlexNumber1"},  // 74
        {"prcProcessoItemDesc", ElementKind::Complex, kDocumentArray, "prcProcessoItemDesc"},  // 75
        {"piAtribFlexVcLstring1"},  // 76
        {"piPesoLiqUnitItemProc"},  // 77
        {"piAtribFlexVcString18"},  // 78
        {"prcProcessoItemLote", ElementKind::Complex, kDocumentArray, "prcProcessoItemLote"},  // 79
        {"piRefClienteProcesso"},  // 80
        {"piAtribFlexDate2"},  // 81
        {"piAtribFlexVcString5"},  // 82
        {"piValorUnitVmcvItemProc"},  // 83
        {"piCodUmPesoItemProc"},  // 84
        {"piValorTotalVmcvItemProc"},  // 85
        {"prcProcessoSubItem", ElementKind::Complex, kDocumentArray, "prcProcessoSubItem"},  // 86
        {"piImpNumOrdemEntrada"},  // 87
        {"piCentroSap"},  // 88
        {"piAtribFlexVcString15"},  // 89
        {"piAtribFlexDate10"},  // 90
        {"piVolumeUnitItemProc"},  // 91
        {"piAtribFlexDate1"},  // 92
        {"piNumOrdemItemImp"},  // 93
        {"piAtribFlexVcLstring5"},  // 94
        {"piSeqItemOrdemItemImp"},  // 95
        {"piAtribFlexVcString6"},  // 96
        {"piAtribFlexVcString16"},  // 97
        {"piIcSubItemItemProc"},  // 98
        {"piQtdeProdutoFinal"},  // 99
        {"piAtribFlexVcString4"},  // 100
        {"piDescProdutoFinal"},  // 101
        {"piValorUnitComCob"},  // 102
        {"piValorUnitSemCob"},  // 103
        {"piSNumPreEmbarque"},  // 104
        {"piSSeqItemPreEmbarque"},  // 105
        {"prcDocItemGradeProcesso", ElementKind::Complex, kDocumentArray,
         "prcDocItemGradeProcesso"},  // 106
        {"processoItemChassis", ElementKind::Complex, kDocumentArray, "prcProcessoItemChassi"},
    }};
    // Same instance on every call; the contract's type list and the header's array both reach this
    // one table.
    return type;
}

// The status reply of processaInterface. Its two entries give kOptional alone, so unlike the
// defaulted scalars above they are not marked kQualified.
const MessageType& statusProcessamentoProcesso() {
    // The type is registered as statusProcessamento, not under this function's name, so the name
    // on the wire stays statusProcessamento while the C++ name distinguishes this two-element
    // variant.
    static const MessageType type{"statusProcessamento", {
        {"mensagemErro", ElementKind::Text, kOptional},
        {"status", ElementKind::Text, kOptional},
    }};
    return type;
}

// Builds the contract once, in a static. Its initializer calls prcProcessoHeader, prcProcessoItem
// and statusProcessamentoProcesso, so their statics are built before the contract stores their
// addresses. Later calls to any of the four functions reuse those objects.
const Contract& prcEsProcessoWSImpl() {
    // The strings are the service name, its namespace URN and its endpoint address. There is one
    // operation row: processaInterface takes a single pPrcProcessoHeader of type prcProcessoHeader
    // and answers one element named return of the status type. The list flag is false and the list
    // item name is empty because a single value comes back. The type list registers exactly three
    // types.
    static const Contract contract{
        "PrcEsProcessoWSImpl",
        "urn:veltrano:PrcEsProcessoWSImpl",
        "http://localhost:8090/PrcEsProcessoWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"processaInterface", "pPrcProcessoHeader", &prcProcessoHeader(), kParam,
             "return", &statusProcessamentoProcesso(), false, "", kReturn},
        },
        {&prcProcessoHeader(), &prcProcessoItem(), &statusProcessamentoProcesso()},
    };
    // Returned by reference to the static, so every caller shares one contract.
    return contract;
}

}  // namespace vel::contracts
