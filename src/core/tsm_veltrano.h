// TSMVeltrano: the integration module. One instance per REST session, with its own ERP
// connection CNX_Veltrano, its queries, its SOAP callers and the shared operations every
// flow uses (registry, log, sequences, change pointers, mandatory-column check). Its public
// methods are the REST server methods.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "soap/http_caller.h"
#include "soap/message.h"
#include "soap/service.h"
#include "soap/settings.h"
#include "db/database.h"
#include "core/sql.h"

namespace vel::core {

// Result record of a flow.
struct TRetornoFila {
    int Tipo_Retorno = 1;           // 0 success, 1 failure, 2 nothing done for a queue entry
    std::string Mensagem_Retorno;   // the failure reason for the queue
    std::string Documento;          // the document's information text
    // The document could not be read because Veltrano gave no SOAP answer at all (peer
    // unreachable, time-out, HTTP error without a fault): the queue entry is left waiting,
    // unacknowledged, and the run stops there, so the next run takes it up by itself.
    bool SemResposta = false;
    // With SemResposta: it was the ERP, not Veltrano, that could not be had (a lock held
    // elsewhere for longer than the lock wait).
    bool ErpOcupado = false;
    // The XML of the document's read, for rows the caller writes about the entry.
    soap::Exchange xml;
};

// Selector of ConfiguraAPI.
enum class tpReturnAPI { rtStored, rtRecurso, rtCodSistema };

// The ERP login of a session (from config.ini).
struct SessionValues {
    std::string database;
    std::string user;
    std::string password;
};

struct ModuleSettings {
    std::string rolePassword;  // password of the ERP application role; empty = not set
    std::string odbcDriver;    // Oracle ODBC driver name; empty = the default
    soap::Settings soap;       // time-outs, TLS and service overrides of the SOAP callers
    int runLeaseSeconds = 120;    // a run lease not renewed for this long expires (a killed server's)
    int runWaitSeconds = 60;      // how long a call waits for its flow's lease held by another run
    int erpLockWaitSeconds = 30;  // how long a statement waits for an ERP lock another connection holds
    // Queue runs: how many documents may be read from Veltrano ahead of the one being booked
    // (0 or 1: each document is read when its turn comes).
    int readAhead = 16;
};

// A flow's resource in the API registry.
struct Resource {
    std::string name;        // the registry resource name, e.g. "PRODUTO"
    bool ok = false;         // registered under "VELTRANO" with a non-empty address
    std::string address;     // service address (URL || STORED_PROCEDURE)
    double idRecurso = 0;    // "VELTRANO" resource id
    double idApi = 0;        // "MORVAN VELTRANO" resource id: log rows and change pointer
    std::string codSistema;  // system code as text
};

// The ids FindApi finds for an API's resource: the resource's id and its API's.
struct ApiIds {
    double recurso = 0;  // ID_INTEGRACAO_RECURSO (0: not found)
    double api = 0;      // ID_INTEGRACAO_API
};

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

// Raised by a REST method whose flow is not part of this build.
class NotAvailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Situation texts written in the log.
inline constexpr const char* kExecutado = "Executado";
inline constexpr const char* kFalhaExecucao = "Falha na Execução";
inline constexpr const char* kFalhaPonteiro = "Falha na Atualização do Ponteiro de Integração.";

class TSMVeltrano {
public:
    TSMVeltrano(const SessionValues& session, const ModuleSettings& settings);
    ~TSMVeltrano();
    TSMVeltrano(const TSMVeltrano&) = delete;
    TSMVeltrano& operator=(const TSMVeltrano&) = delete;

    // A connection to the ERP as a session opens it (login, application role), for the
    // server's own reads (health check, integration log page).
    static std::unique_ptr<db::Database> OpenConnection(const SessionValues& session, const ModuleSettings& settings) {
        return connect(session, settings);
    }
    // A second connection with this module's login, for work that must not share the
    // module's transactions (renewing a run lease while the run goes).
    std::unique_ptr<db::Database> OpenOwnConnection() const { return connect(session_, settings_); }
    const ModuleSettings& Settings() const { return settings_; }

