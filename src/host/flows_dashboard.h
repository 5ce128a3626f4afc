// The flows dashboard's data, read from the integration log: one entry per REST method of the
// method table, with its last answer on this server, its last success, the failures that need
// attention, and its documents and failures per hour over the last 24 hours.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/value.h"
#include "ops/last_calls.h"

namespace vel::host {

// The hours shown: the 24 clock hours that end with the hour of `now` (the oldest first).
inline constexpr int kDashboardHours = 24;

// Most failure rows one bulk reprocess takes (the page runs it again for the rest).
inline constexpr int kMaxBulkRows = 1000;

// {"agora": "...", "horas": [24 x "YYYY-MM-DD HH:00"], "fluxos": [{"metodo", "recurso",
//  "reprocessa" (bool), "ultima_chamada" ({"hora","status","resposta"} or null),
//  "ultimo_sucesso" (time or null), "pendentes" (rows needing attention),
//  "documentos_24h", "falhas_24h", "documentos" [24], "falhas" [24]}, ...]}
// A document is a log row with a situation; a failure is one whose situation is not
// "Executado". Needs attention: RESOLVE_INTEGRACAO = 1 with a situation or a message.
nlohmann::json flowsSummary(db::Database& erp, const db::DateTime& now,
                            const std::map<std::string, ops::LastCall>& lastCalls);

// The failure rows of `method`'s flow that need attention and that it can reprocess by log id,
// newest first, one per document (its newest row): {"metodo", "linhas": [{"id","chave",
// "situacao","mensagem"}], "mais": bool}. Throws std::invalid_argument for a method that does
// not reprocess by log id.
nlohmann::json pendingForReprocess(db::Database& erp, std::string_view method);

}  // namespace vel::host
