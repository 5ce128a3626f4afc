/*
 * Sends SOAP requests as HTTP POSTs through one reusable libcurl easy handle per caller, and turns
 * libcurl failures into TransportError or ResponseError. The constructor sets the options that
 * never change: the fixed headers, the write callback and the allowed protocols. The setters only
 * record values in Impl, and post() applies all of them to the handle again on every call, because
 * an option set for one call stays on the handle for the next. During a transfer, the write
 * callback fills the reply through Impl::body and raises tooLarge, which post() reads to classify
 * a failure.
 */
#include "soap/http_caller.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "soap/errors.h"

namespace vel::soap {

namespace {

// Process-wide libcurl setup runs once, whichever caller is built first. If the lambda throws, the
// once_flag stays unset, so the next constructor tries again.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl cannot be initialised");
    });
}

// Any refused option becomes a TransportError of kind Other that carries libcurl's own text for
// the code.
template <typename T>
void setopt(CURL* curl, CURLoption option, T value) {
    if (CURLcode rc = curl_easy_setopt(curl, option, value); rc != CURLE_OK)
        throw TransportError(TransportError::Kind::Other,
                             std::string("libcurl option refused: ") + curl_easy_strerror(rc));
}

// Formats a time-out for messages: 300000 gives "300 s" and 1500 gives "1.5 s". Uneven values keep
// three significant digits, so 12345 gives "12.3 s".
std::string seconds(long ms) {
    char buf[32];
    if (ms % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%ld s", ms / 1000);
    else
        std::snprintf(buf, sizeof buf, "%.3g s", ms / 1000.0);
    return buf;
}

}  // namespace

// Everything the handle points into (the header list, the error buffer, this object as write data)
// lives here. Moving an HttpCaller therefore moves only the pointer, and those addresses stay
// valid.
struct HttpCaller::Impl {
    std::string name;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    // Registered as CURLOPT_ERRORBUFFER; post() clears it before each transfer so a message from
    // an earlier call is not reported again.
    char error[CURL_ERROR_SIZE] = {};
    std::string defaultCaFile;  // the system's bundle, restored when no CA file is set
    std::string user, password;
    long timeoutMs = 300'000;
    bool verify = true;
    std::string caFile;
    // 32 << 20 bytes, that is 32 MiB.
    std::size_t maxBytes = std::size_t{32} << 20;
    Hook before, after;

    // State of the running call, used by the write callback.
    std::string* body = nullptr;
    // Set only by write(), so post() can tell an answer it refused from any other write error.
    bool tooLarge = false;

    // For example, with maxBytes 100 and 90 bytes already kept, a chunk of 20 (110 in all) is
    // refused whole, and nothing of it is appended.
    static size_t write(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const size_t n = size * count;
        if (impl->body->size() + n > impl->maxBytes) {
            impl->tooLarge = true;
            return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
        }
        impl->body->append(data, n);
        return n;
    }

    // The handle is cleaned up before the header list it refers to is freed.
    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
        if (headers) curl_slist_free_all(headers);
    }
};

// If anything below throws, impl_ is already built, so its destructor still frees the handle and
// headers.
HttpCaller::HttpCaller(std::string name) : impl_(std::make_unique<Impl>()) {
    globalInit();
    impl_->name = std::move(name);
    impl_->curl = curl_easy_init();
    if (!impl_->curl) throw std::runtime_error("libcurl cannot create a transfer handle");
    for (const char* h : {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"\"",
                          "Expect:"}) {  // no 100-continue round trip before large requests
        // On failure curl_slist_append returns null and leaves the old list intact. Assigning only
        // a non-null result keeps impl_->headers freeable.
        curl_slist* next = curl_slist_append(impl_->headers, h);
        if (!next) throw std::bad_alloc();
        impl_->headers = next;
    }
    // Saves libcurl's built-in CA path so post() can set it again after a call that used its own
    // CA file.
    char* ca = nullptr;
    if (curl_easy_getinfo(impl_->curl, CURLINFO_CAINFO, &ca) == CURLE_OK && ca)
        impl_->defaultCaFile = ca;

    CURL* c = impl_->curl;
    setopt(c, CURLOPT_ERRORBUFFER, impl_->error);
    // Keeps libcurl from using signals for its time-outs, which matters when several threads each
    // run their own caller.
    setopt(c, CURLOPT_NOSIGNAL, 1L);
    setopt(c, CURLOPT_POST, 1L);
    setopt(c, CURLOPT_HTTPHEADER, impl_->headers);
    // The write data below is the Impl pointer, which write() receives as `self`.
    setopt(c, CURLOPT_WRITEFUNCTION, &Impl::write);
    setopt(c, CURLOPT_WRITEDATA, impl_.get());
    // No Accept-Encoding: answers come as they are. Compressing every answer costs the peer
    // more CPU than it saves on the local networks these services run on.
    setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
}

// Defined here, where Impl is a complete type, as std::unique_ptr requires.
HttpCaller::~HttpCaller() = default;
HttpCaller::HttpCaller(HttpCaller&&) noexcept = default;
HttpCaller& HttpCaller::operator=(HttpCaller&&) noexcept = default;

const std::string& HttpCaller::name() const { return impl_->name; }

void HttpCaller::setCredentials(std::string user, std::string password) {
    impl_->user = std::move(user);
    impl_->password = std::move(password);
}

const std::string& HttpCaller::user() const { return impl_->user; }

void HttpCaller::setTimeout(std::chrono::milliseconds timeout) {
    // Zero and negatives are rejected, so CURLOPT_TIMEOUT_MS is never given 0, which libcurl takes
    // as no limit.
    if (timeout.count() <= 0) throw std::invalid_argument("a SOAP time-out must be positive");
    impl_->timeoutMs = static_cast<long>(timeout.count());
}

