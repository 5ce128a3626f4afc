// Element tables and operations of PrcEsInvoiceWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time. The arrays of the invoice and its items other than the items
// themselves are never filled: no table.
#include "contracts/prc_es_invoice_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

namespace {

// Array properties: repeated elements of their own name, no wrapper; nillable entries.
constexpr unsigned kDocumentArray = kOptional | kUnbounded | kNillable | kQualified;

}  // namespace

// Returns the element table for the invoice header. prcEsInvoiceWSImpl stores its address twice:
// once as the parameter type of processaInterface and once in the contract's type list. A
// function-local static keeps that address valid for the rest of the run.
const MessageType& prcInvoiceHeader() {
    // The static is built on the first call only, and C++ makes that first initialization
    // thread-safe. Each brace entry is one child element. A lone name takes the table's default
    // kind and flags. A four-part entry gives the element name, the kind, the flags and the type
    // string of a repeated complex child. The trailing numbers count positions from 1, so
    // inserting an entry shifts every later number.
    static const MessageType type{"prcInvoiceHeader", {
        {"piNumCartaCredito"},  // 1
        {"piCodCondPagtoFiscal"},  // 2
        {"piNumInvoice"},  // 3
        {"piPesoBrutoInvoice"},  // 4
        {"piAtribFlexVcString13"},  // 5
        {"piAtribFlexVcString14"},  // 6
        {"piAtribFlexNumber6"},  // 7
        {"icUtilizaRetorno"},  // 8
        {"piCodUnidadeMedidaVolume"},  // 9
        {"prcInvoiceDespesa", ElementKind::Complex, kDocumentArray, "prcInvoiceDespesa"},  // 10
        {"piNumInvoiceReferencia"},  // 11
        {"piCodUnidadeMedidaPesoInv"},  // 12
        {"piComplementoIncoterm"},  // 13
        {"piTpFrete"},  // 14
        {"piAtribFlexVcString2"},  // 15
        {"piTipoTransacao"},  // 16
        {"piAtribFlexVcLstring4"},  // 17
        {"piValorTotalVmleInvoice"},  // 18
        {"piUsuarioCriadorInvoice"},  // 19
        {"piRefNumProcInvoice"},  // 20
        {"piAtribFlexDate5"},  // 21
        {"piAtribFlexVcString12"},  // 22
        {"piAtribFlexDate9"},  // 23
        {"piCodTransacao"},  // 24
        {"piDtEmissaoInvoice"},  // 25
        {"piCodTpExportacao"},  // 26
        {"piAtribFlexNumber2"},  // 27
        {"piAtribFlexDate4"},  // 28
        {"piAtribFlexVcString17"},  // 29
        {"piAtribFlexVcLstring2"},  // 30
        {"piAtribFlexVcString7"},  // 31
        {"piAtribFlexDate7"},  // 32
        {"piCodIncoterm"},  // 33
        {"piAtribFlexVcString19"},  // 34
        {"piNumCourier"},  // 35
        {"piAtribFlexNumber1"},  // 36
        {"piObsTransporte"},  // 37
        {"piIdGarantia"},  // 38
        {"piAtribFlexDate8"},  // 39
        {"piNomeAssinaturaInvoice2"},  // 40
        {"piObsCartaCreditoInvoice"},  // 41
        {"piAtribFlexVcLstring1"},  // 42
        {"piAtribFlexVcString18"},  // 43
        {"piUsrResponsavel"},  // 44
        {"piNumSaqueInvoice"},  // 45
        {"piIcProformaProcesso"},  // 46
        {"piCodMoeda"},  // 47
        {"piMarcacaoInvoice"},  // 48
        {"piAtribFlexDate2"},  // 49
        {"piAtribFlexVcString5"},  // 50
        {"piAtribFlexVcString8"},  // 51
        {"piPesoLiqInvoice"},  // 52
        {"piValorTotalVmcvInvoice"},  // 53
        {"prcInvoiceParceiro", ElementKind::Complex, kDocumentArray, "prcInvoiceParceiro"},  // 54
        {"piAtribFlexNumber10"},  // 55
        {"piCodClassificacaoDocumento"},  // 56
        {"piCodCondPagtoComercial"},  // 57
        {"piAtribFlexDate3"},  // 58
        {"piNumInvoiceDefinitivo"},  // 59
        {"piAtribFlexNumber4"},  // 60
        {"piTpViaTransp"},  // 61
        {"piCodPortoEmbarque"},  // 62
        {"piAtribFlexDate6"},  // 63
        {"piAtribFlexVcString9"},  // 64
        {"piObsInvoice"},  // 65
        {"piAtribFlexVcString15"},  // 66
        {"piAtribFlexNumber3"},  // 67
        {"piAtribFlexDate10"},  // 68
        {"piAtribFlexNumber9"},  // 69
        {"piDeclaracoesInvoice"},  // 70
        {"piAtribFlexDate1"},  // 71
        {"piAtribFlexVcString20"},  // 72
        {"piNomeAssinaturaInvoice"},  // 73
        {"piAtribFlexNumber8"},  // 74
        {"piAtribFlexVcLstring5"},  // 75
        {"piVolumeInvoice"},  // 76
        {"piAtribFlexNumber5"},  // 77
        {"piCodAreaInvoice"},  // 78
        {"piAtribFlexVcString6"},  // 79
        {"piCodPortoDestino"},  // 80
        {"piAtribFlexVcString1"},  // 81
        {"piAtribFlexVcString10"},  // 82
        {"piAtribFlexVcLstring3"},  // 83
        {"piAtribFlexVcString16"},  // 84
        {"prcInvoiceParcela", ElementKind::Complex, kDocumentArray, "prcInvoiceParcela"},  // 85
        {"piCodSistema"},  // 86
        {"prcInvoiceCheck", ElementKind::Complex, kDocumentArray, "prcInvoiceCheck"},  // 87
        {"piAtribFlexVcString11"},  // 88
        {"piAtribFlexVcString4"},  // 89
        {"prcInvoiceItem", ElementKind::Complex, kDocumentArray, "prcInvoiceItem"},  // 90
        {"piAtribFlexVcString3"},  // 91
        {"piInterface"},  // 92
        {"piAtribFlexNumber7"},  // 93
        {"piLocalDespacho"},  // 94
        {"piTipoFigura"},  // 95
        {"piCertificadoOrigem"},  // 96
        {"piSubDivision"},  // 97
        {"piNIdDocOcr"},  // 98
        {"piSCodAduana"},  // 99
        {"piSStatusCove"},  // 100
        {"piSNrOperacao"},  // 101
        {"piSNrEdocument"},  // 102
        {"piSNrCove"},  // 103
        {"piSRegime"},  // 104
        {"piSLocField1"},  // 105
        {"piSLocField2"},  // 106
        {"piSLocField3"},  // 107
        {"piSLocField4"},  // 108
        {"piSLocField5"},  // 109
        {"piSLocField6"},  // 110
        {"piSLocField7"},  // 111
        {"piSLocField8"},  // 112
        {"piSLocField9"},  // 113
        {"piSLocField10"},  // 114
        {"piSLocField11"},  // 115
        {"piSLocField12"},  // 116
        {"piSLocField13"},  // 117
        {"piSLocField14"},  // 118
        {"piSLocField15"},  // 119
        {"piIcImport"},  // 120
        {"piSNumInvoiceImport"},  // 121
    }};
    // The same object comes back on every call. Of its 121 entries, only the five arrays override
    // the defaults. They sit at position 10 (expenses), 54 (partners), 85 (instalments), 87
    // (checks) and 90 (items), and each repeats its element name as its type string.
    return type;
}

