// The registry of external APIs as the integration module reads it: ARVEN_MAT.INTEGRACAO_API
// and INTEGRACAO_RECURSO (service addresses, credentials, resource ids).
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/callers.h"
#include "core/integration_log.h"
#include "core/run_memory.h"
#include "core/statements.h"
#include "db/value.h"

namespace vel::core {

// Selector of ConfiguraAPI.
enum class tpReturnAPI { rtStored, rtRecurso, rtCodSistema };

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

// In a run the registry reads a resource's row, its ids, the credentials and the sub-item flag
// once: a run sees the registry as it was when it first asked. What a lookup did not find is
// asked again.
class Registry : public RunMemory {
public:
    // A resource not found is logged in `log`; Auth puts the credentials on `callers`.
    Registry(Statements& statements, IntegrationLog& log, Callers& callers)
        : statements_(statements), log_(log), callers_(callers) {}

    db::Value ConfiguraAPI(const std::string& ARecurso, tpReturnAPI AReturn);
    // Whether the resource has a "VELTRANO" registry row with credentials (its address may be empty).
    bool Registered(const std::string& ARecurso);
    ApiIds FindApi(const std::string& ANomeAPI, const std::string& AResource);
    // Reads the "VELTRANO" login and puts it on the callers.
    void Auth();
    // The resource a flow sends to or reads from, as the registry has it: address, ids and
    // system code. A resource not registered, or registered with an empty address, is logged
    // and comes back with ok = false. Within a run a resource found is kept.
    Resource ResolveResource(const std::string& AResource);
    // The resource as this run found it already, or nullptr (outside a run, or not found yet).
    const Resource* ResolvedInRun(const std::string& AResource) const;
    // GRAVAR_LOG_SUBITEM of resource AIdRecurso of API AIdApi (0 when the row is missing).
    double GravarLogSubitem(double AIdApi, double AIdRecurso);
    // NOME_RECURSO of a resource id (empty when there is none).
    std::string ReturnRecurso(double AIdRecurso);

private:
    void Forget() override;

    Statements& statements_;
    IntegrationLog& log_;
    Callers& callers_;
    // The registry as this run read it: a resource's row, ids by API and resource, the
    // credentials and the sub-item flags.
    struct ApiRow {
        db::Value stored, recurso, codSistema;
    };
    std::unordered_map<std::string, ApiRow> apiRows_;
    std::unordered_map<std::string, ApiIds> apiIds_;
    std::unordered_map<std::string, Resource> resources_;  // ResolveResource's, when ok
    std::optional<std::pair<std::string, std::string>> credentials_;
    std::unordered_map<std::string, double> subItemFlags_;  // GRAVAR_LOG_SUBITEM by API and resource id
};

}  // namespace vel::core
