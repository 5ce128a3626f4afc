// The integration module's life cycle: its connection, the application role, and the
// registry of external APIs (service addresses, credentials, resource ids).
#include <cctype>
#include <tuple>

#include "core/tsm_veltrano.h"
#include "db/sql_params.h"
#include "common/text.h"

namespace vel::core {

namespace {

constexpr SqlText kDateServer{R"sql(SELECT SYSDATE FROM DUAL)sql"};
constexpr SqlText kFindApi{R"sql(SELECT R.ID_INTEGRACAO_RECURSO, A.ID_INTEGRACAO_API 
 FROM ARVEN_MAT.INTEGRACAO_RECURSO R, ARVEN_MAT.INTEGRACAO_API A 
WHERE R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API 
AND A.NOME = :NOME 
AND R.NOME_RECURSO = :RECURSO )sql"};

// The module's own statements: registry, log, queue marks.
constexpr SqlText kQ_API{R"sql(SELECT
API.NOME,
API.URL,
API.USUARIO,
API.SENHA,
IR.NOME_RECURSO,
API.URL||IR.STORED_PROCEDURE STORED_PROCEDURE,
IR.FREQUENCIA,
IR.ID_INTEGRACAO_RECURSO,
IR.ID_INTEGRACAO_API,
nvl(IR.COD_SISTEMA,2) COD_SISTEMA
FROM ARVEN_MAT.INTEGRACAO_RECURSO IR,
ARVEN_MAT.INTEGRACAO_API API
WHERE API.ID_INTEGRACAO_API = IR.ID_INTEGRACAO_API
AND   UPPER(IR.NOME_RECURSO)= UPPER(:NOME_RECURSO)
AND   API.NOME = 'VELTRANO'
AND   API.USUARIO IS NOT NULL
AND   API.SENHA IS NOT NULL)sql"};

constexpr SqlText kQ_Auth{R"sql(SELECT
API.USUARIO,
API.SENHA
FROM ARVEN_MAT.INTEGRACAO_API API
WHERE UPPER(API.NOME) = :NOME_API)sql"};

constexpr SqlText kQ_Integracao{R"sql(SELECT GRAVAR_LOG_SUBITEM
FROM ARVEN_MAT.INTEGRACAO_RECURSO
WHERE ID_INTEGRACAO_API = :ID_INTEGRACAO_API
AND ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};

constexpr SqlText kQ_Empresa{R"sql(SELECT
EMP.CODIGO_EMPRESA,
EMP.REFERENCIA_KOVA,
EMP.ID_ORGANIZACAO_KOVA
FROM ARVEN_FIS.EMPRESA EMP
WHERE EMP.REFERENCIA_KOVA IS NOT NULL
ORDER BY EMP.CODIGO_EMPRESA ASC)sql"};

constexpr SqlText kQ_Log{R"sql(INSERT INTO ARVEN_MAT.INTEGRACAO_LOG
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

constexpr SqlText kQ_Log_Item{R"sql(INSERT INTO ARVEN_MAT.INTEGRACAO_LOG_ITEM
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

constexpr SqlText kQ_AtualizaLog{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_LOG
SET SITUACAO = :SITUACAO,
RESOLVE_INTEGRACAO = :RESOLVE_INTEGRACAO
WHERE ID_INTEGRACAO_LOG = :ID_INTEGRACAO_LOG)sql"};

constexpr SqlText kQ_FindKey{R"sql(SELECT CHAVE FROM ARVEN_MAT.INTEGRACAO_LOG
WHERE ID_INTEGRACAO_LOG = :ID_INTEGRACAO_LOG)sql"};

constexpr SqlText kQ_FindKeySubItem{R"sql(SELECT CHAVE FROM ARVEN_MAT.INTEGRACAO_LOG_ITEM
WHERE ID_INTEGRACAO_LOG_ITEM = :ID_INTEGRACAO_LOG_ITEM)sql"};

constexpr SqlText kQ_Atualiza{R"sql(UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET
STATUS_INTEGRACAO = :STATUS_INTEGRACAO,
DATA_PROCESSAMENTO_FILA = :DATA_PROCESSAMENTO_FILA
WHERE CHAVE  = :CHAVE
AND TABELA = :TABELA
AND ID_INTEGRACAO_KOVA = :ID_INTEGRACAO)sql"};


}  // namespace

std::unique_ptr<db::Database> TSMVeltrano::connect(const SessionValues& session, const ModuleSettings& settings) {
    db::ConnectParams p;
    p.database = session.database;
    p.user = session.user;
    p.password = session.password;
    if (!settings.odbcDriver.empty()) p.odbcDriver = settings.odbcDriver;
    p.lockWaitSeconds = settings.erpLockWaitSeconds;
    auto db = db::openDatabase(p);
    // Enable the ERP's application role. The password is a deployment setting; the embedded
    // engine has no roles, so there it may stay unset.
    if (settings.rolePassword.empty()) {
        if (db->backendName() != "sqlite")
            throw db::DatabaseError("the ERP role password is not set (setting RolePassword or VELTRANO_ROLE_PASSWORD)");
    } else {
        // SET ROLE takes no bind parameters: accept only a plain password word so that the
        // setting can never change what the statement does.
        for (char c : settings.rolePassword)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '#' && c != '$')
                throw db::DatabaseError("the ERP role password may hold only letters, digits, '_', '#' and '$'");
        try {
            db->exec("SET ROLE ARVEN_USER IDENTIFIED BY \"" + settings.rolePassword + "\"");
        } catch (const db::DatabaseError& e) {
            std::string msg = e.what();
            for (size_t p2 = msg.find(settings.rolePassword); p2 != std::string::npos; p2 = msg.find(settings.rolePassword))
                msg.replace(p2, settings.rolePassword.size(), "****");
            throw db::DatabaseError("cannot enable the ERP role ARVEN_USER: " + msg);
        }
    }
    return db;
}

TSMVeltrano::TSMVeltrano(const SessionValues& session, const ModuleSettings& settings)
    : session_(session),
      settings_(settings),
      cnx_(connect(session, settings)),
      Q_API(*cnx_, kQ_API),
      Q_Auth(*cnx_, kQ_Auth),
      Q_Integracao(*cnx_, kQ_Integracao),
      Q_Empresa(*cnx_, kQ_Empresa),
      Q_Log(*cnx_, kQ_Log),
      Q_Log_Item(*cnx_, kQ_Log_Item),
      Q_AtualizaLog(*cnx_, kQ_AtualizaLog),
      Q_FindKey(*cnx_, kQ_FindKey),
      Q_FindKeySubItem(*cnx_, kQ_FindKeySubItem),
      Q_Atualiza(*cnx_, kQ_Atualiza) {
    // Capture: every caller hands the request it sends and the response it receives to the
    // module, for the log rows. The text kept is the exchanged XML itself.
    for (soap::HttpCaller* c : {&HttpRIO, &HTTPRIOAux, &HTTPRIO_Exp, &HTTPRIO_Invoice, &HTTPRIO_Processo}) {
        c->configure(settings_.soap);
        // The request is handed over once the exchange is over (answered or failed), so a
        // large send is not held twice.
        c->setRequestSink([this](std::string_view, std::string&& xml) { FXMLRequest = std::move(xml); });
        c->setAfterExecute([this](std::string_view, const std::string& xml) { FXMLResponse = xml; });
    }
}

TSMVeltrano::~TSMVeltrano() = default;

std::string TSMVeltrano::DateServer() {
    auto& st = Prepared(kDateServer);
    st.execute();
    std::string now = st.next() ? st.column(0).asText() : std::string();
    st.close();
    return now;
}

db::Statement& TSMVeltrano::Prepared(const SqlText& sql) {
    auto& st = prepared_[sql.text];
    if (!st) st = cnx_->prepare(sql.text);
    else st->close();
    return *st;
}

bool TSMVeltrano::SetQueries(Query& AQuery, bool /*AFetchAll*/) { return AQuery.open(); }

std::string TSMVeltrano::LocalTimeStamp() { return db::DateTime::now().iso(); }

db::Value TSMVeltrano::ConfiguraAPI(const std::string& ARecurso, tpReturnAPI AReturn) {
    auto pick = [AReturn](const ApiRow& row) {
        switch (AReturn) {
            case tpReturnAPI::rtStored: return row.stored;
            case tpReturnAPI::rtRecurso: return row.recurso;
            case tpReturnAPI::rtCodSistema: return row.codSistema;
        }
        return db::Value();
    };
    if (inRun_)
        if (auto it = apiRows_.find(ARecurso); it != apiRows_.end()) return pick(it->second);
    Q_API.close();
    Q_API.bind("NOME_RECURSO", db::Value::text(ARecurso));
    if (Q_API.open()) {
        const ApiRow row{db::Value::text(Q_API.field("STORED_PROCEDURE").asText()),
                         db::Value::number(Q_API.field("ID_INTEGRACAO_RECURSO").asNumber()),
                         db::Value::number(Q_API.field("COD_SISTEMA").asNumber())};
        Q_API.close();
        if (inRun_) apiRows_.emplace(ARecurso, row);
        return pick(row);
    }
    Q_API.close();
    Log(SequenceLog(), 0, LocalTimeStamp(), "WSDL - Api", 0, kFalhaExecucao, "", "", "", 0, 0, "",
        "Recurso não encontrado! Por Favor, verifique o Cadastro de API.");
    return db::Value();
}

double TSMVeltrano::FindApi(const std::string& ANomeAPI, const std::string& AResource) {
    const std::string key = ANomeAPI + '\x1f' + AResource;
    if (inRun_)
        if (auto it = apiIds_.find(key); it != apiIds_.end()) {
            IdRecurso_A = it->second.second;
            return it->second.first;
        }
    auto& st = Prepared(kFindApi);
    st.bind("NOME", db::Value::text(ANomeAPI));
    st.bind("RECURSO", db::Value::text(AResource));
    st.execute();
    if (!st.next()) return 0;
    IdRecurso_A = st.column("ID_INTEGRACAO_API").asNumber();
    const double id = st.column("ID_INTEGRACAO_RECURSO").asNumber();
    st.close();
    if (inRun_) apiIds_.emplace(key, std::pair{id, IdRecurso_A});
    return id;
}

void TSMVeltrano::Auth() {
    std::string user, password;
    if (inRun_ && credentials_) {
        std::tie(user, password) = *credentials_;
    } else {
        Q_Auth.close();
        Q_Auth.bind("NOME_API", db::Value::text("VELTRANO"));
        if (Q_Auth.open()) {
            user = trimmed(Q_Auth.field("USUARIO").asText());
            password = trimmed(Q_Auth.field("SENHA").asText());
        }
        if (inRun_) credentials_.emplace(user, password);
    }
    for (soap::HttpCaller* c : {&HttpRIO, &HTTPRIOAux, &HTTPRIO_Exp, &HTTPRIO_Processo, &HTTPRIO_Invoice})
        c->setCredentials(user, password);
    authUser_ = std::move(user);
    authPassword_ = std::move(password);
    Q_Auth.close();
}

soap::HttpCaller TSMVeltrano::NewCaller(const std::string& name) const {
    soap::HttpCaller c(name);
    c.configure(settings_.soap);
    c.setCredentials(authUser_, authPassword_);
    return c;
}

}  // namespace vel::core
