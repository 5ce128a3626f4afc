// What the four exchange import flows (payment orders, exchange advances, ACC accounting, ACC
// liquidation) share: the read of an accounting launch from Veltrano's exchange-accounting
// service, the conversions of the launch's texts, and the row of an error that ends a launch.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "flows/inbound/inbound_document.h"

namespace vel::flows {

// The element of a launch header that holds its items.
inline constexpr const char* kItensLancamento = "ceCtbItemCollection";
// The reason of a launch without a credit item ("CR"), which books nothing.
inline constexpr const char* kSemLancamentoCredito =
    "Problemas com o XML! O arquivo não possui o lançamento de Crédito. ItemCollection = 'CR'!";

// Reads the launch the queue entry names (idLancamento = the entry's pkNumber01, codSistema of
// the flow's resource), the captured XML cleared first.
soap::Result ReadLaunch(InboundDocument& doc);

// An amount of the launch: a decimal with "." as separator; anything else (no value, a
// thousands separator) is an XML conversion error naming the element.
double LaunchAmount(const soap::Message& AMsg, const std::string& AElement);
// A code of the launch: its number, 0 when empty or not a number.
double LaunchCode(const std::string& AText);
// An account number of the launch as the ERP's plain number text (leading zeros dropped; a
// text that is not a number gives "0").
std::string LaunchAccount(const std::string& AText);

// A day written with an English month name ("17-DEC-2026"), read by the database; no date for
// an empty text. A text the database cannot read is an XML conversion error naming AElement.
std::optional<db::DateTime> ConverteData(TSMVeltrano& m, const std::string& AText, const char* AElement);

}  // namespace vel::flows
