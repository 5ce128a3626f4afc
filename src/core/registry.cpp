/*
 * Reads the API registry through prepared statements and, inside a run, keeps each lookup's result
 * in a map: by resource name, by API and resource name, or by the two ids. ResolveResource asks
 * ConfiguraAPI three times and FindApi once, so in a run only the first ConfiguraAPI call queries
 * and the other two read apiRows_. ConfiguraAPI, FindApi and ResolveResource keep only what they
 * found, so a miss is asked again; Auth and GravarLogSubitem keep their result even when no row
 * came back. Outside a run every call queries. Forget empties all the maps together.
 */
#include "core/registry.h"

#include <tuple>

#include "common/text.h"
#include "db/sql_params.h"

namespace vel::core {

namespace {

// Joins a resource to its API by API name and resource name; FindApi reads only the first row.
const SqlText kFindApi{R"sql(SELECT R.ID_INTEGRACAO_RECURSO, A.ID_INTEGRACAO_API 
 FROM ARVEN_MAT.INTEGRACAO_RECURSO R, ARVEN_MAT.INTEGRACAO_API A 
WHERE R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API 
AND A.NOME = :NOME 
AND R.NOME_RECURSO = :RECURSO )sql"};

// The resource name matches case-insensitively, only under the fixed API name and only where user
// and password are both set; the address is URL concatenated with STORED_PROCEDURE, and a null
// COD_SISTEMA reads as 2.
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

// The stored name is upper-cased but the parameter is not, so Auth binds an upper-case name.
const SqlText kQ_Auth{R"sql(SELECT
API.USUARIO,
API.SENHA
FROM ARVEN_MAT.INTEGRACAO_API API
WHERE UPPER(API.NOME) = :NOME_API)sql"};

const SqlText kReturnRecurso{R"sql(SELECT NOME_RECURSO FROM ARVEN_MAT.INTEGRACAO_RECURSO 
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};

const SqlText kQ_Integracao{R"sql(SELECT GRAVAR_LOG_SUBITEM
FROM ARVEN_MAT.INTEGRACAO_RECURSO
WHERE ID_INTEGRACAO_API = :ID_INTEGRACAO_API
AND ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};

}  // namespace

db::Value Registry::ConfiguraAPI(const std::string& ARecurso, tpReturnAPI AReturn) {
    // Picks one of the three values kept for a resource; the return after the switch gives a null
    // value for a selector outside the enum.
    auto pick = [AReturn](const ApiRow& row) {
        switch (AReturn) {
            case tpReturnAPI::rtStored: return row.stored;
            case tpReturnAPI::rtRecurso: return row.recurso;
            case tpReturnAPI::rtCodSistema: return row.codSistema;
        }
        return db::Value();
    };
    // In a run a resource already read answers from apiRows_ for any selector, with no query.
    if (InRun())
        if (auto it = apiRows_.find(ARecurso); it != apiRows_.end()) return pick(it->second);
    auto& api = statements_.Prepared(kQ_API);
    api.bind("NOME_RECURSO", db::Value::text(ARecurso));
    api.execute();
    if (api.next()) {
        // All three columns are read into new values before the cursor is closed on the next line.
        const ApiRow row{db::Value::text(api.column("STORED_PROCEDURE").asText()),
                         db::Value::number(api.column("ID_INTEGRACAO_RECURSO").asNumber()),
                         db::Value::number(api.column("COD_SISTEMA").asNumber())};
        api.close();
        // Only rows found are kept; a missing resource is queried, and logged, again on each later
        // call.
        if (InRun()) apiRows_.emplace(ARecurso, row);
        return pick(row);
    }
    api.close();
    // Each call that misses writes this log row, and the caller gets a null value.
    log_.Log({.identify = "WSDL - Api",
              .situation = kFalhaExecucao,
              .info = "Recurso não encontrado! Por Favor, verifique o Cadastro de API."});
    return db::Value();
}

// Uses the same statement as ConfiguraAPI but logs nothing; in a run a resource already in
// apiRows_ counts as registered without a query.
bool Registry::Registered(const std::string& ARecurso) {
    if (InRun() && apiRows_.count(ARecurso)) return true;
    auto& api = statements_.Prepared(kQ_API);
    api.bind("NOME_RECURSO", db::Value::text(ARecurso));
    api.execute();
    const bool found = api.next();
    api.close();
    return found;
}

namespace {

// A registered resource without an address would send to a built-in default address that
// nobody configured: refuse it, and say so in the log.
void logEmptyAddress(IntegrationLog& log, const std::string& resource) {
    log.Log({.identify = "WSDL - Api",
             .situation = kFalhaExecucao,
             .info = "Endereço do serviço vazio para o recurso " + resource + "! Por Favor, verifique o Cadastro de API."});
}

}  // namespace

Resource Registry::ResolveResource(const std::string& AResource) {
    // Only ok resources are kept, so one that failed is resolved, and logged, again on each call.
    if (const Resource* found = ResolvedInRun(AResource)) return *found;
    Resource r;
    r.name = AResource;
    db::Value address = ConfiguraAPI(AResource, tpReturnAPI::rtStored);
    if (address.isNull()) {
        // Either not registered (ConfiguraAPI has logged that) or registered with an empty
        // address, which reads as null too: tell the two apart by the registry row.
        if (Registered(AResource)) logEmptyAddress(log_, AResource);
        return r;
    }
    db::Value id = ConfiguraAPI(AResource, tpReturnAPI::rtRecurso);
    db::Value codSistema = ConfiguraAPI(AResource, tpReturnAPI::rtCodSistema);
    // idApi is looked up under a second API name and is set even when the checks below fail; it is
    // 0 when that lookup finds nothing.
    r.idApi = FindApi("MORVAN VELTRANO", AResource).recurso;
    // A null id or system code returns ok false without a log row.
    if (id.isNull() || codSistema.isNull()) return r;
    r.address = address.asText();
    r.idRecurso = id.asNumber();
    r.codSistema = codSistema.asText();
    // An address made only of spaces and tabs has no other character, so find_first_not_of gives
    // npos and it is refused like an empty one.
    if (r.address.find_first_not_of(" \t") == std::string::npos) {
        logEmptyAddress(log_, AResource);
        return r;
    }
    r.ok = true;
    // Reached only with ok true, which is why resources_ holds only good resources.
    if (InRun()) resources_.emplace(AResource, r);
    return r;
}

// The pointer points into resources_ and stays valid until Forget clears the map.
const Resource* Registry::ResolvedInRun(const std::string& AResource) const {
    if (!InRun()) return nullptr;
    const auto it = resources_.find(AResource);
    return it == resources_.end() ? nullptr : &it->second;
}

ApiIds Registry::FindApi(const std::string& ANomeAPI, const std::string& AResource) {
    // The unit-separator character keeps splits of the same text apart: "AB" with "C" and "A" with
    // "BC" would both give "ABC" if simply joined.
    const std::string key = ANomeAPI + '\x1f' + AResource;
    if (InRun())
        if (auto it = apiIds_.find(key); it != apiIds_.end()) return it->second;
    auto& st = statements_.Prepared(kFindApi);
    st.bind("NOME", db::Value::text(ANomeAPI));
    st.bind("RECURSO", db::Value::text(AResource));
    st.execute();
    ApiIds ids;
    if (st.next()) {
        ids.recurso = st.column("ID_INTEGRACAO_RECURSO").asNumber();
        ids.api = st.column("ID_INTEGRACAO_API").asNumber();
    }
    st.close();
    // Only found ids (recurso not 0) are kept; a miss returns zeros and is queried again.
    if (InRun() && ids.recurso != 0) apiIds_.emplace(key, ids);
    return ids;
}

void Registry::Auth() {
    std::string user, password;
    // In a run the login is read once; a missing row leaves both texts empty, and those empty
    // texts are kept and handed to the callers too.
    if (InRun() && credentials_) {
        std::tie(user, password) = *credentials_;
    } else {
        auto& auth = statements_.Prepared(kQ_Auth);
        auth.bind("NOME_API", db::Value::text("VELTRANO"));
        auth.execute();
        if (auth.next()) {
            user = trimmed(auth.column("USUARIO").asText());
            password = trimmed(auth.column("SENHA").asText());
        }
        auth.close();
        if (InRun()) credentials_.emplace(user, password);
    }
    callers_.SetCredentials(std::move(user), std::move(password));
}

double Registry::GravarLogSubitem(double AIdApi, double AIdRecurso) {
    // Keyed by both ids as number text joined with a slash, so the same pair always finds the same
    // entry.
    const std::string key = db::oracleNumberText(AIdApi) + "/" + db::oracleNumberText(AIdRecurso);
    if (InRun())
        if (const auto it = subItemFlags_.find(key); it != subItemFlags_.end()) return it->second;
    auto& st = statements_.Prepared(kQ_Integracao);
    st.bind("ID_INTEGRACAO_API", db::Value::number(AIdApi));
    st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
    st.execute();
    // A missing row and a null GRAVAR_LOG_SUBITEM both read as 0, and that 0 is kept for the run
    // like any other flag.
    const double flag = st.next() ? st.column("GRAVAR_LOG_SUBITEM").numberOr().value_or(0) : 0;
    st.close();
    if (InRun()) subItemFlags_[key] = flag;
    return flag;
}

// Not kept between calls: each call queries and takes the first column of the first row, empty
// when there is none.
std::string Registry::ReturnRecurso(double AIdRecurso) {
    auto& st = statements_.Prepared(kReturnRecurso);
    st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
    st.execute();
    std::string name = st.next() ? st.column(0).asText() : std::string();
    st.close();
    return name;
}

// Clears every map and the credentials at once, so nothing one run read is seen by what follows
// it.
void Registry::Forget() {
    apiRows_.clear();
    apiIds_.clear();
    resources_.clear();
    credentials_.reset();
    subItemFlags_.clear();
}

}  // namespace vel::core
