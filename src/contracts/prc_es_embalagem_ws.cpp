// Element tables and operations of PrcEsEmbalagemWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time. prcDocItemGradeEmb is never filled and has no table.
#include "contracts/prc_es_embalagem_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

namespace {

// Array properties: repeated elements of their own name, no wrapper; nillable entries.
constexpr unsigned kDocumentArray = kOptional | kUnbounded | kNillable | kQualified;

}  // namespace

// Every one of the 83 entries is text or an array: no element here, not even piPesoEmb, piDtEmb or
// the piAtribFlexNumber and piAtribFlexDate blocks, is Decimal or DateTime, so numbers and dates
// pass as the caller writes them.
const MessageType& prcEmbalagemHeader() {
    // Flexible elements sit at 35 to 54 (twenty strings), 55 to 64 (ten numbers), 65 to 69 (five
    // long strings) and 70 to 79 (ten dates), an order unlike the despesa tables; the two arrays
    // at 82 and 83 come last and use kDocumentArray, so each entry repeats directly in the package
    // and may be nil.
    static const MessageType type{"prcEmbalagemHeader", {
        {"icUtilizaRetorno"},  // 1
        {"piCodEmb"},  // 2
        {"piCodEmbOriginal"},  // 3
        {"piCodAreaEmb"},  // 4
        {"piCodSistema"},  // 5
        {"piTpEmb"},  // 6
        {"piDescEmb"},  // 7
        {"piDtEmb"},  // 8
        {"piNivelEmb"},  // 9
        {"piCodEmbPai"},  // 10
        {"piCodPais"},  // 11
        {"piIcRetornavel"},  // 12
        {"piPartNumberCaixa"},  // 13
        {"piPesoEmb"},  // 14
        {"piPesoLiqEmb"},  // 15
        {"piPesoBrutoEmb"},  // 16
        {"piCodUnidadeMedidaPeso"},  // 17
        {"piAlturaEmb"},  // 18
        {"piLarguraEmb"},  // 19
        {"piComprimentoEmb"},  // 20
        {"piCodUnidadeMedidaDimensao"},  // 21
        {"piTipoPreenchimento"},  // 22
        {"piTara"},  // 23
        {"piObservacao"},  // 24
        {"piValorTpEmb"},  // 25
        {"piFlexInfoAd1"},  // 26
        {"piFlexInfoAd2"},  // 27
        {"piFlexInfoAd3"},  // 28
        {"piFlexInfoAd4"},  // 29
        {"piFlexInfoAd5"},  // 30
        {"piIcEnviarBarcode"},  // 31
        {"piIdPatio"},  // 32
        {"piInterface"},  // 33
        {"piTpItemEmb"},  // 34
        {"piAtribFlexVcString1"},  // 35
        {"piAtribFlexVcString2"},  // 36
        {"piAtribFlexVcString3"},  // 37
        {"piAtribFlexVcString4"},  // 38
        {"piAtribFlexVcString5"},  // 39
        {"piAtribFlexVcString6"},  // 40
        {"piAtribFlexVcString7"},  // 41
        {"piAtribFlexVcString8"},  // 42
        {"piAtribFlexVcString9"},  // 43
        {"piAtribFlexVcString10"},  // 44
        {"piAtribFlexVcString11"},  // 45
        {"piAtribFlexVcString12"},  // 46
        {"piAtribFlexVcString13"},  // 47
        {"piAtribFlexVcString14"},  // 48
        {"piAtribFlexVcString15"},  // 49
        {"piAtribFlexVcString16"},  // 50
        {"piAtribFlexVcString17"},  // 51
        {"piAtribFlexVcString18"},  // 52
        {"piAtribFlexVcString19"},  // 53
        {"piAtribFlexVcString20"},  // 54
        {"piAtribFlexNumber1"},  // 55
        {"piAtribFlexNumber2"},  // 56
        {"piAtribFlexNumber3"},  // 57
        {"piAtribFlexNumber4"},  // 58
        {"piAtribFlexNumber5"},  // 59
        {"piAtribFlexNumber6"},  // 60
        {"piAtribFlexNumber7"},  // 61
        {"piAtribFlexNumber8"},  // 62
        {"piAtribFlexNumber9"},  // 63
        {"piAtribFlexNumber10"},  // 64
        {"piAtribFlexVcLstring1"},  // 65
        {"piAtribFlexVcLstring2"},  // 66
        {"piAtribFlexVcLstring3"},  // 67
        {"piAtribFlexVcLstring4"},  // 68
        {"piAtribFlexVcLstring5"},  // 69
        {"piAtribFlexDate1"},  // 70
        {"piAtribFlexDate2"},  // 71
        {"piAtribFlexDate3"},  // 72
        {"piAtribFlexDate4"},  // 73
        {"piAtribFlexDate5"},  // 74
        {"piAtribFlexDate6"},  // 75
        {"piAtribFlexDate7"},  // 76
        {"piAtribFlexDate8"},  // 77
        {"piAtribFlexDate9"},  // 78
        {"piAtribFlexDate10"},  // 79
        {"piTipoTransacao"},  // 80
        {"piNumReservaPraca"},  // 81
        {"prcEmbalagemInfAdicionais", ElementKind::Complex, kDocumentArray,
         "prcEmbalagemInfAdicionais"},  // 82
        {"prcEmbalagemDocItem", ElementKind::Complex, kDocumentArray, "prcEmbalagemDocItem"},  // 83
    }};
    return type;
}

