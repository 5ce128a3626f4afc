// Element tables and operations of PrcParceiroWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time. prcContatoParceiro, prcComplementarParceiro and prcInformante are
// never filled and have no table.
#include "contracts/prc_parceiro_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

namespace {

// Array properties: repeated elements of their own name, no wrapper.
constexpr unsigned kArray = kOptional | kUnbounded | kQualified;

}  // namespace

// The table is a function-local static, built once on the first call and returned by reference, so
// the contract below and every caller share one object and may keep its address. The trailing
// numbers count the 69 entries. Entries that give only a name take the defaults. The five that
// give ElementKind::Complex name their element type last. Four of these use kArray, while
// PPrcComplementarParceiro is optional and qualified but lacks kUnbounded.
const MessageType& prcParceiro() {
    static const MessageType type{"prcParceiro", {
        {"PNotificar"},  // 1
        {"PPrcParceiroOrganizacao", ElementKind::Complex, kArray, "prcParceiroOrganizacao"},  // 2
        {"PPreferencial"},  // 3
        {"icUtilizaRetorno"},  // 4
        {"PIntencaoFinanciamento"},  // 5
        {"PRazaoSocial"},  // 6
        {"PEmiteNotafiscal"},  // 7
        {"PCidade"},  // 8
        {"PCanalBancario"},  // 9
        {"PNomeFantasia"},  // 10
        {"PBairroParc"},  // 11
        {"PCnpj"},  // 12
        {"PInscricaoEstadual"},  // 13
        {"PCodVinculacaoSisbacen"},  // 14
        {"PCodVinculacao"},  // 15
        {"PIdRegiao"},  // 16
        {"PNumRegOrgaoImportador"},  // 17
        {"PCaixaPostalParc"},  // 18
        {"PTelefax"},  // 19
        {"PEstado"},  // 20
        {"PNumero"},  // 21
        {"PCpf"},  // 22
        {"PCaminhoLogo"},  // 23
        {"PEmail"},  // 24
        {"PNumReferenciaCorporativo"},  // 25
        {"PClassificacaoImportador"},  // 26
        {"PCep"},  // 27
        {"PNaturezaJuridica"},  // 28
        {"PFlexField2"},  // 29
        {"PFlexField3"},  // 30
        {"PObs"},  // 31
        {"PDunsNumber"},  // 32
        {"PCodParceiroEmpresa"},  // 33
        {"PCodParceiroEmpresa1"},  // 34
        {"PCodPais"},  // 35
        {"PPlantCode"},  // 36
        {"PFlexField1"},  // 37
        {"PPorteEmpresa"},  // 38
        {"PLogradouro"},  // 39
        {"PPrcContatoParceiro", ElementKind::Complex, kArray, "prcContatoParceiro"},  // 40
        {"PClassificacao"},  // 41
        {"PCodHolding"},  // 42
        {"PPrcComplementarParceiro", ElementKind::Complex, kOptional | kQualified,
         "prcComplementarParceiro"},  // 43
        {"PAfiliado"},  // 44
        {"PNotificarImportador"},  // 45
        {"PCodUrf"},  // 46
        {"PCodParceiro"},  // 47
        {"PComplemento"},  // 48
        {"PTelParc"},  // 49
        {"PPrcFuncaoParceiro", ElementKind::Complex, kArray, "prcFuncaoParceiro"},  // 50
        {"PPrcInformante", ElementKind::Complex, kArray, "prcInformante"},  // 51
        {"PCodCidadeIbge"},  // 52
        {"PNif"},  // 53
        {"PTpIdent"},  // 54
        {"PMotivoNf"},  // 55
        {"POperacaoTransp"},  // 56
        {"PFlexField4"},  // 57
        {"PFlexField5"},  // 58
        {"PFlexField6"},  // 59
        {"PFlexField7"},  // 60
        {"PFlexField8"},  // 61
        {"PFlexField9"},  // 62
        {"PFlexField10"},  // 63
        {"PFlexField11"},  // 64
        {"pFlexField1Number"},  // 65
        {"pFlexField2Number"},  // 66
        {"pFlexField3Number"},  // 67
        {"pFlexField4Number"},  // 68
        {"pFlexField5Number"},  // 69
    }};
    return type;
}

// Two elements make up the table behind each PPrcParceiroOrganizacao entry of prcParceiro, which
// refers to it only by the name prcParceiroOrganizacao.
const MessageType& prcParceiroOrganizacao() {
    static const MessageType type{"prcParceiroOrganizacao", {
        {"PCodOrganizacao"},
        {"PCodParceiro"},
    }};
    return type;
}

// Some names repeat prcParceiro's own (PCodParceiro, PFlexField1 to 3), but each table is a
// separate static object, so editing one leaves the other unchanged.
const MessageType& prcFuncaoParceiro() {
    static const MessageType type{"prcFuncaoParceiro", {
        {"PFlexField3"},
        {"PCodParceiro"},
        {"PCodFuncaoParceiro"},
        {"PAtivo"},
        {"PFlexField2"},
        {"PFlexField1"},
    }};
    return type;
}

// The contract is built on the first call. Building it calls the type accessors above, so their
// statics exist before it stores their addresses. Both operations take one prcParceiro as
// pPrcParceiro and answer with a single statusProcessamento element named return, not a list. They
// differ only in kAsyncParam against kParam on the parameter. The last list holds the five message
// types the contract carries: this file's three tables, plus statusProcessamento and
// exceptionFault, which are defined outside this file.
const Contract& prcParceiroWSImpl() {
    static const Contract contract{
        "PrcParceiroWSImpl",
        "urn:veltrano:PrcParceiroWSImpl",
        "http://localhost:8090/PrcParceiroWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"processaInterfaceAsync", "pPrcParceiro", &prcParceiro(), kAsyncParam,
             "return", &statusProcessamento(), false, "", kReturn},
            {"processaInterface", "pPrcParceiro", &prcParceiro(), kParam,
             "return", &statusProcessamento(), false, "", kReturn},
        },
        {
            &prcParceiro(),
            &prcParceiroOrganizacao(),
            &prcFuncaoParceiro(),
            &statusProcessamento(),
            &exceptionFault(),
        },
    };
    return contract;
}

}  // namespace vel::contracts
