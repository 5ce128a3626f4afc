#include "core/change_pointers.h"

namespace vel::core {

namespace {

const SqlText kAtualizaPonteiro{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = :PONTEIRO_INTEGRACAO 
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};
const SqlText kAtualizaPonteiroAgora{R"sql(UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = SYSDATE
WHERE ID_INTEGRACAO_RECURSO = :ID_INTEGRACAO_RECURSO)sql"};

}  // namespace

void ChangePointers::AtualizaPonteiro(double AIdRecurso) {
    // The database server's time, taken by the update itself: one statement per document.
    written_.erase(AIdRecurso);
    try {
        auto& st = statements_.Prepared(kAtualizaPonteiroAgora);
        st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
        st.execute();
    } catch (const std::exception& e) {
        LogPonteiroFalhou(AIdRecurso, e);
    }
}

void ChangePointers::AtualizaPonteiro(double AIdRecurso, const db::DateTime& APonteiro) {
    if (InRun()) {
        // The pointer holds this value already when this run wrote it and nothing was rolled
        // back since (the run lease keeps other writers of the flow's pointer away).
        const auto it = written_.find(AIdRecurso);
        if (it != written_.end() && it->second.first == APonteiro.serial() &&
            it->second.second == cnx_.rollbacks())
            return;
    }
    try {
        auto& st = statements_.Prepared(kAtualizaPonteiro);
        st.bind("PONTEIRO_INTEGRACAO", db::Value::date(APonteiro));
        st.bind("ID_INTEGRACAO_RECURSO", db::Value::number(AIdRecurso));
        st.execute();
        if (InRun()) written_[AIdRecurso] = {APonteiro.serial(), cnx_.rollbacks()};
    } catch (const std::exception& e) {
        LogPonteiroFalhou(AIdRecurso, e);
    }
}

// The row of a pointer that could not be moved, keyed by the resource's "MORVAN VELTRANO" id
// (looked up only then).
void ChangePointers::LogPonteiroFalhou(double AIdRecurso, const std::exception& AError) {
    const double idApi = registry_.FindApi("MORVAN VELTRANO", registry_.ReturnRecurso(AIdRecurso)).recurso;
    log_.Log({.resource = AIdRecurso,
              .timestamp = clock_.DateServer(),
              .identify = "WSDL - Atualização Ponteiro",
              .key = idApi,
              .situation = kFalhaPonteiro,
              .request = AError.what()});
}

}  // namespace vel::core