// Four of the nine entries are arrays interleaved with scalars, and the listed order is kept as
// written; every array uses kDocumentArray, so an item with no lots, sub-items or serials can omit
// those elements or send them nil.
const MessageType& prcEmbalagemDocItem() {
    static const MessageType type{"prcEmbalagemDocItem", {
        {"prcEmbalagemDocItemLote", ElementKind::Complex, kDocumentArray,
         "prcEmbalagemDocItemLote"},
        {"piCodEmb"},
        {"prcEmbalagemDocSubItem", ElementKind::Complex, kDocumentArray, "prcEmbalagemDocSubItem"},
        {"piQtdeEmbItemDocumento"},
        {"piTipoTransacao"},
        {"prcEmbalagemDocItemSerial", ElementKind::Complex, kDocumentArray,
         "prcEmbalagemDocItemSerial"},
        {"piNumDocumento"},
        {"piSeqItemDocumento"},
        {"prcDocItemGradeEmb", ElementKind::Complex, kDocumentArray, "prcDocItemGradeEmb"},
    }};
    return type;
}

// Eleven text entries, piTara and piTemperatura included; each row repeats piCodEmb and
// piTipoTransacao from the package header.
const MessageType& prcEmbalagemInfAdicionais() {
    static const MessageType type{"prcEmbalagemInfAdicionais", {
        {"piCodEmb"},
        {"piLacreLona"},
        {"piTipoTransacao"},
        {"piCodPreenchimento"},
        {"piLacreArmador"},
        {"piSeqInfEmb"},
        {"piTara"},
        {"piTemperatura"},
        {"piFluxoAr"},
        {"piComentario"},
        {"piReferencia"},
    }};
    return type;
}

// Lot, sub-item and serial rows each repeat piCodEmb, piTipoTransacao, piNumDocumento and
// piSeqItemDocumento of the document item they sit in, and add their own fields: here piQtde and
// piIdLote.
const MessageType& prcEmbalagemDocItemLote() {
    static const MessageType type{"prcEmbalagemDocItemLote", {
        {"piCodEmb"},
        {"piQtde"},
        {"piIdLote"},
        {"piTipoTransacao"},
        {"piNumDocumento"},
        {"piSeqItemDocumento"},
    }};
    return type;
}

// Sub-item rows add piSeqSubItemDocumento and piQtdeEmbSubItemDocumento, both text, to the four
// shared fields.
const MessageType& prcEmbalagemDocSubItem() {
    static const MessageType type{"prcEmbalagemDocSubItem", {
        {"piSeqSubItemDocumento"},
        {"piQtdeEmbSubItemDocumento"},
        {"piCodEmb"},
        {"piTipoTransacao"},
        {"piNumDocumento"},
        {"piSeqItemDocumento"},
    }};
    return type;
}

// Serial rows add only piSerialNumber to the shared fields, one serial per repeated element.
const MessageType& prcEmbalagemDocItemSerial() {
    static const MessageType type{"prcEmbalagemDocItemSerial", {
        {"piCodEmb"},
        {"piSerialNumber"},
        {"piTipoTransacao"},
        {"piNumDocumento"},
        {"piSeqItemDocumento"},
    }};
    return type;
}

// Same two-operation shape as PrcCondPagtoWSImpl: processaInterfaceAsync and processaInterface
// take pPrcEmbalagemHeader and differ only in kAsyncParam against kParam, each returning one
// statusProcessamento element. The type list holds the six tables of this file plus the shared
// statusProcessamento and exceptionFault.
const Contract& prcEsEmbalagemWSImpl() {
    // Each &table() call here runs that table's static initializer on first use, so the header and
    // all its child tables exist before the contract that points at them, and they last until the
    // program ends.
    static const Contract contract{
        "PrcEsEmbalagemWSImpl",
        "urn:veltrano:PrcEsEmbalagemWSImpl",
        "http://localhost:8090/PrcEsEmbalagemWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"processaInterfaceAsync", "pPrcEmbalagemHeader", &prcEmbalagemHeader(), kAsyncParam,
             "return", &statusProcessamento(), false, "", kReturn},
            {"processaInterface", "pPrcEmbalagemHeader", &prcEmbalagemHeader(), kParam,
             "return", &statusProcessamento(), false, "", kReturn},
        },
        {
            &prcEmbalagemHeader(),
            &prcEmbalagemDocItem(),
            &prcEmbalagemInfAdicionais(),
            &prcEmbalagemDocItemLote(),
            &prcEmbalagemDocSubItem(),
            &prcEmbalagemDocItemSerial(),
            &statusProcessamento(),
            &exceptionFault(),
        },
    };
    return contract;
}

}  // namespace vel::contracts
