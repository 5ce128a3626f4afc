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

constexpr SqlText kVerificaLog{R"sql(SELECT L.ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG L WHERE L.IDENTIFICADOR like 'WSDL - Expedição%' AND L.CHAVE = :CHAVE)sql"};
constexpr SqlText kVerificaGravacao{R"sql(SELECT 1 FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM L WHERE L.MENSAGEM_RETORNO <> 'Success' AND L.ID_INTEGRACAO_LOG = :ID)sql"};
constexpr SqlText kReturnRecurso{R"sql(SELECT NOME_RECURSO FROM ARVEN_MAT.INTEGRACAO_RECURSO 
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};
constexpr SqlText kAtualizaPonteiro{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = :PONTEIRO_INTEGRACAO 
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};
constexpr SqlText kAtualizaPonteiroAgora{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = SYSDATE
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};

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

void TSMVeltrano::Log(double AId, double AIdRec, const std::string& ATimeStamp, const std::string& AIdentify, double AKey,
                      const std::string& ASit, const std::string& AReturn, std::string AXMLRequest, std::string AXMLResponse,
                      double ASubitem, double AIdSubItem, const std::string& /*AIdResolve*/, const std::string& AInfo) {
    auto insertHeader = [&](const std::string& sit, std::string request, std::string response, const db::Value& resolve) {
        Q_Log.close();
        Q_Log.bind("ID_INTEGRACAO_LOG", db::Value::number(AId));
        Q_Log.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRec));
        Q_Log.bind("RESOLVE_INTEGRACAO", resolve);
        Q_Log.bind("TIMESTAMP_LOG", timestampValue(ATimeStamp));
        Q_Log.bind("IDENTIFICADOR", db::Value::text(AIdentify));
        Q_Log.bind("CHAVE", db::Value::number(AKey));
        Q_Log.bind("SITUACAO", db::Value::text(sit));
        Q_Log.bind("MENSAGEM_RETORNO", db::Value::text(AReturn));
        Q_Log.bind("XML_ENVIO", db::Value::largeText(std::move(request)));
        Q_Log.bind("XML_RETORNO", db::Value::largeText(std::move(response)));
        Q_Log.bind("INFORMACOES", db::Value::text(AInfo));
        Q_Log.execute();
        // Drop the texts now rather than keep them bound until the next log row.
        Q_Log.bind("XML_ENVIO", db::Value());
        Q_Log.bind("XML_RETORNO", db::Value());
    };
    if ((!ASit.empty() || !AReturn.empty()) && resolveFlag(ASit, AReturn) != 0) {
        // Every failure the log records also reaches the server log, without its XML (a row
        // with neither situation nor message, such as a queue read, records none).
        std::string line = AIdentify + " [log " + db::oracleNumberText(AId) + ", chave " + db::oracleNumberText(AKey) +
                           "] " + (ASit.empty() ? std::string("-") : ASit);
        if (!AReturn.empty()) line += ": " + ops::logText(AReturn, 400);
        ops::serverLog(ops::LogLevel::Warn, "integration", line);
    }
    if (ASubitem == 0) {
        insertHeader(ASit, std::move(AXMLRequest), std::move(AXMLResponse), db::Value::number(resolveFlag(ASit, AReturn)));
        // A row of its own under the key may be what a later item takes as its header.
        itemHeaders_.erase(AKey);
        return;
    }
    // Per-item log under the shipment's header row. The header is "Executado" while every
    // item under it carries "Success" (an item without a message does not count).
    const bool itemFails = itemFailing(AReturn);
    const ItemHeader* known = KnownItemHeader(AKey);
    double logId;
    bool fresh = false;
    if (known) {
        logId = known->id;
    } else if (VerificaLog(AKey)) {
        logId = Registro;
    } else {
        // A new header: no item is under it yet, so its situation is this item's.
        logId = AId;
        fresh = true;
        insertHeader(itemFails ? kFalhaExecucao : kExecutado, "", "", db::Value::number(itemFails ? 1 : 0));
    }
    Q_Log_Item.close();
    Q_Log_Item.bind("ID_INTEGRACAO_LOG_ITEM", db::Value::number(SequenceLogItem()));
    Q_Log_Item.bind("ID_INTEGRACAO_LOG", db::Value::number(logId));
    Q_Log_Item.bind("CHAVE", db::Value::number(AIdSubItem));
    Q_Log_Item.bind("SITUACAO", db::Value::text(ASit));
    Q_Log_Item.bind("MENSAGEM_RETORNO", db::Value::text(AReturn));
    Q_Log_Item.bind("XML_ENVIO", db::Value::largeText(std::move(AXMLRequest)));
    Q_Log_Item.bind("XML_RETORNO", db::Value::largeText(std::move(AXMLResponse)));
    Q_Log_Item.bind("RESOLVE_INTEGRACAO", db::Value::number(resolveFlag(ASit, AReturn)));
    Q_Log_Item.execute();

    bool failing = itemFails;
    if (known) failing = known->failing || itemFails;
    else if (!fresh) failing = VerificaGravacao(logId) != 0;
    if (!fresh && !(known && failing == known->failing)) {
        Q_AtualizaLog.close();
        Q_AtualizaLog.bind("SITUACAO", db::Value::text(failing ? kFalhaExecucao : kExecutado));
        Q_AtualizaLog.bind("RESOLVE_INTEGRACAO", db::Value::number(failing ? 1 : 0));
        Q_AtualizaLog.bind("ID_INTEGRACAO_LOG", db::Value::number(logId));
        Q_AtualizaLog.execute();
    }
    if (inRun_) itemHeaders_[AKey] = {logId, failing, cnx_->rollbacks()};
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
    m_.credentials_.reset();
    m_.subItemFlags_.clear();
    m_.serverClock_.reset();
    m_.itemHeaders_.clear();
    m_.pointersWritten_.clear();
}

