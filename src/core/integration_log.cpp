// The integration log: header rows, the shipment's sub-item rows and their headers, and the
// lookups of keys by log id.
#include "core/integration_log.h"

#include "common/text.h"
#include "db/sql_params.h"
#include "ops/server_log.h"

namespace vel::core {

namespace {

const SqlText kVerificaLog{R"sql(SELECT L.ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG L WHERE L.IDENTIFICADOR like 'WSDL - Expedição%' AND L.CHAVE = :CHAVE)sql"};
const SqlText kVerificaGravacao{R"sql(SELECT 1 FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM L WHERE L.MENSAGEM_RETORNO <> 'Success' AND L.ID_INTEGRACAO_LOG = :ID)sql"};

const SqlText kQ_Log{R"sql(INSERT INTO ARVEN_MAT.INTEGRACAO_LOG
(
ID_INTEGRACAO_LOG,
ID_INTEGRACAO_RECURSO,
RESOLVE_INTEGRACAO,
TIMESTAMP_LOG,
IDENTIFICADOR,
CHAVE,
SITUACAO,
MENSAGEM_RETORNO,
JSON_ENVIO,
JSON_RETORNO,
INFORMACOES
)
VALUES
(
:ID_INTEGRACAO_LOG,
:ID_INTEGRACAO_RECURSO,
:RESOLVE_INTEGRACAO,
:TIMESTAMP_LOG,
:IDENTIFICADOR,
DECODE(:CHAVE, 0, NULL, :CHAVE),
:SITUACAO,
SUBSTR(:MENSAGEM_RETORNO, 1, 2000),
:XML_ENVIO,
:XML_RETORNO,
:INFORMACOES
))sql"};

const SqlText kQ_Log_Item{R"sql(INSERT INTO ARVEN_MAT.INTEGRACAO_LOG_ITEM
(
ID_INTEGRACAO_LOG_ITEM,
ID_INTEGRACAO_LOG,
ARQUIVO_ENVIO,
ARQUIVO_RETORNO,
SITUACAO,
MENSAGEM_RETORNO,
CHAVE,
RESOLVE_INTEGRACAO
)
VALUES
(
:ID_INTEGRACAO_LOG_ITEM,
:ID_INTEGRACAO_LOG,
:XML_ENVIO,
:XML_RETORNO,
:SITUACAO,
SUBSTR(:MENSAGEM_RETORNO,1,2000),
:CHAVE,
:RESOLVE_INTEGRACAO
))sql"};

const SqlText kQ_AtualizaLog{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_LOG
SET SITUACAO = :SITUACAO,
RESOLVE_INTEGRACAO = :RESOLVE_INTEGRACAO
WHERE ID_INTEGRACAO_LOG = :ID_INTEGRACAO_LOG)sql"};

const SqlText kQ_FindKey{R"sql(SELECT CHAVE FROM ARVEN_MAT.INTEGRACAO_LOG
WHERE ID_INTEGRACAO_LOG = :ID_INTEGRACAO_LOG)sql"};
const SqlText kQ_FindKeySubItem{R"sql(SELECT CHAVE FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM
WHERE ID_INTEGRACAO_LOG_ITEM = :ID_INTEGRACAO_LOG_ITEM)sql"};

// 0 when the service answered "Success" or the step was executed; 1 otherwise.
double resolveFlag(const std::string& ASit, const std::string& AReturn) {
    return (AReturn == "Success" || ASit == kExecutado) ? 0 : 1;
}

// An item counts against its header when its message is there and is not "Success".
bool itemFailing(const std::string& AReturn) { return !AReturn.empty() && AReturn != "Success"; }

// Timestamps reach the log as text; the date column takes the date-time they name.
db::Value timestampValue(const std::string& text) {
    if (text.empty()) return db::Value();
    auto d = db::DateTime::parseIso(text);
    if (!d) throw db::DatabaseError("log timestamp is not a date-time: \"" + text + "\"");
    return db::Value::date(*d);
}

}  // namespace

void IntegrationLog::Log(LogRow ARow) {
    const double id = ARow.id != 0 ? ARow.id : SequenceLog();
    const std::string timestamp = ARow.timestamp.empty() ? LocalTimeStamp() : ARow.timestamp;
    auto insertHeader = [&](const std::string& sit, std::string request, std::string response, const db::Value& resolve) {
        auto& st = statements_.Prepared(kQ_Log);
        st.bind("ID_INTEGRACAO_LOG", db::Value::number(id));
        st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(ARow.resource));
        st.bind("RESOLVE_INTEGRACAO", resolve);
        st.bind("TIMESTAMP_LOG", timestampValue(timestamp));
        st.bind("IDENTIFICADOR", db::Value::text(ARow.identify));
        st.bind("CHAVE", db::Value::number(ARow.key));
        st.bind("SITUACAO", db::Value::text(sit));
        st.bind("MENSAGEM_RETORNO", db::Value::text(ARow.message));
        st.bind("XML_ENVIO", db::Value::largeText(std::move(request)));
        st.bind("XML_RETORNO", db::Value::largeText(std::move(response)));
        st.bind("INFORMACOES", db::Value::text(ARow.info));
        st.execute();
        // Drop the texts now rather than keep them bound until the next log row.
        st.bind("XML_ENVIO", db::Value());
        st.bind("XML_RETORNO", db::Value());
    };
    const std::string& sit = ARow.situation;
    const std::string& message = ARow.message;
    if ((!sit.empty() || !message.empty()) && resolveFlag(sit, message) != 0) {
        // Every failure the log records also reaches the server log, without its XML (a row
        // with neither situation nor message, such as a queue read, records none).
        std::string line = ARow.identify + " [log " + db::oracleNumberText(id) + ", chave " +
                           db::oracleNumberText(ARow.key) + "] " + (sit.empty() ? std::string("-") : sit);
        if (!message.empty()) line += ": " + ops::logText(message, 400);
        ops::serverLog(ops::LogLevel::Warn, "integration", line);
    }
    if (!ARow.item) {
        insertHeader(sit, std::move(ARow.request), std::move(ARow.response), db::Value::number(resolveFlag(sit, message)));
        // A row of its own under the key may be what a later item takes as its header.
        itemHeaders_.erase(ARow.key);
        return;
    }
    // Per-item log under the shipment's header row. The header is "Executado" while every
    // item under it carries "Success" (an item without a message does not count).
    const bool itemFails = itemFailing(message);
    const ItemHeader* known = KnownItemHeader(ARow.key);
    double logId;
    bool fresh = false;
    if (known) {
        logId = known->id;
    } else if (const double header = VerificaLog(ARow.key); header > 0) {
        logId = header;
    } else {
        // A new header: no item is under it yet, so its situation is this item's.
        logId = id;
        fresh = true;
        insertHeader(itemFails ? kFalhaExecucao : kExecutado, "", "", db::Value::number(itemFails ? 1 : 0));
    }
    auto& item = statements_.Prepared(kQ_Log_Item);
    item.bind("ID_INTEGRACAO_LOG_ITEM", db::Value::number(SequenceLogItem()));
    item.bind("ID_INTEGRACAO_LOG", db::Value::number(logId));
    item.bind("CHAVE", db::Value::number(ARow.itemKey));
    item.bind("SITUACAO", db::Value::text(sit));
    item.bind("MENSAGEM_RETORNO", db::Value::text(message));
    item.bind("XML_ENVIO", db::Value::largeText(std::move(ARow.request)));
    item.bind("XML_RETORNO", db::Value::largeText(std::move(ARow.response)));
    item.bind("RESOLVE_INTEGRACAO", db::Value::number(resolveFlag(sit, message)));
    item.execute();
    item.bind("XML_ENVIO", db::Value());
    item.bind("XML_RETORNO", db::Value());

