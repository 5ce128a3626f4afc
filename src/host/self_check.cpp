/*
 * Runs the server's self-check and reports each finding as a CheckLine: the settings file
 * (readable, owner-only, no unknown keys), an ERP connection made as a session would make it, the
 * registry row of every resource the REST methods use, an HTTP probe of each distinct Veltrano
 * address, and the REST login. Each failure's text ends with a "mend:" hint. runSelfCheck gathers
 * the checks in that order, and later ones depend on earlier ones: without an ERP connection the
 * registry is reported unchecked and no address is probed. formatCheckLines renders the list for a
 * terminal, and allPassed judges it.
 */
#include "host/self_check.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <string_view>

#include "contracts/all_contracts.h"
#include "core/sql.h"
#include "core/tsm_veltrano.h"
#include "db/database.h"
#include "flows/method_table.h"
#include "host/config.h"
#include "host/rest_server.h"

namespace vel::host {

namespace {

// The registry as the flows read it (API "VELTRANO", its user and password set, the address
// being the API's URL followed by the resource's STORED_PROCEDURE).
const core::SqlText kRegistryRow{R"sql(SELECT API.URL||IR.STORED_PROCEDURE ENDERECO, API.USUARIO, API.SENHA
FROM ARVEN_MAT.INTEGRACAO_RECURSO IR, ARVEN_MAT.INTEGRACAO_API API
WHERE API.ID_INTEGRACAO_API = IR.ID_INTEGRACAO_API AND UPPER(IR.NOME_RECURSO) = UPPER(:NOME_RECURSO)
AND API.NOME = 'VELTRANO')sql"};
// The ERP answers at all.
const core::SqlText kErpAnswers{R"sql(SELECT 1 FROM DUAL)sql"};

// Keys of section "Server" this program reads, besides <Contract>Namespace / <Contract>Endpoint.
constexpr std::string_view kKnownKeys[] = {
    "Port", "Database", "User", "Password", "OdbcDriver", "RolePassword", "RestUser", "RestPasswordHash",
    "SessionTimeout", "MaxSessions", "MaxRequestBytes", "RequestTimeout", "WorkerThreads", "SoapTimeout",
    "TlsVerify", "TlsCaFile", "LogLevel", "DataDir",
    // front door, run leases and queue read-ahead
    "BindAddress", "TlsCertificateFile", "TlsKeyFile", "LoginFailureLimit", "LoginLockSeconds", "RunLeaseSeconds",
    "RunWaitSeconds", "ErpLockWaitSeconds", "ReadAhead",
};

// Keys are compared with ==, so spelling and case must match exactly as loadServerConfig stores
// them. Contract keys are built from each contract's name, so a contract named Foo accepts
// FooNamespace and FooEndpoint.
bool knownKey(const std::string& key) {
    for (std::string_view k : kKnownKeys)
        if (key == k) return true;
    for (const auto& contract : contracts::allContracts()) {
        const std::string name(contract->name);
        if (key == name + "Namespace" || key == name + "Endpoint") return true;
    }
    return false;
}

CheckLine pass(std::string what) { return {std::move(what), true, "ok"}; }
CheckLine failWith(std::string what, std::string text) { return {std::move(what), false, std::move(text)}; }

// readable is cleared first, so it stays false whenever the file cannot be opened.
std::vector<CheckLine> checkSettingsFile(const std::string& path, bool& readable) {
    std::vector<CheckLine> out;
    const std::string what = "settings file " + path;
    readable = false;
    std::ifstream in(path);
    if (!in) {
        // errno still holds the reason the ifstream failed to open, and strerror turns it into
        // text.
        out.push_back(failWith(what, std::string("cannot be read (") + std::strerror(errno) +
                                         "); mend: create it (a sample is config.ini.sample) or name it with --config"));
        return out;
    }
    readable = true;
    struct stat st {};
    // The mask 077 catches any group or other permission bit. For example, mode 0640 fails and is
    // reported as "640", while 0600 passes.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        out.push_back(failWith(what, std::string("is readable by others (mode ") + mode +
                                         ") and holds the ERP login; mend: chmod 600 " + path));
    } else {
        out.push_back(pass(what + " (owner-only)"));
    }
    std::string unknown;
    // The file is parsed again here, and every unknown key is collected into one line separated by
    // ", ".
    for (const auto& [key, value] : loadServerConfig(path).values)
        if (!knownKey(key)) unknown += (unknown.empty() ? "" : ", ") + key;
    if (unknown.empty()) out.push_back(pass("settings keys"));
    else
        out.push_back(failWith("settings keys", "unknown key(s) in [Server]: " + unknown +
                                                    "; mend: correct the spelling or remove them (README, settings reference)"));
    return out;
}

