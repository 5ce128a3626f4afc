// The integration log, the id sequences, the change pointers and the small accessors the
// flows use around them.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "core/tsm_veltrano.h"
#include "common/text.h"
#include "db/sql_params.h"
#include "ops/server_log.h"

namespace vel::core {

namespace {

// The most keys one statement draws ahead for a run (see RunMemo).
constexpr int kMaxKeyBlock = 256;

const SqlText kVerificaLog{R"sql(SELECT L.ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG L WHERE L.IDENTIFICADOR like 'WSDL - Expedição%' AND L.CHAVE = :CHAVE)sql"};
const SqlText kVerificaGravacao{R"sql(SELECT 1 FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM L WHERE L.MENSAGEM_RETORNO <> 'Success' AND L.ID_INTEGRACAO_LOG = :ID)sql"};
const SqlText kReturnRecurso{R"sql(SELECT NOME_RECURSO FROM ARVEN_MAT.INTEGRACAO_RECURSO 
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};
const SqlText kAtualizaPonteiro{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = :PONTEIRO_INTEGRACAO 
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};
const SqlText kAtualizaPonteiroAgora{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = SYSDATE
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};

const SqlText kQ_Integracao{R"sql(SELECT GRAVAR_LOG_SUBITEM
FROM ARVEN_MAT.INTEGRACAO_RECURSO
WHERE ID_INTEGRACAO_API = :ID_INTEGRACAO_API
AND ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};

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

const SqlText kQ_Atualiza{R"sql(UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET
STATUS_INTEGRACAO = :STATUS_INTEGRACAO,
DATA_PROCESSAMENTO_FILA = :DATA_PROCESSAMENTO_FILA
WHERE CHAVE  = :CHAVE
AND TABELA = :TABELA
AND ID_INTEGRACAO_KOVA = :ID_INTEGRACAO)sql"};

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

void TSMVeltrano::Log(LogRow ARow) {
    const double id = ARow.id != 0 ? ARow.id : SequenceLog();
    const std::string timestamp = ARow.timestamp.empty() ? LocalTimeStamp() : ARow.timestamp;
    auto insertHeader = [&](const std::string& sit, std::string request, std::string response, const db::Value& resolve) {
        auto& st = Prepared(kQ_Log);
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
    auto& item = Prepared(kQ_Log_Item);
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
        auto& update = Prepared(kQ_AtualizaLog);
        update.bind("SITUACAO", db::Value::text(failing ? kFalhaExecucao : kExecutado));
        update.bind("RESOLVE_INTEGRACAO", db::Value::number(failing ? 1 : 0));
        update.bind("ID_INTEGRACAO_LOG", db::Value::number(logId));
        update.execute();
    }
    if (inRun_) itemHeaders_[ARow.key] = {logId, failing, cnx_->rollbacks()};
}

const TSMVeltrano::ItemHeader* TSMVeltrano::KnownItemHeader(double AKey) const {
    if (!inRun_) return nullptr;
    const auto it = itemHeaders_.find(AKey);
    if (it == itemHeaders_.end() || it->second.rollbacks != cnx_->rollbacks()) return nullptr;
    return &it->second;
}

bool TSMVeltrano::LogItemAlone(double AKey, const std::string& AReturn) const {
    const ItemHeader* known = KnownItemHeader(AKey);
    return known && (known->failing || !itemFailing(AReturn));
}

double TSMVeltrano::Sequence(const std::string& ASqName) {
    // The name goes into the statement's text (a sequence cannot be a bind parameter), so
    // only a plain schema-qualified name is accepted.
    size_t dot = ASqName.find('.');
    bool ok = !ASqName.empty() && dot != std::string::npos && dot > 0 && dot + 1 < ASqName.size() &&
              ASqName.find('.', dot + 1) == std::string::npos;
    for (char c : ASqName)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '$' && c != '#') ok = false;
    if (!ok) throw db::DatabaseError("not a sequence name: \"" + ASqName + "\"");
    KeyBlock* block = nullptr;
    int count = 1;
    if (inRun_) {
        block = &keyBlocks_[ASqName];
        if (block->rollbacksAtDraw != cnx_->rollbacks()) block->keys.clear();
        if (block->next < block->keys.size()) return block->keys[block->next++];
        count = block->size;
    }
    const std::string key = count == 1 ? ASqName : ASqName + "/" + std::to_string(count);
    auto& st = sequences_[key];
    if (!st)
        st = cnx_->prepare(count == 1 ? "SELECT " + ASqName + ".NEXTVAL FROM DUAL"
                                      : "SELECT " + ASqName + ".NEXTVAL FROM DUAL CONNECT BY LEVEL <= " +
                                            std::to_string(count));
    st->close();
    st->execute();
    std::vector<double> keys;
    keys.reserve(static_cast<size_t>(count));
    while (st->next()) keys.push_back(st->column(0).asNumber());
    st->close();
    if (keys.size() != static_cast<size_t>(count))
        throw db::DatabaseError("sequence " + ASqName + " returned " + std::to_string(keys.size()) + " values for " +
                                std::to_string(count));
    if (!block) return keys.front();
    std::sort(keys.begin(), keys.end());
    block->keys = std::move(keys);
    block->next = 1;
    block->size = std::min(block->size * 4, kMaxKeyBlock);
    block->rollbacksAtDraw = cnx_->rollbacks();
    return block->keys.front();
}

TSMVeltrano::RunMemo::RunMemo(TSMVeltrano& m) : m_(m), active_(!m.inRun_) {
    if (active_) m_.inRun_ = true;
}

TSMVeltrano::RunMemo::~RunMemo() {
    if (!active_) return;
    m_.inRun_ = false;
    m_.keyBlocks_.clear();
    m_.apiRows_.clear();
    m_.apiIds_.clear();
    m_.resources_.clear();
    m_.credentials_.reset();
    m_.subItemFlags_.clear();
    m_.serverClock_.reset();
    m_.itemHeaders_.clear();
    m_.pointersWritten_.clear();
}

double TSMVeltrano::SequenceLog() { return Sequence("ARVEN_MAT.SQ_INTEGRACAO_LOG"); }
double TSMVeltrano::SequenceLogItem() { return Sequence("ARVEN_MAT.SQ_INTEGRACAO_LOG_ITEM"); }

double TSMVeltrano::VerificaLog(double AChave) {
    auto& st = Prepared(kVerificaLog);
    st.bind("CHAVE", db::Value::number(AChave));
    st.execute();
    const double header = st.next() ? st.column(0).asNumber() : 0;
    st.close();
    return header;
}

double TSMVeltrano::VerificaGravacao(double AID) {
    auto& st = Prepared(kVerificaGravacao);
    st.bind("ID", db::Value::number(AID));
    st.execute();
    const double found = st.next() ? st.column(0).asNumber() : 0;
    st.close();
    return found;
}

std::string TSMVeltrano::ReturnRecurso(double AIdRecurso) {
    auto& st = Prepared(kReturnRecurso);
    st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
    st.execute();
    std::string name = st.next() ? st.column(0).asText() : std::string();
    st.close();
    return name;
}

void TSMVeltrano::AtualizaPonteiro(double AIdRecurso) {
    // The database server's time, taken by the update itself: one statement per document.
    pointersWritten_.erase(AIdRecurso);
    try {
        auto& st = Prepared(kAtualizaPonteiroAgora);
        st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
        st.execute();
    } catch (const std::exception& e) {
        LogPonteiroFalhou(AIdRecurso, e);
    }
}

void TSMVeltrano::AtualizaPonteiro(double AIdRecurso, const db::DateTime& APonteiro) {
    if (inRun_) {
        // The pointer holds this value already when this run wrote it and nothing was rolled
        // back since (the run lease keeps other writers of the flow's pointer away).
        const auto it = pointersWritten_.find(AIdRecurso);
        if (it != pointersWritten_.end() && it->second.first == APonteiro.serial() &&
            it->second.second == cnx_->rollbacks())
            return;
    }
    try {
        auto& st = Prepared(kAtualizaPonteiro);
        st.bind("PONTEIRO_INTEGRACAO", db::Value::date(APonteiro));
        st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
        st.execute();
        if (inRun_) pointersWritten_[AIdRecurso] = {APonteiro.serial(), cnx_->rollbacks()};
    } catch (const std::exception& e) {
        LogPonteiroFalhou(AIdRecurso, e);
    }
}

// The row of a pointer that could not be moved, keyed by the resource's "MORVAN VELTRANO" id
// (looked up only then).
void TSMVeltrano::LogPonteiroFalhou(double AIdRecurso, const std::exception& AError) {
    const double idApi = FindApi("MORVAN VELTRANO", ReturnRecurso(AIdRecurso)).recurso;
    Log({.resource = AIdRecurso,
         .timestamp = DateServer(),
         .identify = "WSDL - Atualização Ponteiro",
         .key = idApi,
         .situation = kFalhaPonteiro,
         .request = AError.what()});
}

db::DateTime TSMVeltrano::ServerNow() {
    if (inRun_ && serverClock_) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - serverClock_->second).count();
        return db::DateTime::fromSerial(serverClock_->first.serial() + std::floor(elapsed) / 86400.0);
    }
    auto d = db::DateTime::parseIso(DateServer());
    if (!d) throw db::DatabaseError("the database server's time could not be read");
    if (inRun_) serverClock_.emplace(*d, std::chrono::steady_clock::now());
    return *d;
}

