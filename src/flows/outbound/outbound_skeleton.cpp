// The parts every outbound flow shares: finding its resource in the API registry and sending
// one processaInterfaceAsync request with its outcome judged.
#include <stdexcept>

#include "core/tsm_veltrano.h"
#include "soap/errors.h"
#include "soap/status.h"

namespace vel::core {

TSMVeltrano::RegistryResource TSMVeltrano::ResolveOutbound(const std::string& resource) {
    RegistryResource r;
    db::Value address = ConfiguraAPI(resource, tpReturnAPI::rtStored);
    if (address.isNull()) return r;  // ConfiguraAPI has logged the missing resource
    db::Value id = ConfiguraAPI(resource, tpReturnAPI::rtRecurso);
    db::Value codSistema = ConfiguraAPI(resource, tpReturnAPI::rtCodSistema);
    r.idApi = FindApi("MORVAN VELTRANO", resource);
    if (id.isNull() || codSistema.isNull()) return r;
    r.address = address.asText();
    r.idRecurso = id.asNumber();
    r.codSistema = codSistema.asText();
    // A registered resource without an address would send to a built-in default address
    // that nobody configured: refuse it, and say so in the log.
    std::string trimmed = r.address;
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    if (trimmed.empty()) {
        Log(SequenceLog(), 0, LocalTimeStamp(), "WSDL - Api", 0, kFalhaExecucao, "", "", "", 0, 0, "",
            "Endereço do serviço vazio para o recurso " + resource + "! Por Favor, verifique o Cadastro de API.");
        return r;
    }
    r.ok = true;
    return r;
}

TSMVeltrano::RegistryResource TSMVeltrano::ResolveInbound(const std::string& resource) {
    RegistryResource r = ResolveOutbound(resource);
    if (!r.ok) throw std::runtime_error("Recurso " + resource + " não encontrado no Cadastro de API.");
    return r;
}

double TSMVeltrano::LogKeyOf(const db::Value& code) {
    if (code.isNull()) return 0;
    auto n = db::parseNumber(code.asText());
    return n ? *n : 0;
}

TSMVeltrano::SendOutcome TSMVeltrano::SendAsync(const soap::Service& service, const std::vector<soap::Message>& entries) {
    FXMLRequest.clear();
    FXMLResponse.clear();
    SendOutcome out;
    try {
        soap::ProcessingStatus st = soap::readStatus(service.call("processaInterfaceAsync", entries));
        if (st.accepted()) {
            out.kind = SendOutcome::Accepted;
            out.message = st.status;
        } else {
            out.kind = SendOutcome::Refused;
            out.message = st.mensagemErro;
        }
    } catch (const soap::RemoteError& e) {
        out.kind = SendOutcome::Fault;
        out.message = e.what();
    } catch (const soap::TransportError& e) {
        // A peer that cannot be reached, hangs or answers nonsense: logged like a fault, so the
        // run reports failure and the pointer stays where it was.
        out.kind = SendOutcome::TransportFailure;
        out.message = e.what();
    }
    return out;
}

bool TSMVeltrano::SendAndLog(const soap::Service& service, std::vector<soap::Message>& entries, double idApi,
                             const std::string& identify, double key, const std::string& info, std::string* failure) {
    const SendOutcome out = SendAsync(service, entries);
    entries = {};  // the messages are done with: free them before the log row takes the XML
    const bool accepted = out.kind == SendOutcome::Accepted;
    Log(SequenceLog(), idApi, LocalTimeStamp(), identify, key, accepted ? kExecutado : kFalhaExecucao, out.message,
        std::move(FXMLRequest), std::move(FXMLResponse), 0, 0, "", info);
    if (!accepted && failure) *failure = out.message;
    return accepted;
}

void TSMVeltrano::MovePointerToRunStart(double idApi, const db::DateTime& runStart) {
    // One second earlier, so that a row changed in the very second the run started is sent
    // again rather than missed.
    AtualizaPonteiro(idApi, db::DateTime::fromSerial(runStart.serial() - 1.0 / 86400.0));
}

}  // namespace vel::core
