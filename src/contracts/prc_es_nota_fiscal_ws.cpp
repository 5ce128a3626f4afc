// Element tables and operations of PrcEsNotaFiscalWSImpl. Scalars are optional qualified text
// unless marked decimal or date-time.
#include "contracts/prc_es_nota_fiscal_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

namespace {

// Array properties: repeated elements of their own name, no wrapper; nillable entries.
constexpr unsigned kDocumentArray = kOptional | kUnbounded | kNillable | kQualified;

}  // namespace

// Parameter type of both fiscal-note operations. Its two array children point at the item and
// check-point tables defined below, by the same strings those tables use as their names.
const MessageType& prcNotaFiscalHeader() {
    // There are 75 entries. The only two that override the defaults are the repeated complex
    // children: items at position 1 and check points at 48. Everything else is a scalar in default
    // form. The check-point entry spans two source lines, but it is still one entry.
    static const MessageType type{"prcNotaFiscalHeader", {
        {"prcNotaFiscalItem", ElementKind::Complex, kDocumentArray, "prcNotaFiscalItem"},  // 1
        {"piIdOrganizacao"},  // 2
        {"piAtribFlexVcString13"},  // 3
        {"piAtribFlexVcString14"},  // 4
        {"piAtribFlexNumber6"},  // 5
        {"piValorTotalMe"},  // 6
        {"icUtilizaRetorno"},  // 7
        {"piObservacao"},  // 8
        {"piTaxaMoedaConversao"},  // 9
        {"piValorSeguroMl"},  // 10
        {"piAtribFlexVcString2"},  // 11
        {"piValorTotalMl"},  // 12
        {"piTipoTransacao"},  // 13
        {"piCfop"},  // 14
        {"piAtribFlexVcLstring4"},  // 15
        {"piAtribFlexDate5"},  // 16
        {"piAtribFlexVcString12"},  // 17
        {"piCodMoedaEstrangeira"},  // 18
        {"piAtribFlexDate9"},  // 19
        {"piValorOutrasMl"},  // 20
        {"piAtribFlexNumber2"},  // 21
        {"piAtribFlexDate4"},  // 22
        {"piAtribFlexVcString17"},  // 23
        {"piAtribFlexVcLstring2"},  // 24
        {"piAtribFlexVcString7"},  // 25
        {"piAtribFlexDate7"},  // 26
        {"piAtribFlexVcString19"},  // 27
        {"piAtribFlexNumber1"},  // 28
        {"piAtribFlexDate8"},  // 29
        {"piNumNf"},  // 30
        {"piAtribFlexVcLstring1"},  // 31
        {"piPesoBrutoTotal"},  // 32
        {"piDtEmissaoNf"},  // 33
        {"piAtribFlexVcString18"},  // 34
        {"piIdParceiroRemetente"},  // 35
        {"piAtribFlexDate2"},  // 36
        {"piAtribFlexVcString5"},  // 37
        {"piAtribFlexVcString8"},  // 38
        {"piValorSeguroMe"},  // 39
        {"piValorOutrasMe"},  // 40
        {"piAtribFlexNumber10"},  // 41
        {"piIdParceiroEmissor"},  // 42
        {"piCodUnidadeMedidaPeso"},  // 43
        {"piAtribFlexDate3"},  // 44
        {"piModelo"},  // 45
        {"piAtribFlexNumber4"},  // 46
        {"piPesoLiquidoTotal"},  // 47
        {"prcNotaFiscalCheckPoint", ElementKind::Complex, kDocumentArray,
         "prcNotaFiscalCheckPoint"},  // 48
        {"piAtribFlexDate6"},  // 49
        {"piAtribFlexVcString9"},  // 50
        {"piAtribFlexVcString15"},  // 51
        {"piAtribFlexNumber3"},  // 52
        {"piAtribFlexDate10"},  // 53
        {"piAtribFlexNumber9"},  // 54
        {"piAtribFlexDate1"},  // 55
        {"piAtribFlexVcString20"},  // 56
        {"piAtribFlexVcLstring5"},  // 57
        {"piAtribFlexNumber8"},  // 58
        {"piAtribFlexNumber5"},  // 59
        {"piAtribFlexVcString6"},  // 60
        {"piSerieNf"},  // 61
        {"piAtribFlexVcString1"},  // 62
        {"piAtribFlexVcString10"},  // 63
        {"piAtribFlexVcLstring3"},  // 64
        {"piAtribFlexVcString16"},  // 65
        {"piCodMoedaLocal"},  // 66
        {"piCodSistema"},  // 67
        {"piAtribFlexVcString11"},  // 68
        {"piValorFreteMe"},  // 69
        {"piValorFreteMl"},  // 70
        {"piAtribFlexVcString4"},  // 71
        {"piAtribFlexVcString3"},  // 72
        {"piAtribFlexNumber7"},  // 73
        {"piChaveAcesso"},  // 74
        {"piOrganizacaoCorporativo"},  // 75
    }};
    // The same instance comes back on every call. Both operations share it as their parameter
    // type.
    return type;
}

