/*
 * Helpers shared by the exchange import flows. ReadLaunch asks the exchange-accounting service for
 * the launch keyed by the queue entry's pkNumber01 and the resource's codSistema. The amount, code
 * and account helpers are thin wrappers over InboundNumber and InboundNumberOr0. ConverteData has
 * the database parse a day with an English month name.
 */
#include "flows/inbound/exchange_launch.h"

#include "contracts/factories.h"
#include "contracts/prc_ce_contabilizacao_ws.h"

namespace vel::flows {

namespace {

// A named-month day read by the database.
const core::SqlText kConverteData{
    R"sql(SELECT TO_DATE(TO_CHAR(TO_DATE(:DATA, 'DD-MON-YYYY', 'NLS_DATE_LANGUAGE = American'))) as FLEX FROM DUAL)sql"};

}  // namespace

soap::Result ReadLaunch(InboundDocument& doc) {
    TSMVeltrano& m = doc.m;
    const soap::Service service =
        contracts::GetPrcCeContabilizacaoWSImpl(false, doc.resource().address, m.HTTPRIOAux, m.SoapSettings());
    soap::Message filter(contracts::filterCeCtbHeader());
    filter.setDecimal("idLancamento", doc.PkNumber01());
    filter.set("codSistema", doc.resource().codSistema);
    return doc.Read(service, "getContabilizacao", filter);
}

double LaunchAmount(const soap::Message& AMsg, const std::string& AElement) {
    // An empty element is rejected here with its own message, before InboundNumber sees it.
    if (AMsg.text(AElement).empty()) throw XmlValueError("<" + AElement + "> não informado");
    return InboundNumber(AMsg.text(AElement), AElement);
}

double LaunchCode(const std::string& AText) { return InboundNumberOr0(AText); }

std::string LaunchAccount(const std::string& AText) { return db::oracleNumberText(InboundNumberOr0(AText)); }

std::optional<db::DateTime> ConverteData(TSMVeltrano& m, const std::string& AText, const char* AElement) {
    // An empty text yields no date without querying the database.
    if (AText.empty()) return std::nullopt;
    db::Statement& q = m.Prepared(kConverteData);
    q.bind("DATA", db::Value::text(AText));
    db::Value v;
    try {
        q.execute();
        if (q.next()) v = q.column(0);
        q.close();
    } catch (const db::DatabaseError& e) {
        // The statement is closed on the error path too, and the database's parse error becomes an
        // XmlValueError naming the element.
        q.close();
        throw XmlValueError("<" + std::string(AElement) + "> \"" + AText + "\" não é uma data válida (" + e.what() + ")");
    }
    // No row or a null column also yields no date, the same as an empty text.
    if (v.isNull()) return std::nullopt;
    return v.asDate();
}

}  // namespace vel::flows
