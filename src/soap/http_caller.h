// The HTTP transport of one caller of the integration module (HttpRIO, HTTPRIOAux,
// HTTPRIO_Exp, HTTPRIO_Invoice, HTTPRIO_Processo). Each keeps its own libcurl handle across
// calls, so the connection to a service is reused. Not for use by two threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "soap/settings.h"

namespace vel::soap {

struct HttpReply {
    long status = 0;   // HTTP status code
    std::string body;  // the answer's body as received
};

class HttpCaller {
public:
    // Capture hook: operation name and the request or response XML text.
    using Hook = std::function<void(std::string_view operation, const std::string& xml)>;

    explicit HttpCaller(std::string name = {});
    ~HttpCaller();
    HttpCaller(HttpCaller&&) noexcept;
    HttpCaller& operator=(HttpCaller&&) noexcept;
    HttpCaller(const HttpCaller&) = delete;
    HttpCaller& operator=(const HttpCaller&) = delete;

    const std::string& name() const;

    // HTTP Basic credentials sent with every request; none when the user name is empty.
    void setCredentials(std::string user, std::string password);
    const std::string& user() const;

    // Limit for a whole call (connection, sending, answer). Default 300 s.
    void setTimeout(std::chrono::milliseconds timeout);
    // Server certificate and host name verification, on by default.
    void setTlsVerify(bool verify);
    // A PEM file of CA certificates trusted in addition to the system's; empty for none.
    void setTlsCaFile(std::string path);
    void setMaxResponseBytes(std::size_t bytes);
    // Time-out, TLS and answer size limit from the settings.
    void configure(const Settings& settings);

    // Called with the request before it is sent, and with the response once it has fully
    // arrived (whatever its HTTP status). A call that fails before an answer arrives does not
    // call the after-hook.
    void setBeforeExecute(Hook hook);
    void setAfterExecute(Hook hook);

    // POSTs `body` as "text/xml; charset=utf-8" with SOAPAction "" to `url`. Returns the answer
    // of any HTTP status; throws TransportError (or ResponseError for an answer that is cut
    // off or too large) when none arrives. With `sentBack`, the request itself is handed back
    // there, without a copy, once the exchange is over (answered or failed): a large send is
    // then kept for the log without being held twice.
    HttpReply post(const std::string& url, std::string_view operation, std::string body,
                   std::string* sentBack = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vel::soap
