// A waiting entry of Veltrano's export queue as the document flows receive it, and the shape
// of a document flow.
#pragma once

#include <optional>
#include <string>

#include "core/tsm_veltrano.h"

namespace vel::flows {

struct QueueEntry {
    std::optional<double> pkNumber01;  // the document's number (absent when the entry has none)
    std::string pkVc201, pkVc202;      // text keys (SENF, fiscal-book note and series)
    std::string tipoTransacao;         // decimal text; copied into the write-back records
    std::string idTransacao;           // decimal text; the key the flow logs its work under
};

// Books one queue entry's document and tells the dispatcher how to acknowledge it.
using DocumentFlow = core::TRetornoFila (*)(core::TSMVeltrano&, const QueueEntry&);

// The dispatcher: reads the entries of `event` (waiting ones; or, when AIdTransacao names the
// log row of a failed entry, that entry) and hands each to `document`, acknowledging each by
// its result. True only when every entry read was integrated or left waiting by its flow's
// own rule (or there was none).
bool OifExport(core::TSMVeltrano& module, int event, DocumentFlow document, const std::string& AIdTransacao);

}  // namespace vel::flows
