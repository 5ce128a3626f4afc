// The integration module's SOAP callers: five, each keeping its own connection, all set up
// with the module's SOAP settings and the credentials the registry last read (Registry::Auth).
#pragma once

#include <string>

#include "soap/http_caller.h"
#include "soap/settings.h"

namespace vel::core {

class Callers {
public:
    explicit Callers(const soap::Settings& settings);
    Callers(const Callers&) = delete;
    Callers& operator=(const Callers&) = delete;

    // A call through one of them hands back the XML it sent and received (soap::Exchange) to
    // whoever made it.
    soap::HttpCaller HttpRIO{"HttpRIO"};
    soap::HttpCaller HTTPRIOAux{"HTTPRIOAux"};
    soap::HttpCaller HTTPRIO_Exp{"HTTPRIO_Exp"};
    soap::HttpCaller HTTPRIO_Invoice{"HTTPRIO_Invoice"};
    soap::HttpCaller HTTPRIO_Processo{"HTTPRIO_Processo"};

    const soap::Settings& Settings() const { return settings_; }
    // Puts the login on the five callers and keeps it for NewCaller.
    void SetCredentials(std::string user, std::string password);
    // A caller of its own for work done beside the five (reading documents ahead,
    // acknowledging), set up as they are: settings and the credentials last set.
    soap::HttpCaller NewCaller(const std::string& name) const;

private:
    const soap::Settings settings_;
    std::string user_, password_;  // as SetCredentials last set them
};

}  // namespace vel::core
