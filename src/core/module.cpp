// The integration module's life cycle: its connection, the application role, the components
// it owns and the run they remember; and the module's own operations that keep no state.
#include <cctype>

#include "core/tsm_veltrano.h"
#include "common/text.h"

namespace vel::core {

namespace {

// The outbound queue's mark of a row.
const SqlText kQ_Atualiza{R"sql(UPDATE ARVEN_VEN.INTEGRACAO_KOVA SET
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
      statements_(*cnx_),
      callers_(settings_.soap),
      clock_(statements_),
      sequences_(*cnx_),
      log_(*cnx_, statements_, sequences_),
      registry_(statements_, log_, callers_),
      pointers_(*cnx_, statements_, registry_, log_, clock_),
      referenceRows_(*cnx_) {}

TSMVeltrano::~TSMVeltrano() = default;

TSMVeltrano::RunMemo::RunMemo(TSMVeltrano& m) : m_(m), active_(!m.inRun_) {
    if (!active_) return;
    m_.inRun_ = true;
    for (RunMemory* c : m_.remembering()) c->BeginRun();
}

TSMVeltrano::RunMemo::~RunMemo() {
    if (!active_) return;
    m_.inRun_ = false;
    for (RunMemory* c : m_.remembering()) c->EndRun();
}

void TSMVeltrano::AtualizaKOVA(const std::string& ATabela, const std::string& AStatus, double AChave,
                               const db::DateTime& AData, double AID) {
    auto& st = statements_.Prepared(kQ_Atualiza);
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
