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

// The document flow that books one queue entry (see inbound_document.h).
struct InboundFlow;

}  // namespace vel::flows
