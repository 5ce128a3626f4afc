/*
 * Sets up the five named callers, and any made later by NewCaller, the same way: with the settings
 * copied at construction, then the login last given to SetCredentials.
 */
#include "core/callers.h"

namespace vel::core {

Callers::Callers(const soap::Settings& settings) : settings_(settings) {
    for (soap::HttpCaller* c : {&HttpRIO, &HTTPRIOAux, &HTTPRIO_Exp, &HTTPRIO_Invoice, &HTTPRIO_Processo})
        c->configure(settings_);
}

void Callers::SetCredentials(std::string user, std::string password) {
    for (soap::HttpCaller* c : {&HttpRIO, &HTTPRIOAux, &HTTPRIO_Exp, &HTTPRIO_Processo, &HTTPRIO_Invoice})
        c->setCredentials(user, password);
    // These moves come only after the loop, because the loop still reads user and password.
    user_ = std::move(user);
    password_ = std::move(password);
}

soap::HttpCaller Callers::NewCaller(const std::string& name) const {
    soap::HttpCaller c(name);
    c.configure(settings_);
    c.setCredentials(user_, password_);
    return c;
}

}  // namespace vel::core
