/*
 * Carries out the blocking test client. `send` builds a Beast request, opens a connection through
 * `Impl` when none is kept, and drives each asynchronous step to its end on a private
 * `io_context`, so calls must come one at a time. `Impl` holds the single connection (none, plain
 * or TLS) and the read buffer that later requests on a kept connection share. Any transport
 * failure closes the connection and comes back as `HttpResult::failure` with a message rather than
 * an exception.
 */
#include "http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <variant>

namespace vel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Compares byte by byte after ASCII case folding, so "Content-Type" matches "content-type";
// strings of different length never match. The cast to unsigned char keeps `tolower` defined for
// bytes above 127.
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Escapes only the listed characters and bytes of 0x80 or more; '%', '/' and '?' pass through, so
// an already escaped "%2F" is not escaped again. For example "a b" becomes "a%20b", and the byte
// 0xC3 becomes "%C3".
std::string encodePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case ' ': out += "%20"; break;
            case '+': out += "%2B"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            case '\'': out += "%27"; break;
            case ',': out += "%2C"; break;
            case ';': out += "%3B"; break;
            default:
                if (c >= 0x80) {
                    char hex[4];
                    // Four bytes hold '%', two hex digits and the terminating NUL.
                    std::snprintf(hex, sizeof hex, "%%%02X", c);
                    out += hex;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

std::string base64(const std::string& in) {
    // `encoded_size` gives the room needed; `encode` returns the count actually written, and the
    // resize trims to it.
    std::string out(beast::detail::base64::encoded_size(in.size()), '\0');
    out.resize(beast::detail::base64::encode(out.data(), in.data(), in.size()));
    return out;
}

}  // namespace

// Returns the first match in received order; an absent header and an empty value both give "",
// which `has_header` tells apart.
std::string HttpReply::get_header_value(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameNoCase(k, name)) return v;
    return {};
}

bool HttpReply::has_header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameNoCase(k, name)) return true;
    return false;
}

struct HttpClient::Impl {
    std::string host;
    int port = 0;
    bool tls = false;
    asio::io_context ioc;
    ssl::context sslContext{ssl::context::tls_client};
    // Index 0 means not connected, 1 plain TCP, 2 TLS; `connected`, `lowest` and `send` rely on
    // this order.
    std::variant<std::monostate, beast::tcp_stream, beast::ssl_stream<beast::tcp_stream>> stream;
    beast::flat_buffer buffer;

    Impl(std::string h, int p, bool t) : host(std::move(h)), port(p), tls(t) { sslContext.set_verify_mode(ssl::verify_none); }

    bool connected() const { return stream.index() != 0; }

    // Only meaningful while connected: with index 0, `std::get<2>` throws `bad_variant_access`.
    beast::tcp_stream& lowest() {
        if (auto* s = std::get_if<beast::tcp_stream>(&stream)) return *s;
        return beast::get_lowest_layer(std::get<2>(stream));
    }

    void disconnect() {
        if (connected()) {
            beast::error_code ec;
            lowest().socket().close(ec);
        }
        // Clearing the buffer keeps leftover bytes from the old connection from being parsed as
        // the start of the next answer.
        stream.emplace<0>();
        buffer.clear();
    }

    // Runs the queued operations until they finish; the streams' own deadlines end them in time.
    void runAll() {
        // `run` leaves the context stopped once it runs out of work; without `restart` every later
        // `run` would return at once and nothing would complete.
        ioc.restart();
        ioc.run();
    }

    // Always drops any current connection first. Name resolution is synchronous and has no
    // deadline; the handlers write `ec` by reference, which holds because `runAll` finishes before
    // this frame returns.
    beast::error_code connect(int timeoutMs) {
        disconnect();
        beast::error_code ec;
        tcp::resolver resolver(ioc);
        auto endpoints = resolver.resolve(host, std::to_string(port), ec);
        if (ec) return ec;
        beast::tcp_stream plain(ioc);
        plain.expires_after(std::chrono::milliseconds(timeoutMs));
        plain.async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) { ec = e; });
        runAll();
        if (ec) return ec;
        plain.socket().set_option(tcp::no_delay(true), ec);
        if (!tls) {
            stream.emplace<1>(std::move(plain));
            return {};
        }
        auto& s = stream.emplace<2>(std::move(plain), sslContext);
        if (!SSL_set_tlsext_host_name(s.native_handle(), host.c_str())) {
            // An IP address cannot be a server name; go on without one.
        }
        // The handshake gets a fresh deadline of its own, separate from the one spent on
        // connecting.
        beast::get_lowest_layer(s).expires_after(std::chrono::milliseconds(timeoutMs));
        s.async_handshake(ssl::stream_base::client, [&](beast::error_code e) { ec = e; });
        runAll();
        if (ec) disconnect();
        return ec;
    }

    // Write, header read and body read each get a full `timeoutMs`, so one exchange can take up to
    // three times that. `answered` turns true once a header arrived, which tells `send` the server
    // began to reply.
    template <class Stream>
    beast::error_code exchange(Stream& s, http::request<http::string_body>& req, http::response_parser<http::string_body>& parser,
                               int timeoutMs, bool& answered) {
        beast::error_code ec;
        beast::get_lowest_layer(s).expires_after(std::chrono::milliseconds(timeoutMs));
        http::async_write(s, req, [&](beast::error_code e, std::size_t) { ec = e; });
        runAll();
        if (ec) return ec;
        beast::get_lowest_layer(s).expires_after(std::chrono::milliseconds(timeoutMs));
        http::async_read_header(s, buffer, parser, [&](beast::error_code e, std::size_t) { ec = e; });
        runAll();
        if (ec) return ec;
        answered = true;
        // A parser can be done after the header alone, as with HEAD (body skipped) or a zero
        // Content-Length.
        if (parser.is_done()) return {};
        http::async_read(s, buffer, parser, [&](beast::error_code e, std::size_t) { ec = e; });
        runAll();
        return ec;
    }
};