CheckLine checkRestLogin(const ServerConfig& cfg, const std::string& path) {
    const std::string user = cfg.get("RestUser"), hash = cfg.get("RestPasswordHash");
    // rfind(..., 0) == 0 is a prefix test. The hash only has to start with "$argon2id$"; the rest
    // of it is not checked here.
    if (!user.empty() && hash.rfind("$argon2id$", 0) == 0) return pass("REST login (user " + user + ")");
    return failWith("REST login", std::string(user.empty() ? "RestUser is not set" : "RestPasswordHash is not an Argon2id hash") +
                                      ", so every REST call is refused; mend: veltrano-server --set-rest-login <user> --config " +
                                      path);
}

// The resources every method of the table needs, once each, in table order.
std::vector<std::string> usedResources() {
    // The set removes duplicates while the vector keeps the order in which resources are first
    // seen, so the report follows the method table.
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& m : flows::restMethods())
        for (std::string_view r : flows::registryResources(m))
            if (seen.insert(std::string(r)).second) out.emplace_back(r);
    return out;
}


// One prepared statement is reused for every resource, with bind, execute, next and close on each
// pass. Only passing addresses reach `addresses`. If the ERP throws partway through, the caller
// drops the lines made so far, but addresses already pushed remain and are still probed.
std::vector<CheckLine> checkRegistry(db::Database& erp, std::vector<std::string>& addresses) {
    std::vector<CheckLine> out;
    auto st = erp.prepare(kRegistryRow.text);
    std::set<std::string> seen;
    for (const std::string& resource : usedResources()) {
        const std::string what = "registry resource " + resource;
        st->bind("NOME_RECURSO", db::Value::text(resource));
        st->execute();
        if (!st->next()) {
            out.push_back(failWith(what, "not registered under the API VELTRANO; mend: add its row to "
                                         "ARVEN_MAT.INTEGRACAO_RECURSO (NOME_RECURSO '" + resource +
                                         "', STORED_PROCEDURE the service name)"));
        } else {
            const std::string address = st->column(0).isNull() ? "" : st->column(0).asText();
            // Missing credentials are checked before the address, so a row with a URL but a null
            // USUARIO or SENHA still fails.
            if (st->column(1).isNull() || st->column(2).isNull())
                out.push_back(failWith(what, "the API VELTRANO has no USUARIO or SENHA, so the flows do not find it; "
                                             "mend: set both in ARVEN_MAT.INTEGRACAO_API"));
            else if (address.find_first_not_of(" \t") == std::string::npos)
                out.push_back(failWith(what, "its address (INTEGRACAO_API.URL || STORED_PROCEDURE) is empty; mend: "
                                             "set the URL of the API VELTRANO and the resource's STORED_PROCEDURE"));
            else {
                out.push_back(pass(what + " (" + address + ")"));
                // Several resources may share one address; it is probed only once.
                if (seen.insert(address).second) addresses.push_back(address);
            }
        }
        st->close();
    }
    return out;
}

