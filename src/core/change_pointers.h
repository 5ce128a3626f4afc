// The change pointers of the registry's resources (INTEGRACAO_RECURSO.PONTEIRO_INTEGRACAO): up
// to when a flow has sent what changed.
#pragma once

#include <cstdint>
#include <exception>
#include <unordered_map>
#include <utility>

#include "core/integration_log.h"
#include "core/registry.h"
#include "core/run_memory.h"
#include "core/server_clock.h"
#include "core/statements.h"
#include "db/database.h"

namespace vel::core {

// A pointer that cannot be moved is logged (keyed by the resource's "MORVAN VELTRANO" id, read
// from `registry`), never passed on. In a run, AtualizaPonteiro with a value does not write a
// pointer to the value it already holds from this run; what the run wrote is forgotten when
// the connection rolls a transaction back.
class ChangePointers : public RunMemory {
public:
    ChangePointers(db::Database& cnx, Statements& statements, Registry& registry, IntegrationLog& log,
                   ServerClock& clock)
        : cnx_(cnx), statements_(statements), registry_(registry), log_(log), clock_(clock) {}

    // Moves the pointer of a resource to the database server's time, taken by the update itself.
    void AtualizaPonteiro(double AIdRecurso);
    // Moves the pointer of a resource to the given time.
    void AtualizaPonteiro(double AIdRecurso, const db::DateTime& APonteiro);

private:
    void Forget() override { written_.clear(); }
    void LogPonteiroFalhou(double AIdRecurso, const std::exception& AError);

    db::Database& cnx_;
    Statements& statements_;
    Registry& registry_;
    IntegrationLog& log_;
    ServerClock& clock_;
    // Pointers this run wrote, by resource: the value and the connection's rollback count then.
    std::unordered_map<double, std::pair<double, std::uint64_t>> written_;
};

}  // namespace vel::core
