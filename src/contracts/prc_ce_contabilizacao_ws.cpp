// Element tables and operations of PrcCeContabilizacaoWSImpl. Scalars are optional qualified text
// unless marked decimal or date-time.
#include "contracts/prc_ce_contabilizacao_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

// Built once, on the first call, as a function-local static and returned by reference; every call
// yields the same object, so the pointers the contract table takes with & stay valid for the whole
// run and always refer to one table.
const MessageType& filterCeCtbHeader() {
    // Its nine elements include a dtTransacaoMin and dtTransacaoMax pair bounding dtTransacao,
    // which ceCtbHeader carries as a single element; idChave has no filter entry.
    static const MessageType type{"filterCeCtbHeader", {
        {"idLancamento", ElementKind::Decimal},
        {"dtTransacaoMin", ElementKind::DateTime},
        {"dtTransacaoMax", ElementKind::DateTime},
        {"empresa"},
        {"idDocumentoCorporativo"},
        {"idEventoContabil", ElementKind::Decimal},
        {"idEventoOifExport", ElementKind::Decimal},
        {"idGrupoLancamento", ElementKind::Decimal},
        {"codSistema"},
    }};
    return type;
}

// Entries 1 to 36 follow plain string order, which puts flex10 between flex1 and flex2; the
// collection breaks that order by coming last.
const MessageType& ceCtbHeader() {
    // Entry 37 is the only nested element, a Collection flagged optional and qualified but not
    // kUnbounded; its two trailing strings both name ceCtbItem, the table below, and a launch with
    // no items can leave it out.
    static const MessageType type{"ceCtbHeader", {
        {"codErpDestino"},  // 1
        {"codErpOrigem"},  // 2
        {"dataHoraLancamento", ElementKind::DateTime},  // 3
        {"dtContabil", ElementKind::DateTime},  // 4
        {"dtEmissaoDoc", ElementKind::DateTime},  // 5
        {"dtEnvio", ElementKind::DateTime},  // 6
        {"dtTransacao", ElementKind::DateTime},  // 7
        {"empresa"},  // 8
        {"entidade"},  // 9
        {"estorno"},  // 10
        {"flex1"},  // 11
        {"flex10"},  // 12
        {"flex2"},  // 13
        {"flex3"},  // 14
        {"flex4"},  // 15
        {"flex5"},  // 16
        {"flex6"},  // 17
        {"flex7"},  // 18
        {"flex8"},  // 19
        {"flex9"},  // 20
        {"idChave", ElementKind::Decimal},  // 21
        {"idDocumentoCorporativo"},  // 22
        {"idEventoContabil", ElementKind::Decimal},  // 23
        {"idEventoOifExport", ElementKind::Decimal},  // 24
        {"idGrupoLancamento", ElementKind::Decimal},  // 25
        {"idLancamento", ElementKind::Decimal},  // 26
        {"mesExercicio"},  // 27
        {"moeda"},  // 28
        {"referencia1"},  // 29
        {"referencia2"},  // 30
        {"taxaConversao", ElementKind::Decimal},  // 31
        {"textoComplementar"},  // 32
        {"textoDoc"},  // 33
        {"tipoDoc"},  // 34
        {"tipoRegistro"},  // 35
        {"tipoTransacao"},  // 36
        {"ceCtbItemCollection", ElementKind::Collection, kOptional | kQualified, "ceCtbItem",
         "ceCtbItem"},  // 37
    }};
    return type;
}

// All 33 entries are scalars in plain string order; valorMe and valorMn are Decimal, and
// idLancamento repeats the header's Decimal element of the same name.
const MessageType& ceCtbItem() {
    static const MessageType type{"ceCtbItem", {
        {"centroCusto"},  // 1
        {"centroLucro"},  // 2
        {"chaveLancamento"},  // 3
        {"codParceiro"},  // 4
        {"contaContabil1"},  // 5
        {"contaContabil2"},  // 6
        {"empresa"},  // 7
        {"entidade"},  // 8
        {"flex1"},  // 9
        {"flex10"},  // 10
        {"flex11"},  // 11
        {"flex12"},  // 12
        {"flex13"},  // 13
        {"flex14"},  // 14
        {"flex15"},  // 15
        {"flex2"},  // 16
        {"flex3"},  // 17
        {"flex4"},  // 18
        {"flex5"},  // 19
        {"flex6"},  // 20
        {"flex7"},  // 21
        {"flex8"},  // 22
        {"flex9"},  // 23
        {"idEntidade", ElementKind::Decimal},  // 24
        {"idLancamento", ElementKind::Decimal},  // 25
        {"itemDoc", ElementKind::Decimal},  // 26
        {"referencia1"},  // 27
        {"referencia2"},  // 28
        {"sinal"},  // 29
        {"textoItem"},  // 30
        {"tipoRegistro"},  // 31
        {"valorMe", ElementKind::Decimal},  // 32
        {"valorMn", ElementKind::Decimal},  // 33
    }};
    return type;
}

// The one operation takes a filterCeCtbHeader parameter and returns a list of ceCtbHeader items,
// each named CeCtbHeader like the result element itself, under kUnqualifiedResultList where
// PrcEsDespesaWSImpl uses kResultList. The type list registers only this file's three tables,
// without the shared status or fault tables.
const Contract& prcCeContabilizacaoWSImpl() {
    static const Contract contract{
        "PrcCeContabilizacaoWSImpl",
        "urn:veltrano:PrcCeContabilizacaoWSImpl",
        "http://localhost:8090/PrcCeContabilizacaoWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"getContabilizacao", "filterCeCtbHeader", &filterCeCtbHeader(), kParam,
             "CeCtbHeader", &ceCtbHeader(), true, "CeCtbHeader", kUnqualifiedResultList},
        },
        {&filterCeCtbHeader(), &ceCtbHeader(), &ceCtbItem()},
    };
    return contract;
}

}  // namespace vel::contracts
