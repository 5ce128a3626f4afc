// The document steps of the shipment chain (the export process and the export invoice): one
// document per shipment, numbered by the invoice of its containers, with one item per
// container product. Each step is a declaration read by one runner, which owns what they
// share: the resource (logged under "EXPEDICAO"), the container-product rows, the
// mandatory-column check (a row without one is left out, logged, and marks the shipment "E"),
// the send and its log rows, and marking the shipment "E" when the document was not accepted.
// A step never marks the shipment integrated (the packaging step does).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "flows/outbound/expedicao_steps.h"
#include "flows/outbound/outbound_run.h"

namespace vel::flows {

struct ShipmentDocumentStep {
    using ServiceFactory = soap::Service (*)(bool, const std::string&, soap::HttpCaller&, const soap::Settings&);

    const char* resource;                          // registry resource, e.g. "PROCESSO"
    const char* identify;                          // IDENTIFICADOR; " (Empresa: <code>)" is added
    const char* infoLabel;                         // INFORMACOES: this label and the invoice number
    const char* nothingFound;                      // what the row says when there is no container product
    std::vector<std::string> mandatory;            // checked on every container-product row
    const soap::MessageType& (*headerType)();      // the document
    const char* itemElement;                       // its item element
    const soap::MessageType& (*itemType)();        // and the item's type
    std::span<const Field> itemFields;             // item <- row, before the numbers
    void (*header)(soap::Message&, const db::Statement&);  // the document's own elements, from the first row
    void (*item)(soap::Message&, const db::Statement&);    // an item's numbers, in dot form
    ServiceFactory service;
    soap::HttpCaller core::Callers::*caller;   // the module's caller the step sends with
};

// Sends the step's document of shipment `s`. True only when it was sent and accepted and no
// container product was left out.
bool RunShipmentDocumentStep(core::TSMVeltrano& m, const ShipmentDocumentStep& step, const Shipment& s);

}  // namespace vel::flows