    // ---- registry ------------------------------------------------------------------------
    db::Value ConfiguraAPI(const std::string& ARecurso, tpReturnAPI AReturn);
    // Whether the resource has a "VELTRANO" registry row with credentials (its address may be empty).
    bool Registered(const std::string& ARecurso);
    ApiIds FindApi(const std::string& ANomeAPI, const std::string& AResource);
    void Auth();
    std::string DateServer();
    // The resource a flow sends to or reads from, as the registry has it: address, ids and
    // system code. A resource not registered, or registered with an empty address, is logged
    // and comes back with ok = false. Within a run (RunMemo) a resource found is kept.
    Resource ResolveResource(const std::string& AResource);
    // The resource as this run found it already, or nullptr (outside a run, or not found yet).
    const Resource* ResolvedInRun(const std::string& AResource) const;

    // ---- log, sequences, pointers ------------------------------------------------------
    // Writes a log row. The row is taken by value, so a caller done with a large XML text
    // can move it in.
    void Log(LogRow ARow);
    double Sequence(const std::string& ASqName);
    // While one is alive (the length of a REST method's run), the module remembers what a
    // run asks the ERP again and again:
    //  - Sequence draws keys in blocks that grow with use, 1, 4, 16 ... 256 keys a statement,
    //    and hands them out in order. Keys left at the end of the run are not used (a gap, as
    //    a sequence's cache leaves in Oracle); so are those of a block when the connection
    //    rolls a transaction back.
    //  - ConfiguraAPI, FindApi, Auth and ResolveResource read a resource's registry row, its
    //    ids and the credentials once per run: a run sees the registry as it was when it first
    //    asked; so does GravarLogSubitem.
    //  - ServerNow reads the database server's clock once per run and then counts on from it
    //    with the local monotonic clock (never ahead of the server: the first reading is
    //    whole seconds). RunStart is that first reading.
    //  - Log in sub-item mode remembers the header rows of the run (their id and whether an
    //    item under them failed), so a shipment's later items neither look the header up nor
    //    recompute it unless its situation changes (see LogItemAlone).
    //  - AtualizaPonteiro with a value does not write a pointer to the value it already holds
    //    from this run.
    //  What was remembered of log rows and pointers is forgotten when the connection rolls a
    //  transaction back.
    class RunMemo {
    public:
        explicit RunMemo(TSMVeltrano& m);
        ~RunMemo();
        RunMemo(const RunMemo&) = delete;
        RunMemo& operator=(const RunMemo&) = delete;

    private:
        TSMVeltrano& m_;
        bool active_;  // false when an outer one is in use
    };
    double SequenceLog();
    double SequenceLogItem();
    // Whether Log of an item under AKey with message AReturn is one statement now: its header
    // is known to this run and the item leaves the header's situation as it is. Such a row
    // needs no transaction of its own to be written whole.
    bool LogItemAlone(double AKey, const std::string& AReturn) const;
    // GRAVAR_LOG_SUBITEM of resource AIdRecurso of API AIdApi (0 when the row is missing).
    double GravarLogSubitem(double AIdApi, double AIdRecurso);
    // The server's time when this run first read it (ServerNow outside a run).
    db::DateTime RunStart();
    // The id of the shipment header row of AChave (0: none).
    double VerificaLog(double AChave);
    double VerificaGravacao(double AID);
    void AtualizaPonteiro(double AIdRecurso);
    std::string ReturnRecurso(double AIdRecurso);
    double FindKey(double AIdLog);
    double FindKeySubItem(double AIdLog);
    void AtualizaKOVA(const std::string& ATabela, const std::string& AStatus, double AChave, const db::DateTime& AData,
                      double AID);
    // The mandatory columns of the current row of AQuery that are empty (null), as the log's
    // message "Campos Obrigatórios: A, B"; the empty text when none is. Names compare
    // without regard to case.
    std::string MandatoryFieldsCheck(const std::vector<std::string>& AListOfFields, const db::Statement& AQuery);

    // The local date-time as the log's timestamp text.
    static std::string LocalTimeStamp();

