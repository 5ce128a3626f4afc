// The integration module's life cycle: its connection, the application role, and the
// registry of external APIs (service addresses, credentials, resource ids).
#include <cctype>
#include <tuple>

#include "core/tsm_veltrano.h"
#include "db/sql_params.h"
#include "common/text.h"

namespace vel::core {

namespace {

const SqlText kDateServer{R"sql(SELECT SYSDATE FROM DUAL)sql"};
const SqlText kFindApi{R"sql(SELECT R.ID_INTEGRACAO_RECURSO, A.ID_INTEGRACAO_API 
 FROM ARVEN_MAT.INTEGRACAO_RECURSO R, ARVEN_MAT.INTEGRACAO_API A 
WHERE R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API 
AND A.NOME = :NOME 
AND R.NOME_RECURSO = :RECURSO )sql"};

// The module's own statements: registry, log, queue marks.
const SqlText kQ_API{R"sql(SELECT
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

const SqlText kQ_Auth{R"sql(SELECT
API.USUARIO,
API.SENHA
FROM ARVEN_MAT.INTEGRACAO_API API
WHERE UPPER(API.NOME) = :NOME_API)sql"};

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
    : session_(session), settings_(settings), cnx_(connect(session, settings)) {
    for (soap::HttpCaller* c : {&HttpRIO, &HTTPRIOAux, &HTTPRIO_Exp, &HTTPRIO_Invoice, &HTTPRIO_Processo})
        c->configure(settings_.soap);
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
    if (sql.id >= prepared_.size()) prepared_.resize(std::max(sql.id + 1, SqlText::declared()));
    auto& st = prepared_[sql.id];
    if (!st) st = cnx_->prepare(sql.text);
    else st->close();
    return *st;
}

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
    auto& api = Prepared(kQ_API);
    api.bind("NOME_RECURSO", db::Value::text(ARecurso));
    api.execute();
    if (api.next()) {
        const ApiRow row{db::Value::text(api.column("STORED_PROCEDURE").asText()),
                         db::Value::number(api.column("ID_INTEGRACAO_RECURSO").asNumber()),
                         db::Value::number(api.column("COD_SISTEMA").asNumber())};
        api.close();
        if (inRun_) apiRows_.emplace(ARecurso, row);
        return pick(row);
    }
    api.close();
    Log({.identify = "WSDL - Api",
         .situation = kFalhaExecucao,
         .info = "Recurso não encontrado! Por Favor, verifique o Cadastro de API."});
    return db::Value();
}

bool TSMVeltrano::Registered(const std::string& ARecurso) {
    if (inRun_ && apiRows_.count(ARecurso)) return true;
    auto& api = Prepared(kQ_API);
    api.bind("NOME_RECURSO", db::Value::text(ARecurso));
    api.execute();
    const bool found = api.next();
    api.close();
    return found;
}

namespace {

// A registered resource without an address would send to a built-in default address that
// nobody configured: refuse it, and say so in the log.
void logEmptyAddress(TSMVeltrano& m, const std::string& resource) {
    m.Log({.identify = "WSDL - Api",
           .situation = kFalhaExecucao,
           .info = "Endereço do serviço vazio para o recurso " + resource + "! Por Favor, verifique o Cadastro de API."});
}

}  // namespace

Resource TSMVeltrano::ResolveResource(const std::string& AResource) {
    if (const Resource* found = ResolvedInRun(AResource)) return *found;
    Resource r;
    r.name = AResource;
    db::Value address = ConfiguraAPI(AResource, tpReturnAPI::rtStored);
    if (address.isNull()) {
        // Either not registered (ConfiguraAPI has logged that) or registered with an empty
        // address, which reads as null too: tell the two apart by the registry row.
        if (Registered(AResource)) logEmptyAddress(*this, AResource);
        return r;
    }
    db::Value id = ConfiguraAPI(AResource, tpReturnAPI::rtRecurso);
    db::Value codSistema = ConfiguraAPI(AResource, tpReturnAPI::rtCodSistema);
    r.idApi = FindApi("MORVAN VELTRANO", AResource).recurso;
    if (id.isNull() || codSistema.isNull()) return r;
    r.address = address.asText();
    r.idRecurso = id.asNumber();
    r.codSistema = codSistema.asText();
    if (r.address.find_first_not_of(" \t") == std::string::npos) {
        logEmptyAddress(*this, AResource);
        return r;
    }
    r.ok = true;
    if (inRun_) resources_.emplace(AResource, r);
    return r;
}

const Resource* TSMVeltrano::ResolvedInRun(const std::string& AResource) const {
    if (!inRun_) return nullptr;
    const auto it = resources_.find(AResource);
    return it == resources_.end() ? nullptr : &it->second;
}

ApiIds TSMVeltrano::FindApi(const std::string& ANomeAPI, const std::string& AResource) {
    const std::string key = ANomeAPI + '\x1f' + AResource;
    if (inRun_)
        if (auto it = apiIds_.find(key); it != apiIds_.end()) return it->second;
    auto& st = Prepared(kFindApi);
    st.bind("NOME", db::Value::text(ANomeAPI));
    st.bind("RECURSO", db::Value::text(AResource));
    st.execute();
    ApiIds ids;
    if (st.next()) {
        ids.recurso = st.column("ID_INTEGRACAO_RECURSO").asNumber();
        ids.api = st.column("ID_INTEGRACAO_API").asNumber();
    }
    st.close();
    if (inRun_ && ids.recurso != 0) apiIds_.emplace(key, ids);
    return ids;
}

void TSMVeltrano::Auth() {
    std::string user, password;
    if (inRun_ && credentials_) {
        std::tie(user, password) = *credentials_;
    } else {
        auto& auth = Prepared(kQ_Auth);
        auth.bind("NOME_API", db::Value::text("VELTRANO"));
        auth.execute();
        if (auth.next()) {
            user = trimmed(auth.column("USUARIO").asText());
            password = trimmed(auth.column("SENHA").asText());
        }
        auth.close();
        if (inRun_) credentials_.emplace(user, password);
    }
    for (soap::HttpCaller* c : {&HttpRIO, &HTTPRIOAux, &HTTPRIO_Exp, &HTTPRIO_Processo, &HTTPRIO_Invoice})
        c->setCredentials(user, password);
    authUser_ = std::move(user);
    authPassword_ = std::move(password);
}

soap::HttpCaller TSMVeltrano::NewCaller(const std::string& name) const {
    soap::HttpCaller c(name);
    c.configure(settings_.soap);
    c.setCredentials(authUser_, authPassword_);
    return c;
}

}  // namespace vel::core
