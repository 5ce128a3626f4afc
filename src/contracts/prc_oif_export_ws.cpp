// Element tables and operations of PrcOifExportWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time.
#include "contracts/prc_oif_export_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

// Built once in a static, this single table is both the parameter of atualizaOifExport and each
// list entry of getZelOifExport. It has 40 entries. The ids, status, tipoTransacao and codSistema
// are Decimal, and dataTransacao is DateTime. They are followed by three key blocks of ten:
// pkVc201–210 as text, pkNumber01–10 as Decimal and pkDate01–10 as DateTime. Then come username
// and the two ERP codes as text.
const MessageType& zelOifExport() {
    static const MessageType type{"zelOifExport", {
        {"idTransacao", ElementKind::Decimal},  // 1
        {"idEvento", ElementKind::Decimal},  // 2
        {"idParceiro", ElementKind::Decimal},  // 3
        {"dataTransacao", ElementKind::DateTime},  // 4
        {"status", ElementKind::Decimal},  // 5
        {"tipoTransacao", ElementKind::Decimal},  // 6
        {"pkVc201"},  // 7
        {"pkVc202"},  // 8
        {"pkVc203"},  // 9
        {"pkVc204"},  // 10
        {"pkVc205"},  // 11
        {"pkVc206"},  // 12
        {"pkVc207"},  // 13
        {"pkVc208"},  // 14
        {"pkVc209"},  // 15
        {"pkVc210"},  // 16
        {"pkNumber01", ElementKind::Decimal},  // 17
        {"pkNumber02", ElementKind::Decimal},  // 18
        {"pkNumber03", ElementKind::Decimal},  // 19
        {"pkNumber04", ElementKind::Decimal},  // 20
        {"pkNumber05", ElementKind::Decimal},  // 21
        {"pkNumber06", ElementKind::Decimal},  // 22
        {"pkNumber07", ElementKind::Decimal},  // 23
        {"pkNumber08", ElementKind::Decimal},  // 24
        {"pkNumber09", ElementKind::Decimal},  // 25
        {"pkNumber10", ElementKind::Decimal},  // 26
        {"pkDate01", ElementKind::DateTime},  // 27
        {"pkDate02", ElementKind::DateTime},  // 28
        {"pkDate03", ElementKind::DateTime},  // 29
        {"pkDate04", ElementKind::DateTime},  // 30
        {"pkDate05", ElementKind::DateTime},  // 31
        {"pkDate06", ElementKind::DateTime},  // 32
        {"pkDate07", ElementKind::DateTime},  // 33
        {"pkDate08", ElementKind::DateTime},  // 34
        {"pkDate09", ElementKind::DateTime},  // 35
        {"pkDate10", ElementKind::DateTime},  // 36
        {"username"},  // 37
        {"codErpDestino"},  // 38
        {"codErpOrigem"},  // 39
        {"codSistema", ElementKind::Decimal},  // 40
    }};
    return type;
}

// Mirrors zelOifExport but replaces dataTransacao with the pair dataTransacaoInicial and
// dataTransacaoFinal, both DateTime. This shifts every later position by one: status moves from 5
// to 6 and codSistema from 40 to 41. The table therefore has 41 entries.
const MessageType& filterZelOifExport() {
    static const MessageType type{"filterZelOifExport", {
        {"idTransacao", ElementKind::Decimal},  // 1
        {"idEvento", ElementKind::Decimal},  // 2
        {"idParceiro", ElementKind::Decimal},  // 3
        {"dataTransacaoInicial", ElementKind::DateTime},  // 4
        {"dataTransacaoFinal", ElementKind::DateTime},  // 5
        {"status", ElementKind::Decimal},  // 6
        {"tipoTransacao", ElementKind::Decimal},  // 7
        {"pkVc201"},  // 8
        {"pkVc202"},  // 9
        {"pkVc203"},  // 10
        {"pkVc204"},  // 11
        {"pkVc205"},  // 12
        {"pkVc206"},  // 13
        {"pkVc207"},  // 14
        {"pkVc208"},  // 15
        {"pkVc209"},  // 16
        {"pkVc210"},  // 17
        {"pkNumber01", ElementKind::Decimal},  // 18
        {"pkNumber02", ElementKind::Decimal},  // 19
        {"pkNumber03", ElementKind::Decimal},  // 20
        {"pkNumber04", ElementKind::Decimal},  // 21
        {"pkNumber05", ElementKind::Decimal},  // 22
        {"pkNumber06", ElementKind::Decimal},  // 23
        {"pkNumber07", ElementKind::Decimal},  // 24
        {"pkNumber08", ElementKind::Decimal},  // 25
        {"pkNumber09", ElementKind::Decimal},  // 26
        {"pkNumber10", ElementKind::Decimal},  // 27
        {"pkDate01", ElementKind::DateTime},  // 28
        {"pkDate02", ElementKind::DateTime},  // 29
        {"pkDate03", ElementKind::DateTime},  // 30
        {"pkDate04", ElementKind::DateTime},  // 31
        {"pkDate05", ElementKind::DateTime},  // 32
        {"pkDate06", ElementKind::DateTime},  // 33
        {"pkDate07", ElementKind::DateTime},  // 34
        {"pkDate08", ElementKind::DateTime},  // 35
        {"pkDate09", ElementKind::DateTime},  // 36
        {"pkDate10", ElementKind::DateTime},  // 37
        {"username"},  // 38
        {"codErpDestino"},  // 39
        {"codErpOrigem"},  // 40
        {"codSistema", ElementKind::Decimal},  // 41
    }};
    return type;
}

// atualizaOifExport declares no result: the element name is empty, the type is nullptr, the list
// flag is false and the flags are 0. getZelOifExport returns a list of ZelOifExport entries. Both
// rows call zelOifExport(), which yields the same static, so the type list holds that table once
// next to the filter.
const Contract& prcOifExportWSImpl() {
    static const Contract contract{
        "PrcOifExportWSImpl",
        "urn:veltrano:PrcOifExportWSImpl",
        "http://localhost:8090/PrcOifExportWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"atualizaOifExport", "zelOifExport", &zelOifExport(), kParam,
             "", nullptr, false, "", 0},
            {"getZelOifExport", "filterZelOifExport", &filterZelOifExport(), kParam,
             "ZelOifExport", &zelOifExport(), true, "ZelOifExport", kResultList},
        },
        {&zelOifExport(), &filterZelOifExport()},
    };
    // The shared contract instance is returned.
    return contract;
}

}  // namespace vel::contracts