// The header's array at position 90 refers to this table by the type string prcInvoiceItem, which
// is the same string this table is given as its name.
const MessageType& prcInvoiceItem() {
    // There are 113 entries. Eleven of them are kDocumentArray complex arrays, at positions 8, 20,
    // 38, 54, 68, 69, 76, 90, 111, 112 and 113. The entries at 20, 90 and 111 to 113 carry no
    // number comment, so count from their neighbours (19 and 21, 89 and 91, then 110) when
    // editing. At 113 the element name prcInvoiceItemChassis and the type string
    // prcInvoiceItemChassi are different strings. Every other array here uses one string for both.
    static const MessageType type{"prcInvoiceItem", {
        {"piNumInvoice"},  // 1
        {"piSeqItemPai"},  // 2
        {"piAtribFlexVcString14"},  // 3
        {"piAtribFlexVcString13"},  // 4
        {"piAtribFlexNumber6"},  // 5
        {"piValorTotalVmcvItemInvoi"},  // 6
        {"piCodAreaNeg"},  // 7
        {"prcInvoiceSubItem", ElementKind::Complex, kDocumentArray, "prcInvoiceSubItem"},  // 8
        {"piSeqItemInvoiceVinculada"},  // 9
        {"piAtribFlexVcString2"},  // 10
        {"piNumOrdem"},  // 11
        {"piPesoBrutoUnitItemInvoic"},  // 12
        {"piAtribFlexVcLstring4"},  // 13
        {"piAtribFlexVcString12"},  // 14
        {"piAtribFlexDate9"},  // 15
        {"piCodProdutoFinal"},  // 16
        {"piIdProdutoItemInvoice"},  // 17
        {"piAtribFlexVcLstring2"},  // 18
        {"piAtribFlexVcString7"},  // 19
        {"prcInvoiceItemSerial", ElementKind::Complex, kDocumentArray, "prcInvoiceItemSerial"},
        {"piAtribFlexDate7"},  // 21
        {"piAtribFlexVcString19"},  // 22
        {"piCodNaladishItemInvoice"},  // 23
        {"piAtribFlexDate8"},  // 24
        {"piVolumeUnitItemInvoice"},  // 25
        {"piPesoLiqUnitItemInvoice"},  // 26
        {"piAtribFlexVcString8"},  // 27
        {"piNumInvoiceVinculada"},  // 28
        {"piAtribFlexNumber10"},  // 29
        {"piNumMatricula"},  // 30
        {"piAtribFlexDate3"},  // 31
        {"piAtribFlexNumber4"},  // 32
        {"piPercentualProjeto"},  // 33
        {"piValorUnitExwItemInvoice"},  // 34
        {"piAtribFlexVcString9"},  // 35
        {"piAtribFlexDate6"},  // 36
        {"piValorUnitFobItemInvoice"},  // 37
        {"prcInvoiceItemLote", ElementKind::Complex, kDocumentArray, "prcInvoiceItemLote"},  // 38
        {"piAtribFlexNumber3"},  // 39
        {"piAtribFlexNumber9"},  // 40
        {"piPesoBrutoTotalItemInv"},  // 41
        {"piAtribFlexVcString20"},  // 42
        {"piAtribFlexNumber8"},  // 43
        {"piAtribFlexNumber5"},  // 44
        {"piAtribFlexVcString10"},  // 45
        {"piAtribFlexVcString1"},  // 46
        {"piAtribFlexVcLstring3"},  // 47
        {"piCfopExterno"},  // 48
        {"piValorUnitComCob"},  // 49
        {"piIdParceiroFabricante"},  // 50
        {"piImpSeqOrdemEntrada"},  // 51
        {"piAtribFlexVcString11"},  // 52
        {"piAtribFlexVcString3"},  // 53
        {"prcInvoiceItemVinculado", ElementKind::Complex, kDocumentArray,
         "prcInvoiceItemVinculado"},  // 54
        {"piDtReparo"},  // 55
        {"piAtribFlexNumber7"},  // 56
        {"piIdOrganizacao"},  // 57
        {"piValorUnitVmcvItemInvoic"},  // 58
        {"piCodNcmItemInvoice"},  // 59
        {"piValorUnitReparoItemInvo"},  // 60
        {"piCodUmPesoItemInvoice"},  // 61
        {"piCodUnidadeMedidaItemInv"},  // 62
        {"piCodPaisFabricante"},  // 63
        {"piTipoTransacao"},  // 64
        {"piAtribFlexDate5"},  // 65
        {"piDescProjeto"},  // 66
        {"piNumProcessoItemInvoice"},  // 67
        {"prcInvoiceItemDiDsi", ElementKind::Complex, kDocumentArray, "prcInvoiceItemDiDsi"},  // 68
        {"prcInvoiceItemAto", ElementKind::Complex, kDocumentArray, "prcInvoiceItemAto"},  // 69
        {"piAtribFlexNumber2"},  // 70
        {"piAtribFlexVcString17"},  // 71
        {"piAtribFlexDate4"},  // 72
        {"piQtdeItemInvoice"},  // 73
        {"piCodProjeto"},  // 74
        {"piNumSerieItemInvoice"},  // 75
        {"prcInvoiceItemDesc", ElementKind::Complex, kDocumentArray, "prcInvoiceItemDesc"},  // 76
        {"piValorTotalVmleItemInvoi"},  // 77
        {"piAtribFlexNumber1"},  // 78
        {"piAtribFlexVcLstring1"},  // 79
        {"piAtribFlexVcString18"},  // 80
        {"piSeqItemInvoice"},  // 81
        {"piRefReparoItemInvoice"},  // 82
        {"piAtribFlexDate2"},  // 83
        {"piAtribFlexVcString5"},  // 84
        {"piIcSubItemItemInvoice"},  // 85
        {"piSeqItemProcItemInvoice"},  // 86
        {"piDescItemInvoice"},  // 87
        {"piValorUnitSemCob"},  // 88
        {"piImpNumOrdemEntrada"},  // 89
        {"prcInvoiceItemComissao", ElementKind::Complex, kDocumentArray, "prcInvoiceItemComissao"},
        {"piAtribFlexVcString15"},  // 91
        {"piSeqItemOrdem"},  // 92
        {"piAtribFlexDate10"},  // 93
        {"piAtribFlexDate1"},  // 94
        {"piPesoLiqTotalItemInv"},  // 95
        {"piComplementoItemInvoice1"},  // 96
        {"piAtribFlexVcLstring5"},  // 97
        {"piAtribFlexVcString6"},  // 98
        {"piCodUmVolumeItemInvoice"},  // 99
        {"piNumContrato"},  // 100
        {"piValorUnitVmleItemInvoic"},  // 101
        {"piAtribFlexVcString16"},  // 102
        {"piQtdeProdutoFinal"},  // 103
        {"piRefClienteInvoice"},  // 104
        {"piCodNaladinccaItemInvoice"},  // 105
        {"piAtribFlexVcString4"},  // 106
        {"piDescProdutoFinal"},  // 107
        {"piSAplicarRecofSped"},  // 108
        {"piSNcm2007"},  // 109
        {"piIdDestinacao"},  // 110
        {"prcDocItemGradeInvoice", ElementKind::Complex, kDocumentArray, "prcDocItemGradeInvoice"},
        {"prcInvoiceItemClassif", ElementKind::Complex, kDocumentArray, "prcInvoiceItemClassif"},
        {"prcInvoiceItemChassis", ElementKind::Complex, kDocumentArray, "prcInvoiceItemChassi"},
    }};
    // Built once like the header table. The contract's pointer to it therefore stays valid until
    // the program exits.
    return type;
}