// Row type for the header's position-1 array, prcNotaFiscalItem.
const MessageType& prcNotaFiscalItem() {
    // There are 74 entries and no nested arrays, so an item is flat. The name pi_seq_itens_due at
    // position 73 is the only snake-case name here and must be kept exactly as written, because
    // element names are matched as literal strings.
    static const MessageType type{"prcNotaFiscalItem", {
        {"piNumInvoice"},  // 1
        {"piAtribFlexVcString13"},  // 2
        {"piAtribFlexVcString14"},  // 3
        {"piIdOrganizacao"},  // 4
        {"piValorTotalItemMe"},  // 5
        {"piAtribFlexNumber6"},  // 6
        {"piNumSenf"},  // 7
        {"piAtribFlexVcString2"},  // 8
        {"piPesoLiquidoTotalItem"},  // 9
        {"piTipoTransacao"},  // 10
        {"piNumOrdem"},  // 11
        {"piAtribFlexVcLstring4"},  // 12
        {"piAtribFlexDate5"},  // 13
        {"piAtribFlexVcString12"},  // 14
        {"piAtribFlexDate9"},  // 15
        {"piSeqItemProc"},  // 16
        {"piAtribFlexNumber2"},  // 17
        {"piPesoBrutoTotalItem"},  // 18
        {"piAtribFlexDate4"},  // 19
        {"piAtribFlexVcString17"},  // 20
        {"piAtribFlexVcLstring2"},  // 21
        {"piAtribFlexVcString7"},  // 22
        {"piAtribFlexDate7"},  // 23
        {"piIdZelProduto"},  // 24
        {"piAtribFlexVcString19"},  // 25
        {"piAtribFlexNumber1"},  // 26
        {"piAtribFlexDate8"},  // 27
        {"piNumNf"},  // 28
        {"piAtribFlexVcLstring1"},  // 29
        {"piSeqItemInvoice"},  // 30
        {"piAtribFlexVcString18"},  // 31
        {"piDtEmissaoNf"},  // 32
        {"piDescricaoProduto"},  // 33
        {"piAtribFlexDate2"},  // 34
        {"piValorSeguroItemMl"},  // 35
        {"piAtribFlexVcString5"},  // 36
        {"piAtribFlexVcString8"},  // 37
        {"piAtribFlexNumber10"},  // 38
        {"piValorOutrasItemMe"},  // 39
        {"piNumProcesso"},  // 40
        {"piIdParceiroEmissor"},  // 41
        {"piAtribFlexDate3"},  // 42
        {"piAtribFlexNumber4"},  // 43
        {"piValorSeguroItemMe"},  // 44
        {"piValorFreteItemMe"},  // 45
        {"piValorTotalItemMl"},  // 46
        {"piAtribFlexDate6"},  // 47
        {"piAtribFlexVcString9"},  // 48
        {"piValorOutrasItemMl"},  // 49
        {"piAtribFlexVcString15"},  // 50
        {"piSeqItemOrdem"},  // 51
        {"piAtribFlexNumber3"},  // 52
        {"piAtribFlexDate10"},  // 53
        {"piAtribFlexNumber9"},  // 54
        {"piAtribFlexDate1"},  // 55
        {"piAtribFlexVcString20"},  // 56
        {"piAtribFlexVcLstring5"},  // 57
        {"piAtribFlexNumber8"},  // 58
        {"piAtribFlexNumber5"},  // 59
        {"piAtribFlexVcString6"},  // 60
        {"piValorFreteItemMl"},  // 61
        {"piSerieNf"},  // 62
        {"piQuantidade"},  // 63
        {"piAtribFlexVcString1"},  // 64
        {"piAtribFlexVcString10"},  // 65
        {"piAtribFlexVcLstring3"},  // 66
        {"piAtribFlexVcString16"},  // 67
        {"piSeqItemNf"},  // 68
        {"piAtribFlexVcString11"},  // 69
        {"piAtribFlexVcString4"},  // 70
        {"piAtribFlexVcString3"},  // 71
        {"piAtribFlexNumber7"},  // 72
        {"pi_seq_itens_due"},  // 73
        {"piNQtdeEstatisticaSefaz"},  // 74
    }};
    // Built once on first call; the contract keeps its address.
    return type;
}

// Row type for the header's position-48 array.
const MessageType& prcNotaFiscalCheckPoint() {
    // Eight text children, with no position comments. They include the same piNumNf, piSerieNf,
    // piDtEmissaoNf, piIdParceiroEmissor and piIdOrganizacao names found on the header.
    static const MessageType type{"prcNotaFiscalCheckPoint", {
        {"piCodCheckPoint"},
        {"piIdOrganizacao"},
        {"piNumNf"},
        {"piDtCheckPoint"},
        {"piDtEmissaoNf"},
        {"piStatusCheckPoint"},
        {"piIdParceiroEmissor"},
        {"piSerieNf"},
    }};
    // Its address appears both in the header entry's type string target and in the contract's type
    // list.
    return type;
}

// Declares two operations over one parameter type and one result type. It also lists the shared
// status and fault types from the common contracts.
const Contract& prcEsNotaFiscalWSImpl() {
    // processaInterfaceAsync and processaInterface have the same parameter name, parameter type,
    // result element and result type. They differ only in their parameter flags, kAsyncParam
    // versus kParam. Both return a single result under return, since the list flag is false.
    static const Contract contract{
        "PrcEsNotaFiscalWSImpl",
        "urn:veltrano:PrcEsNotaFiscalWSImpl",
        "http://localhost:8090/PrcEsNotaFiscalWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"processaInterfaceAsync", "pPrcNotaFiscalHeader", &prcNotaFiscalHeader(), kAsyncParam,
             "return", &statusProcessamento(), false, "", kReturn},
            {"processaInterface", "pPrcNotaFiscalHeader", &prcNotaFiscalHeader(), kParam,
             "return", &statusProcessamento(), false, "", kReturn},
        },
        {
            &prcNotaFiscalHeader(),
            &prcNotaFiscalItem(),
            &prcNotaFiscalCheckPoint(),
            &statusProcessamento(),
            &exceptionFault(),
        },
    };
    // The five-entry type list adds statusProcessamento() and exceptionFault() to the three tables
    // of this file. The two shared objects come from one function-local static each, so other
    // contracts that list them point at the same instances.
    return contract;
}

}  // namespace vel::contracts