double TSMVeltrano::GravarLogSubitem(double AIdApi, double AIdRecurso) {
    const std::string key = db::oracleNumberText(AIdApi) + "/" + db::oracleNumberText(AIdRecurso);
    if (inRun_)
        if (const auto it = subItemFlags_.find(key); it != subItemFlags_.end()) return it->second;
    auto& st = Prepared(kQ_Integracao);
    st.bind("ID_INTEGRACAO_API", db::Value::number(AIdApi));
    st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
    st.execute();
    const double flag = st.next() ? st.column("GRAVAR_LOG_SUBITEM").numberOr().value_or(0) : 0;
    st.close();
    if (inRun_) subItemFlags_[key] = flag;
    return flag;
}

db::DateTime TSMVeltrano::RunStart() {
    if (inRun_ && serverClock_) return serverClock_->first;
    return ServerNow();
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

double TSMVeltrano::FindKey(double AIdLog) {
    auto& st = Prepared(kQ_FindKey);
    st.bind("ID_INTEGRACAO_LOG", db::Value::number(AIdLog));
    return firstNumber(st);
}

double TSMVeltrano::FindKeySubItem(double AIdLog) {
    auto& st = Prepared(kQ_FindKeySubItem);
    st.bind("ID_INTEGRACAO_LOG_ITEM", db::Value::number(AIdLog));
    return firstNumber(st);
}

void TSMVeltrano::AtualizaKOVA(const std::string& ATabela, const std::string& AStatus, double AChave,
                               const db::DateTime& AData, double AID) {
    auto& st = Prepared(kQ_Atualiza);
    st.bind("STATUS_INTEGRACAO", db::Value::text(AStatus));
    st.bind("TABELA", db::Value::text(ATabela));
    st.bind("CHAVE", db::Value::number(AChave));
    st.bind("DATA_PROCESSAMENTO_FILA", db::Value::date(AData));
    st.bind("ID_INTEGRACAO", db::Value::number(AID));
    st.execute();
}

std::string TSMVeltrano::MandatoryFieldsCheck(const std::vector<std::string>& AListOfFields,
                                              const db::Statement& AQuery) {
    std::string missing;
    const auto& names = AQuery.columnNames();
    for (size_t i = 0; i < names.size(); ++i) {
        bool mandatory = false;
        for (const auto& f : AListOfFields)
            if (equalsNoCase(f, names[i])) mandatory = true;
        if (!mandatory || !AQuery.column(static_cast<int>(i)).isNull()) continue;
        missing += missing.empty() ? "Campos Obrigatórios: " : ", ";
        missing += names[i];
    }
    return missing;
}

}  // namespace vel::core