    bool failing = itemFails;
    if (known) failing = known->failing || itemFails;
    else if (!fresh) failing = VerificaGravacao(logId) != 0;
    if (!fresh && !(known && failing == known->failing)) {
        auto& update = statements_.Prepared(kQ_AtualizaLog);
        update.bind("SITUACAO", db::Value::text(failing ? kFalhaExecucao : kExecutado));
        update.bind("RESOLVE_INTEGRACAO", db::Value::number(failing ? 1 : 0));
        update.bind("ID_INTEGRACAO_LOG", db::Value::number(logId));
        update.execute();
    }
    if (InRun()) itemHeaders_[ARow.key] = {logId, failing, cnx_.rollbacks()};
}

const IntegrationLog::ItemHeader* IntegrationLog::KnownItemHeader(double AKey) const {
    if (!InRun()) return nullptr;
    const auto it = itemHeaders_.find(AKey);
    if (it == itemHeaders_.end() || it->second.rollbacks != cnx_.rollbacks()) return nullptr;
    return &it->second;
}

bool IntegrationLog::LogItemAlone(double AKey, const std::string& AReturn) const {
    const ItemHeader* known = KnownItemHeader(AKey);
    return known && (known->failing || !itemFailing(AReturn));
}

double IntegrationLog::SequenceLog() { return sequences_.Sequence("ARVEN_MAT.SQ_INTEGRACAO_LOG"); }
double IntegrationLog::SequenceLogItem() { return sequences_.Sequence("ARVEN_MAT.SQ_INTEGRACAO_LOG_ITEM"); }

double IntegrationLog::VerificaLog(double AChave) {
    auto& st = statements_.Prepared(kVerificaLog);
    st.bind("CHAVE", db::Value::number(AChave));
    st.execute();
    const double header = st.next() ? st.column(0).asNumber() : 0;
    st.close();
    return header;
}

double IntegrationLog::VerificaGravacao(double AID) {
    auto& st = statements_.Prepared(kVerificaGravacao);
    st.bind("ID", db::Value::number(AID));
    st.execute();
    const double found = st.next() ? st.column(0).asNumber() : 0;
    st.close();
    return found;
}

namespace {

// The first column of the first row of `st` as a number (0 when there is none); the cursor is
// closed after, so no read stays open on the log (it would keep other sessions from writing).
double firstNumber(db::Statement& st) {
    st.execute();
    const double value = st.next() ? st.column(0).asNumber() : 0;
    st.close();
    return value;
}

}  // namespace

double IntegrationLog::FindKey(double AIdLog) {
    auto& st = statements_.Prepared(kQ_FindKey);
    st.bind("ID_INTEGRACAO_LOG", db::Value::number(AIdLog));
    return firstNumber(st);
}

double IntegrationLog::FindKeySubItem(double AIdLog) {
    auto& st = statements_.Prepared(kQ_FindKeySubItem);
    st.bind("ID_INTEGRACAO_LOG_ITEM", db::Value::number(AIdLog));
    return firstNumber(st);
}

std::string IntegrationLog::LocalTimeStamp() { return db::DateTime::now().iso(); }

}  // namespace vel::core