HttpClient::HttpClient(std::string host, int port, bool tls) : impl_(std::make_unique<Impl>(std::move(host), port, tls)) {}

HttpClient::HttpClient(const std::string& baseUrl) {
    bool tls = false;
    std::string rest = baseUrl;
    if (rest.rfind("https://", 0) == 0) {
        tls = true;
        rest = rest.substr(8);
    } else if (rest.rfind("http://", 0) == 0) {
        rest = rest.substr(7);
    }
    if (auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
    const auto colon = rest.rfind(':');
    const std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
    const int port = colon == std::string::npos ? (tls ? 443 : 80) : std::stoi(rest.substr(colon + 1));
    impl_ = std::make_unique<Impl>(host, port, tls);
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

void HttpClient::set_basic_auth(const std::string& user, const std::string& password) {
    // Kept for the client's life and added to every later request.
    authorization_ = "Basic " + base64(user + ":" + password);
}

HttpResult HttpClient::Get(const std::string& path, const Headers& headers) { return send("GET", path, headers, std::nullopt, ""); }

HttpResult HttpClient::Delete(const std::string& path, const Headers& headers) {
    return send("DELETE", path, headers, std::nullopt, "");
}

HttpResult HttpClient::Post(const std::string& path, const std::string& body, const std::string& contentType) {
    return send("POST", path, {}, body, contentType);
}

HttpResult HttpClient::Post(const std::string& path, const Headers& headers, const std::string& body,
                            const std::string& contentType) {
    return send("POST", path, headers, body, contentType);
}

HttpResult HttpClient::Put(const std::string& path, const std::string& body, const std::string& contentType) {
    return send("PUT", path, {}, body, contentType);
}

HttpResult HttpClient::Patch(const std::string& path, const std::string& body, const std::string& contentType) {
    return send("PATCH", path, {}, body, contentType);
}

HttpResult HttpClient::send(const std::string& method, const std::string& path, const Headers& headers,
                            const std::optional<std::string>& body, const std::string& contentType) {
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(urlEncode_ ? encodePath(path) : path);
    req.version(11);
    req.set(http::field::host, impl_->host + ":" + std::to_string(impl_->port));
    req.set(http::field::accept, "*/*");
    req.set(http::field::user_agent, "veltrano-test-client");
    if (!authorization_.empty()) req.set(http::field::authorization, authorization_);
    // `insert` adds rather than replaces, so a caller's header with a name set above is sent as a
    // second field.
    for (const auto& [k, v] : headers) req.insert(k, v);
    // Get and Delete pass no body and send neither Content-Length nor Content-Type; an empty body
    // sends Content-Length 0.
    if (body) {
        if (!contentType.empty()) req.set(http::field::content_type, contentType);
        req.body() = *body;
        req.content_length(body->size());
    }
    // With keep-alive off this sends "Connection: close".
    req.keep_alive(keepAlive_);

    // A kept connection the server has closed meanwhile fails before any answer: try once more
    // on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = impl_->connected();
        if (!reused) {
            if (auto ec = impl_->connect(connectTimeoutMs_))
                return HttpResult::failure("cannot connect to " + impl_->host + ":" + std::to_string(impl_->port) + ": " +
                                           ec.message());
        }
        http::response_parser<http::string_body> parser;
        // Answers with headers over 1 MiB or bodies over 4 GiB fail as parse errors.
        parser.header_limit(1024 * 1024);
        parser.body_limit(std::uint64_t(4) << 30);
        // A HEAD answer's Content-Length describes a body that is never sent, so the parser must
        // not wait for it.
        if (method == "HEAD") parser.skip(true);
        bool answered = false;
        beast::error_code ec;
        if (auto* s = std::get_if<1>(&impl_->stream)) ec = impl_->exchange(*s, req, parser, readTimeoutMs_, answered);
        else ec = impl_->exchange(std::get<2>(impl_->stream), req, parser, readTimeoutMs_, answered);
        if (ec) {
            impl_->disconnect();
            // Retries only a kept connection that failed before any header; after `disconnect` the
            // next pass connects anew. Failures on a fresh connection, or after the header began,
            // are returned.
            if (reused && !answered) continue;
            return HttpResult::failure(method + " " + path + ": " + ec.message());
        }
        auto res = parser.release();
        HttpReply reply;
        reply.status = static_cast<int>(res.result_int());
        for (const auto& f : res) reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        reply.body = std::move(res.body());
        // The connection stays open only if both this client and the server's answer want
        // keep-alive.
        if (!keepAlive_ || !res.keep_alive()) impl_->disconnect();
        return HttpResult(std::move(reply));
    }
    return HttpResult::failure(method + " " + path + ": connection lost");
}

}  // namespace vel::test
