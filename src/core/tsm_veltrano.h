// TSMVeltrano: the integration module. One instance per REST session, with its own ERP
// connection CNX_Veltrano. It owns the components every flow uses, each with the state it
// keeps and its own memory of a run:
//  - Statements      the connection's statements, prepared once per declaration (Prepared);
//  - Callers         the five SOAP callers and the credentials they carry;
//  - ServerClock     the database server's clock (DateServer, ServerNow, RunStart);
//  - Sequences       the ERP's id sequences (Sequence);
//  - IntegrationLog  the integration log (Log, SequenceLog, VerificaLog, FindKey, ...);
//  - Registry        the API registry (ConfiguraAPI, FindApi, Auth, ResolveResource, ...);
//  - ChangePointers  the resources' change pointers (AtualizaPonteiro);
//  - ReferenceRows   the rows of reference data (master data a run never writes) a run found.
// Its public methods are the REST server methods' shared operations; each named one forwards to
// the component that owns it, so flows call the module and the owner is written beside it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/callers.h"
#include "core/change_pointers.h"
#include "core/integration_log.h"
#include "core/reference_rows.h"
#include "core/registry.h"
#include "core/sequences.h"
#include "core/server_clock.h"
#include "core/sql.h"
#include "core/statements.h"
#include "db/database.h"
#include "soap/http_caller.h"
#include "soap/message.h"
#include "soap/service.h"
#include "soap/settings.h"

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

// Raised by a REST method whose flow is not part of this build.
class NotAvailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

    // While one is alive (the length of a REST method's run), each component remembers what a
    // run asks the ERP again and again (see each component for what it keeps):
    //  - Sequences draws keys in growing blocks and hands them out in order;
    //  - Registry reads a resource's row, ids, the credentials and the sub-item flag once;
    //  - ServerClock reads the server's clock once and counts on from it;
    //  - IntegrationLog keeps the sub-item header rows of the run;
    //  - ChangePointers does not write a pointer to the value it already holds from this run;
    //  - ReferenceRows keeps the reference rows the run's lookups found.
    // What Sequences, IntegrationLog, ChangePointers and ReferenceRows remember is forgotten
    // when the connection rolls a transaction back; the registry stays as the run first read it.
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

    // What the last REST method run on this module cost: ERP statements (commits and
    // rollbacks included) and SOAP calls, read-ahead and acknowledgements included.
    struct RunCost {
        std::uint64_t statements = 0, soapCalls = 0;
    };
    RunCost LastRun;

    // ---- the components -------------------------------------------------------------------
    db::Database& CNX_Veltrano() { return *cnx_; }
    Statements& statements() { return statements_; }
    Callers& callers() { return callers_; }
    ServerClock& clock() { return clock_; }
    Sequences& sequences() { return sequences_; }
    IntegrationLog& integrationLog() { return log_; }
    Registry& registry() { return registry_; }
    ChangePointers& pointers() { return pointers_; }
    ReferenceRows& referenceRows() { return referenceRows_; }

private:
    static std::unique_ptr<db::Database> connect(const SessionValues& session, const ModuleSettings& settings);

    // The components are built in this order, each after those it is given; the callers'
    // names below refer into callers_.
    SessionValues session_;
    ModuleSettings settings_;
    std::unique_ptr<db::Database> cnx_;
    Statements statements_;
    Callers callers_;
    ServerClock clock_;
    Sequences sequences_;
    IntegrationLog log_;
    Registry registry_;
    ChangePointers pointers_;
    ReferenceRows referenceRows_;
    bool inRun_ = false;  // a RunMemo is alive
    // The components that remember a run, in the order their runs begin.
    std::array<RunMemory*, 6> remembering() {
        return {&sequences_, &clock_, &log_, &registry_, &pointers_, &referenceRows_};
    }