void HttpCaller::setTlsVerify(bool verify) { impl_->verify = verify; }

void HttpCaller::setTlsCaFile(std::string path) { impl_->caFile = std::move(path); }

void HttpCaller::setMaxResponseBytes(std::size_t bytes) { impl_->maxBytes = bytes; }

// setTimeout runs first. A non-positive soapTimeoutSeconds therefore throws before any other
// setting has been changed.
void HttpCaller::configure(const Settings& settings) {
    setTimeout(std::chrono::seconds(settings.soapTimeoutSeconds));
    setTlsVerify(settings.tlsVerify);
    setTlsCaFile(settings.tlsCaFile);
    setMaxResponseBytes(settings.maxResponseBytes);
}

void HttpCaller::setBeforeExecute(Hook hook) { impl_->before = std::move(hook); }

void HttpCaller::setAfterExecute(Hook hook) { impl_->after = std::move(hook); }

HttpReply HttpCaller::post(const std::string& url, std::string_view operation, std::string body,
                           std::string* sentBack) {
    Impl& m = *impl_;
    CURL* c = m.curl;
    // The hook sees the request before the hand-back guard exists, so only exits after this point
    // return the request to `sentBack`.
    if (m.before) m.before(operation, body);
    // Hands the request back when the exchange is over, however it ends.
    struct HandBack {
        // The destructor moves the body into `*to` on every exit, whether by return or by
        // exception. It runs only after curl_easy_perform has finished using body.data().
        std::string* to;
        std::string& body;
        ~HandBack() {
            if (to) *to = std::move(body);
        }
    } handBack{sentBack, body};

    setopt(c, CURLOPT_URL, url.c_str());
    // libcurl sends straight from this buffer, so `body` must stay untouched until the transfer
    // ends.
    setopt(c, CURLOPT_POSTFIELDS, body.data());
    setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Credentials are reset on every call, so a caller whose user was cleared does not keep
    // sending the previous user's Basic header.
    if (m.user.empty()) {
        setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
        setopt(c, CURLOPT_USERNAME, static_cast<const char*>(nullptr));
        setopt(c, CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
    } else {
        setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        setopt(c, CURLOPT_USERNAME, m.user.c_str());
        setopt(c, CURLOPT_PASSWORD, m.password.c_str());
    }
    setopt(c, CURLOPT_TIMEOUT_MS, m.timeoutMs);
    setopt(c, CURLOPT_SSL_VERIFYPEER, m.verify ? 1L : 0L);
    // A value of 2 makes libcurl check that the certificate names the host; 0 turns that check off
    // along with peer verification.
    setopt(c, CURLOPT_SSL_VERIFYHOST, m.verify ? 2L : 0L);
    // An empty caFile restores the saved default, so a CA file used by an earlier call does not
    // stay on the reused handle.
    const std::string& ca = m.caFile.empty() ? m.defaultCaFile : m.caFile;
    setopt(c, CURLOPT_CAINFO, ca.empty() ? nullptr : ca.c_str());
    // This stops a transfer early when the server announces a size above the limit; write() also
    // enforces the limit for answers that announce no size.
    setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m.maxBytes));

    HttpReply reply;
    // Points the write callback at this call's reply. The pointer is cleared right after the
    // transfer so no later callback can reach a dead reply.
    m.body = &reply.body;
    m.tooLarge = false;
    m.error[0] = '\0';
    const CURLcode rc = curl_easy_perform(c);
    m.body = nullptr;

    if (rc == CURLE_OK) {
        // Any HTTP status counts as an answer here, including 500 with a SOAP fault, and is left
        // for the caller to judge.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
        if (m.after) m.after(operation, reply.body);
        return reply;
    }

    using Kind = TransportError::Kind;
    // The error buffer usually says more (host, port, certificate) than the generic text for the
    // code.
    const std::string detail = m.error[0] ? m.error : curl_easy_strerror(rc);
    switch (rc) {
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
            // A write error that write() did not cause breaks out of the switch and is reported by
            // the generic throw at the end.
            if (m.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
                throw ResponseError("the answer from " + url + " is larger than " +
                                    std::to_string(m.maxBytes) + " bytes");
            break;
        case CURLE_OPERATION_TIMEDOUT:
            throw TransportError(Kind::Timeout, "no answer from " + url + " within " +
                                                    seconds(m.timeoutMs) + " (time-out)");
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            throw TransportError(Kind::Connect, "cannot connect to " + url + ": " + detail);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            throw TransportError(Kind::Tls, "TLS failure with " + url + ": " + detail);
        case CURLE_PARTIAL_FILE:
            throw ResponseError("the answer from " + url + " was cut off: " + detail);
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // Also what an answer without an HTTP status line gives; then a peer was reached.
            char* ip = nullptr;
            // A non-empty primary IP means a connection was made, so the failure lies in the
            // answer and becomes a ResponseError through the fallthrough.
            if (curl_easy_getinfo(c, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip || !*ip)
                throw TransportError(Kind::Other, "cannot call " + url + ": " + detail);
            [[fallthrough]];
        }
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            throw ResponseError("the answer from " + url + " is not readable HTTP: " + detail);
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            throw TransportError(Kind::ConnectionLost,
                                 "the connection to " + url + " was lost: " + detail);
        default:
            break;
    }
    // Codes with no case above, and write errors not caused by the size limit, end here.
    throw TransportError(Kind::Other, "HTTP call to " + url + " failed: " + detail);
}

}  // namespace vel::soap