    // What the last REST method run on this module cost: ERP statements (commits and
    // rollbacks included) and SOAP calls, read-ahead and acknowledgements included.
    struct RunCost {
        std::uint64_t statements = 0, soapCalls = 0;
    };
    RunCost LastRun;

    // ---- the connection and the callers ----------------------------------------------------
    db::Database& CNX_Veltrano() { return *cnx_; }

    // The five SOAP callers. Each keeps its own connection; a call through them hands back
    // the XML it sent and received (soap::Exchange) to whoever made it.
    soap::HttpCaller HttpRIO{"HttpRIO"};
    soap::HttpCaller HTTPRIOAux{"HTTPRIOAux"};
    soap::HttpCaller HTTPRIO_Exp{"HTTPRIO_Exp"};
    soap::HttpCaller HTTPRIO_Invoice{"HTTPRIO_Invoice"};
    soap::HttpCaller HTTPRIO_Processo{"HTTPRIO_Processo"};
    const soap::Settings& SoapSettings() const { return settings_.soap; }
    int ReadAhead() const { return settings_.readAhead; }
    // A caller of its own for work done beside the module's callers (reading documents ahead,
    // acknowledging), set up as they are: settings and the credentials of the last Auth.
    soap::HttpCaller NewCaller(const std::string& name) const;

    // The database server's time now, read once when a run starts.
    db::DateTime ServerNow();
    // Moves the change pointer of a resource to the given time (see AtualizaPonteiro).
    void AtualizaPonteiro(double AIdRecurso, const db::DateTime& APonteiro);

    // A statement declared in a flow's own file (see SqlText), prepared once on this session's
    // connection, by the declaration's identity, and kept for the session's life. The cursor
    // of an earlier use is closed; the parameters bound earlier stay bound until set again.
    db::Statement& Prepared(const SqlText& sql);

private:
    static std::unique_ptr<db::Database> connect(const SessionValues& session, const ModuleSettings& settings);
    void LogPonteiroFalhou(double AIdRecurso, const std::exception& AError);

    SessionValues session_;
    ModuleSettings settings_;
    std::string authUser_, authPassword_;  // as the last Auth set them on the callers
    std::unique_ptr<db::Database> cnx_;
    std::vector<std::unique_ptr<db::Statement>> prepared_;  // by the declaration's identity
    std::unordered_map<std::string, std::unique_ptr<db::Statement>> sequences_;  // NEXTVAL per sequence name and block size
    // Keys drawn ahead for the run, per sequence (see SequenceBlocks).
    struct KeyBlock {
        std::vector<double> keys;  // in the order they are handed out
        size_t next = 0;
        int size = 1;                  // keys the next draw takes
        std::uint64_t rollbacksAtDraw = 0;
    };
    bool inRun_ = false;  // a RunMemo is alive
    std::unordered_map<std::string, KeyBlock> keyBlocks_;
    // The registry as this run read it (see RunMemo): a resource's row, ids by API and
    // resource, and the credentials.
    struct ApiRow {
        db::Value stored, recurso, codSistema;
    };
    std::unordered_map<std::string, ApiRow> apiRows_;
    std::unordered_map<std::string, ApiIds> apiIds_;
    std::unordered_map<std::string, Resource> resources_;  // ResolveResource's, when ok
    std::optional<std::pair<std::string, std::string>> credentials_;
    std::unordered_map<std::string, double> subItemFlags_;  // GRAVAR_LOG_SUBITEM by API and resource id
    // The server's clock as first read in this run, and the local monotonic time of reading.
    std::optional<std::pair<db::DateTime, std::chrono::steady_clock::time_point>> serverClock_;
    // Sub-item log headers of this run, by key (see Log).
    struct ItemHeader {
        double id = 0;
        bool failing = false;  // an item under it carries a message other than "Success"
        std::uint64_t rollbacks = 0;
    };
    std::unordered_map<double, ItemHeader> itemHeaders_;
    const ItemHeader* KnownItemHeader(double AKey) const;  // valid for this run, else nullptr
    // Pointers this run wrote, by resource: the value and the connection's rollback count then.
    std::unordered_map<double, std::pair<double, std::uint64_t>> pointersWritten_;
};

}  // namespace vel::core