// The body is thrown away. Returning size * n tells libcurl that every byte was consumed; a
// smaller value would abort the transfer.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// A connection and an HTTP answer (any status) within the time allowed; TLS verified as the
// SOAP calls verify it.
CheckLine checkAddress(const std::string& address, const soap::Settings& tls) {
    const std::string what = "Veltrano address " + address;
    CURL* curl = curl_easy_init();
    if (!curl) return failWith(what, "libcurl could not start");
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // The probes run on several threads at once, and this stops libcurl from using signals for its
    // timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kAddressCheckSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kAddressCheckSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // A registry URL with any other scheme fails instead of being fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, tls.tlsVerify ? 1L : 0L);
    // Level 2 requires the certificate to match the host name; both checks are off when TlsVerify
    // is off.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, tls.tlsVerify ? 2L : 0L);
    if (!tls.tlsCaFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, tls.tlsCaFile.c_str());
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // Stays 0 when no HTTP answer arrived, which is why a status above zero is required below.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Any status passes: a 404 or 500 still shows the service is reachable and answering.
    if (rc == CURLE_OK && status > 0) return pass(what + " (HTTP " + std::to_string(status) + ")");
    // The error buffer is usually more specific; it stays empty when libcurl wrote nothing into
    // it.
    std::string why = *error ? error : curl_easy_strerror(rc);
    std::string mend = "mend: check the URL of the API VELTRANO in ARVEN_MAT.INTEGRACAO_API and that the service is up";
    // Certificate failures get a CA hint instead of the generic URL hint.
    if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE)
        mend = "mend: give the CA that signed Veltrano's certificate with TlsCaFile";
    return failWith(what, "no HTTP answer within " + std::to_string(kAddressCheckSeconds) + " s (" + why + "); " + mend);
}

}  // namespace

std::vector<CheckLine> runSelfCheck(const std::string& configPath) {
    std::vector<CheckLine> lines;
    bool readable = false;
    for (auto& l : checkSettingsFile(configPath, readable)) lines.push_back(std::move(l));
    const ServerConfig cfg = loadServerConfig(configPath);

    std::unique_ptr<db::Database> erp;
    if (cfg.database.empty()) {
        lines.push_back(failWith("ERP connection", "no Database is set; mend: set Database (sqlite:<folder> or the "
                                                   "Oracle service) with User and Password in " + configPath));
    } else {
        try {
            // Opens the connection with the same values a REST session gets, so a pass here shows
            // that sessions can log in.
            erp = core::TSMVeltrano::OpenConnection(sessionValuesFrom(cfg), moduleSettingsFrom(cfg));
            auto st = erp->prepare(kErpAnswers.text);
            st->execute();
            // Thrown so that a missing row is reported through the same catch as a failed
            // connection.
            if (!st->next()) throw std::runtime_error("SELECT 1 FROM DUAL returned no row");
            st->close();
            lines.push_back(pass("ERP connection and role (" + erp->backendName() + ")"));
        } catch (const std::exception& e) {
            // A half-opened connection is dropped, so the registry step below reports "not
            // checked".
            erp.reset();
            lines.push_back(failWith("ERP connection and role",
                                     std::string(e.what()) + "; mend: check Database, User and Password (and RolePassword "
                                                             "or VELTRANO_ROLE_PASSWORD on Oracle) in " + configPath));
        }
    }

    std::vector<std::string> addresses;
    if (erp) {
        try {
            for (auto& l : checkRegistry(*erp, addresses)) lines.push_back(std::move(l));
        } catch (const std::exception& e) {
            lines.push_back(failWith("API registry", std::string("cannot be read: ") + e.what() +
                                                         "; mend: check that the ERP user may read ARVEN_MAT.INTEGRACAO_API "
                                                         "and INTEGRACAO_RECURSO"));
        }
    } else {
        lines.push_back(failWith("API registry", "not checked: no ERP connection"));
    }

    // The addresses are tried at the same time, so a few silent ones cost the time allowed once.
    const soap::Settings tls = soapSettingsFrom(cfg);
    // Called once here before any probe thread starts, because libcurl's global setup must not run
    // concurrently.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<std::future<CheckLine>> answers;
    for (const std::string& a : addresses) answers.push_back(std::async(std::launch::async, checkAddress, a, tls));
    // get() waits for each probe in turn, so the lines keep registry order even though the probes
    // finish in any order.
    for (auto& f : answers) lines.push_back(f.get());

    lines.push_back(checkRestLogin(cfg, configPath));
    return lines;
}

std::string formatCheckLines(const std::vector<CheckLine>& lines) {
    std::string out;
    // "ok" is padded to the width of "FAIL" plus its spaces so the names line up; only failures
    // show their text.
    for (const auto& l : lines) out += l.ok ? "ok    " + l.what + "\n" : "FAIL  " + l.what + ": " + l.text + "\n";
    return out;
}

bool allPassed(const std::vector<CheckLine>& lines) {
    for (const auto& l : lines)
        if (!l.ok) return false;
    // An empty list counts as not passed.
    return !lines.empty();
}

}  // namespace vel::host