public:
    // ---- Statements ------------------------------------------------------------------------
    // A statement declared in a flow's own file (see SqlText), prepared once on this session's
    // connection.
    db::Statement& Prepared(const SqlText& sql) { return statements_.Prepared(sql); }

    // ---- Callers ---------------------------------------------------------------------------
    soap::HttpCaller& HttpRIO = callers_.HttpRIO;
    soap::HttpCaller& HTTPRIOAux = callers_.HTTPRIOAux;
    soap::HttpCaller& HTTPRIO_Exp = callers_.HTTPRIO_Exp;
    soap::HttpCaller& HTTPRIO_Invoice = callers_.HTTPRIO_Invoice;
    soap::HttpCaller& HTTPRIO_Processo = callers_.HTTPRIO_Processo;
    const soap::Settings& SoapSettings() const { return callers_.Settings(); }
    soap::HttpCaller NewCaller(const std::string& name) const { return callers_.NewCaller(name); }
    int ReadAhead() const { return settings_.readAhead; }

    // ---- Registry --------------------------------------------------------------------------
    db::Value ConfiguraAPI(const std::string& ARecurso, tpReturnAPI AReturn) { return registry_.ConfiguraAPI(ARecurso, AReturn); }
    bool Registered(const std::string& ARecurso) { return registry_.Registered(ARecurso); }
    ApiIds FindApi(const std::string& ANomeAPI, const std::string& AResource) { return registry_.FindApi(ANomeAPI, AResource); }
    void Auth() { registry_.Auth(); }
    Resource ResolveResource(const std::string& AResource) { return registry_.ResolveResource(AResource); }
    const Resource* ResolvedInRun(const std::string& AResource) const { return registry_.ResolvedInRun(AResource); }
    double GravarLogSubitem(double AIdApi, double AIdRecurso) { return registry_.GravarLogSubitem(AIdApi, AIdRecurso); }
    std::string ReturnRecurso(double AIdRecurso) { return registry_.ReturnRecurso(AIdRecurso); }

    // ---- IntegrationLog --------------------------------------------------------------------
    void Log(LogRow ARow) { log_.Log(std::move(ARow)); }
    double SequenceLog() { return log_.SequenceLog(); }
    double SequenceLogItem() { return log_.SequenceLogItem(); }
    bool LogItemAlone(double AKey, const std::string& AReturn) const { return log_.LogItemAlone(AKey, AReturn); }
    double VerificaLog(double AChave) { return log_.VerificaLog(AChave); }
    double VerificaGravacao(double AID) { return log_.VerificaGravacao(AID); }
    double FindKey(double AIdLog) { return log_.FindKey(AIdLog); }
    double FindKeySubItem(double AIdLog) { return log_.FindKeySubItem(AIdLog); }
    static std::string LocalTimeStamp() { return IntegrationLog::LocalTimeStamp(); }

    // ---- Sequences -------------------------------------------------------------------------
    double Sequence(const std::string& ASqName) { return sequences_.Sequence(ASqName); }

    // ---- ChangePointers --------------------------------------------------------------------
    void AtualizaPonteiro(double AIdRecurso) { pointers_.AtualizaPonteiro(AIdRecurso); }
    void AtualizaPonteiro(double AIdRecurso, const db::DateTime& APonteiro) { pointers_.AtualizaPonteiro(AIdRecurso, APonteiro); }

    // ---- ServerClock -----------------------------------------------------------------------
    std::string DateServer() { return clock_.DateServer(); }
    db::DateTime ServerNow() { return clock_.ServerNow(); }
    db::DateTime RunStart() { return clock_.RunStart(); }

    // ---- the module's own: no state of their own ------------------------------------------
    void AtualizaKOVA(const std::string& ATabela, const std::string& AStatus, double AChave, const db::DateTime& AData,
                      double AID);
    // The mandatory columns of the current row of AQuery that are empty (null), as the log's
    // message "Campos Obrigatórios: A, B"; the empty text when none is. Names compare
    // without regard to case.
    std::string MandatoryFieldsCheck(const std::vector<std::string>& AListOfFields, const db::Statement& AQuery);
};

}  // namespace vel::core