// Result type of processaInterface in this contract only. It is a separate table from the shared
// statusProcessamento() used by the fiscal-note and order contracts, yet it carries the same type
// name, statusProcessamento.
const MessageType& statusProcessamentoInvoice() {
    // Both children spell out their flags as kOptional alone. Unlike kDocumentArray, that leaves
    // out kQualified. mensagemErro comes first and status second, two entries in all.
    static const MessageType type{"statusProcessamento", {
        {"mensagemErro", ElementKind::Text, kOptional},
        {"status", ElementKind::Text, kOptional},
    }};
    // Its address goes both into the operation entry as the result type and into the contract's
    // type list.
    return type;
}

// Assembles the service description from five parts: contract name, namespace URN, endpoint
// address, one operation and the list of message types. The first call constructs the three tables
// as well, because their functions run inside this initializer.
const Contract& prcEsInvoiceWSImpl() {
    // The three tables finish construction inside this initializer, before the contract does.
    // Statics are destroyed in reverse order of completion, so at exit the tables outlive the
    // contract and its pointers never dangle while it exists.
    static const Contract contract{
        "PrcEsInvoiceWSImpl",
        "urn:veltrano:PrcEsInvoiceWSImpl",
        "http://localhost:8090/PrcEsInvoiceWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"processaInterface", "pPrcInvoiceHeader", &prcInvoiceHeader(), kParam,
             "return", &statusProcessamentoInvoice(), false, "", kReturn},
        },
        {&prcInvoiceHeader(), &prcInvoiceItem(), &statusProcessamentoInvoice()},
    };
    // The type list holds exactly the three tables defined above. processaInterface is a
    // single-result operation: its list flag is false and no list item name is given, and its
    // answer goes under the element return.
    return contract;
}

}  // namespace vel::contracts
