// Element tables and operations of PrcCondPagtoWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time.
#include "contracts/prc_cond_pagto_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

namespace {

// Array properties: repeated elements of their own name, no wrapper.
constexpr unsigned kArray = kOptional | kUnbounded | kQualified;

}  // namespace

// Entries 11, 12 and 16 are child arrays under kArray, so a term with two instalments carries two
// PPrcCondPagtoDia elements directly inside it, each laid out by the table named in the fourth
// field, here prcCondPagtoDia; the scalar entries keep their listed, unsorted order.
const MessageType& prcCondPagto() {
    static const MessageType type{"prcCondPagto", {
        {"piAtribFlex2"},  // 1
        {"piCodModTransacao"},  // 2
        {"piIndicador"},  // 3
        {"piAtribFlex5"},  // 4
        {"piPeriodicidade"},  // 5
        {"piAtribFlex1"},  // 6
        {"piDescCondPagto"},  // 7
        {"icUtilizaRetorno"},  // 8
        {"piAtribFlex4"},  // 9
        {"piCodCondPagto"},  // 10
        {"PPrcCondPagtoDia", ElementKind::Complex, kArray, "prcCondPagtoDia"},  // 11
        {"PPrcCondPagtoSistema", ElementKind::Complex, kArray, "prcCondPagtoSistema"},  // 12
        {"piCodSistema"},  // 13
        {"piAtribFlex3"},  // 14
        {"piTipoTransacao"},  // 15
        {"PPrcCondPagtoIdioma", ElementKind::Complex, kArray, "prcCondPagtoIdioma"},  // 16
    }};
    return type;
}

// All ten entries are text, piQtdeDiasPagto and piPercentDiaPagto included, so day counts and
// percentages travel as the caller formats them; piCodSistema, piTipoTransacao and piCodCondPagto
// repeat elements of the parent prcCondPagto, as in the two tables below.
const MessageType& prcCondPagtoDia() {
    static const MessageType type{"prcCondPagtoDia", {
        {"piCodSistema"},
        {"piTipoTransacao"},
        {"piQtdeDiasPagto"},
        {"piCodTipoParcela"},
        {"piCodParcela"},
        {"piCodDataReferencia"},
        {"piPercentDiaPagto"},
        {"piIcDiasCorridosPagto"},
        {"piDiaEspecifico"},
        {"piCodCondPagto"},
    }};
    return type;
}

const MessageType& prcCondPagtoSistema() {
    static const MessageType type{"prcCondPagtoSistema", {
        {"piCodSistema"},
        {"piCodSistemaInteresse"},
        {"piTipoTransacao"},
        {"piCodCondPagto"},
    }};
    return type;
}

const MessageType& prcCondPagtoIdioma() {
    static const MessageType type{"prcCondPagtoIdioma", {
        {"piCodSistema"},
        {"piTraducaoCondPagto"},
        {"piTipoTransacao"},
        {"piCodIdioma"},
        {"piCodCondPagto"},
    }};
    return type;
}

// The two operations share parameter, parameter type and result and differ only in kAsyncParam
// against kParam; each returns a single return element of statusProcessamento, with list off and
// no item name. The type list adds the shared statusProcessamento and exceptionFault tables to
// this file's four.
const Contract& prcCondPagtoWSImpl() {
    static const Contract contract{
        "PrcCondPagtoWSImpl",
        "urn:veltrano:PrcCondPagtoWSImpl",
        "http://localhost:8090/PrcCondPagtoWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"processaInterfaceAsync", "pPrcCondPagto", &prcCondPagto(), kAsyncParam,
             "return", &statusProcessamento(), false, "", kReturn},
            {"processaInterface", "pPrcCondPagto", &prcCondPagto(), kParam,
             "return", &statusProcessamento(), false, "", kReturn},
        },
        {
            &prcCondPagto(),
            &prcCondPagtoDia(),
            &prcCondPagtoSistema(),
            &prcCondPagtoIdioma(),
            &statusProcessamento(),
            &exceptionFault(),
        },
    };
    return contract;
}

}  // namespace vel::contracts
