// The steps of the shipment chain (updateExpedicao): the export process, the export invoice and
// the packages of one shipment order, each sent on its own, and the reset of the sales order's
// queue row that lets the order go again with the shipped quantities.
#pragma once

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/tsm_veltrano.h"
#include "db/database.h"

namespace vel::flows {

// The shipment a step works on: its rows of the shipment queue (INTEGRACAO_KOVA, TABELA
// 'PEDIDO') with the invoice of its container and the company that owns it. A shipment queued
// twice goes once; every one of its queue rows is marked with the outcome.
struct Shipment {
    double chave = 0;      // SEQUENCIAL_PEDIDO
    double idKova = 0;     // ID_INTEGRACAO_KOVA of the shipment's first queue row: the one its queries read
    double idInvoice = 0;  // ID_INVOICE of the container
    double empresa = 0;    // CODIGO_EMPRESA
    std::vector<double> filas;  // every queue row of the shipment taken by this call (idKova first)
};

// Marks every queue row of the shipment ("I", "E").
void MarkShipment(core::TSMVeltrano& m, const Shipment& s, const char* status);

// Logs that a step of the chain found no row to send for the shipment (the step fails).
void LogNothingFound(core::TSMVeltrano& m, double idApi, const std::string& identify, const Shipment& s,
                     const std::string& what);

// Which packages the packaging step takes.
struct PackagingMode {
    bool resend = false;  // the shipment's queue row is in error ("E") rather than pending ("P")
    double lot = 0;       // resend of one package only: its ID_ITEM_PEDIDO_LOTE (0: every package)
};

// Export process of the shipment. True only when the process was sent and accepted and no
// container product was left out; a refusal, a fault or a left-out row marks the shipment "E".
bool ProcessoXML(core::TSMVeltrano& m, const Shipment& s);
// Export invoice of the shipment, with the same rules.
bool InvoiceXML(core::TSMVeltrano& m, const Shipment& s);
// The packages of the shipment, per package or in one batch as the company's export
// parameters say; `inBatch` keeps that answer for the company's next shipments (read when
// empty). Marks the shipment "I" (and moves the packaging pointer) when every package was
// sent and accepted, else "E".
bool ExpedicaoXMLFacade(core::TSMVeltrano& m, const PackagingMode& mode, const Shipment& s, std::optional<bool>& inBatch);
bool ExpedicaoXML(core::TSMVeltrano& m, const PackagingMode& mode, const Shipment& s);
bool ExpedicaoXMLAssincrono(core::TSMVeltrano& m, const PackagingMode& mode, const Shipment& s);
// Puts the integrated queue row of the sales order of the invoice back to pending as an update
// (an insert row preferred, else the latest update row). True once the look-up has run.
bool VerificaOrdem(core::TSMVeltrano& m, double idInvoice);

// GRAVAR_LOG_SUBITEM of the packaging resource: 1 logs each package as an item of the
// shipment's log row, keyed by its lot.
double PackagingSubItem(core::TSMVeltrano& m);

// A number as text with "." as decimal point, at most ten decimals, no exponent, with a
// leading zero ("0.5").
inline std::string NumberText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10f", v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

// The dot form of a column: a number written as NumberText, a text with every "," made ".";
// empty when null.
inline std::string DotForm(const db::Value& v) {
    if (v.isNull()) return {};
    if (v.kind() == db::Value::Kind::Number) return NumberText(v.asNumber());
    std::string s = v.asText();
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

}  // namespace vel::flows