double TSMVeltrano::SequenceLog() { return Sequence("ARVEN_MAT.SQ_INTEGRACAO_LOG"); }
double TSMVeltrano::SequenceLogItem() { return Sequence("ARVEN_MAT.SQ_INTEGRACAO_LOG_ITEM"); }

bool TSMVeltrano::VerificaLog(double AChave) {
    auto& st = Prepared(kVerificaLog);
    st.bind("CHAVE", db::Value::number(AChave));
    st.execute();
    Registro = st.next() ? st.column(0).asNumber() : 0;
    st.close();
    return Registro > 0;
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
    const double idApi = FindApi("MORVAN VELTRANO", ReturnRecurso(AIdRecurso));
    Log(SequenceLog(), AIdRecurso, DateServer(), "WSDL - Atualização Ponteiro", idApi, kFalhaPonteiro, "", AError.what(), "",
        0, 0, "", "");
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
    Q_Integracao.close();
    Q_Integracao.bind("ID_INTEGRACAO_API", db::Value::number(AIdApi));
    Q_Integracao.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
    const double flag = Q_Integracao.open() ? Q_Integracao.field("GRAVAR_LOG_SUBITEM").numberOr().value_or(0) : 0;
    Q_Integracao.close();
    if (inRun_) subItemFlags_[key] = flag;
    return flag;
}

db::DateTime TSMVeltrano::RunStart() {
    if (inRun_ && serverClock_) return serverClock_->first;
    return ServerNow();
}

double TSMVeltrano::FindKey(double AIdLog) {
    Q_FindKey.close();
    Q_FindKey.bind("ID_INTEGRACAO_LOG", db::Value::number(AIdLog));
    return Q_FindKey.open() ? Q_FindKey.field("CHAVE").asNumber() : 0;
}

double TSMVeltrano::FindKeySubItem(double AIdLog) {
    Q_FindKeySubItem.close();
    Q_FindKeySubItem.bind("ID_INTEGRACAO_LOG_ITEM", db::Value::number(AIdLog));
    return Q_FindKeySubItem.open() ? Q_FindKeySubItem.field("CHAVE").asNumber() : 0;
}

void TSMVeltrano::AtualizaKOVA(const std::string& ATabela, const std::string& AStatus, double AChave,
                               const db::DateTime& AData, double AID) {
    Q_Atualiza.close();
    Q_Atualiza.bind("STATUS_INTEGRACAO", db::Value::text(AStatus));
    Q_Atualiza.bind("TABELA", db::Value::text(ATabela));
    Q_Atualiza.bind("CHAVE", db::Value::number(AChave));
    Q_Atualiza.bind("DATA_PROCESSAMENTO_FILA", db::Value::date(AData));
    Q_Atualiza.bind("ID_INTEGRACAO", db::Value::number(AID));
    Q_Atualiza.execute();
}

bool TSMVeltrano::MandatoryFieldsCheck(const std::vector<std::string>& AListOfFields, db::Statement& AQuery,
                                       double /*AIDRecurso*/, const std::string& /*ATable*/, double /*AKey*/,
                                       double /*AID*/, std::string& CampoOb, const std::string& /*AInfo*/) {
    int count = 0;
    const auto& names = AQuery.columnNames();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string up = upperAscii(names[i]);
        bool mandatory = false;
        for (const auto& f : AListOfFields)
            if (upperAscii(f) == up) mandatory = true;
        if (!mandatory || !AQuery.column(static_cast<int>(i)).isNull()) continue;
        CampoOb += CampoOb.empty() ? "Campos Obrigatórios: " : ", ";
        CampoOb += names[i];
        ++count;
    }
    DO_NOT_SEND = count > 0;
    return count != 0;
}

}  // namespace vel::core
