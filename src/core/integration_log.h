// The integration log: ARVEN_MAT.INTEGRACAO_LOG, and INTEGRACAO_LOG_ITEM for the shipment's
// sub-item rows under a header row.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/run_memory.h"
#include "core/sequences.h"
#include "core/statements.h"
#include "db/database.h"

namespace vel::core {

// One row of the integration log, by name.
struct LogRow {
    double id = 0;          // ID_INTEGRACAO_LOG; 0: the next value of the log's sequence
    double resource = 0;    // ID_INTEGRACAO_RECURSO
    std::string timestamp = {};  // TIMESTAMP_LOG as text; empty: the local time now
    std::string identify = {};   // IDENTIFICADOR
    double key = 0;         // CHAVE (0 is stored as null)
    std::string situation = {};  // SITUACAO
    std::string message = {};    // MENSAGEM_RETORNO
    std::string request = {};    // the XML sent
    std::string response = {};   // the XML received
    std::string info = {};       // INFORMACOES
    // An item row (INTEGRACAO_LOG_ITEM) under the header row of `key`, with CHAVE itemKey:
    // the shipment's sub-item log.
    bool item = false;
    double itemKey = 0;
};

// Situation texts written in the log.
inline constexpr const char* kExecutado = "Executado";
inline constexpr const char* kFalhaExecucao = "Falha na Execução";
inline constexpr const char* kFalhaPonteiro = "Falha na Atualização do Ponteiro de Integração.";

// In a run the log remembers the sub-item header rows it wrote or found (their id and whether
// an item under them failed), so a shipment's later items neither look the header up nor
// recompute it unless its situation changes (see LogItemAlone). They are forgotten when the
// connection rolls a transaction back.
class IntegrationLog : public RunMemory {
public:
    IntegrationLog(db::Database& cnx, Statements& statements, Sequences& sequences)
        : cnx_(cnx), statements_(statements), sequences_(sequences) {}

    // Writes a log row. The row is taken by value, so a caller done with a large XML text can
    // move it in.
    void Log(LogRow ARow);
    double SequenceLog();
    double SequenceLogItem();
    // Whether Log of an item under AKey with message AReturn is one statement now: its header
    // is known to this run and the item leaves the header's situation as it is. Such a row
    // needs no transaction of its own to be written whole.
    bool LogItemAlone(double AKey, const std::string& AReturn) const;
    // The id of the shipment header row of AChave (0: none).
    double VerificaLog(double AChave);
    // Whether an item under header AID carries a message other than "Success" (0: none does).
    double VerificaGravacao(double AID);
    // CHAVE of a header row and of an item row, by id (0 when there is none).
    double FindKey(double AIdLog);
    double FindKeySubItem(double AIdLog);

    // The local date-time as the log's timestamp text.
    static std::string LocalTimeStamp();

private:
    void Forget() override { itemHeaders_.clear(); }

    db::Database& cnx_;
    Statements& statements_;
    Sequences& sequences_;
    // Sub-item log headers of this run, by key.
    struct ItemHeader {
        double id = 0;
        bool failing = false;  // an item under it carries a message other than "Success"
        std::uint64_t rollbacks = 0;
    };
    std::unordered_map<double, ItemHeader> itemHeaders_;
    const ItemHeader* KnownItemHeader(double AKey) const;  // valid for this run, else nullptr
};

}  // namespace vel::core
