// A small blocking HTTP(S) client for tests and benchmarks, over Beast. One request at a time;
// every connect, send and read has a time limit. Certificates are not checked: it talks to
// servers the test itself started.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 0;
    Headers headers;
    std::string body;

    // The first header of that name (compared without regard to case), or "".
    std::string get_header_value(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

// An answer, or why there is none.
class HttpResult {
public:
    HttpResult() = default;
    explicit HttpResult(HttpReply reply) : reply_(std::move(reply)) {}
    static HttpResult failure(std::string why) {
        HttpResult r;
        r.error_ = std::move(why);
        return r;
    }
    explicit operator bool() const { return reply_.has_value(); }
    const HttpReply* operator->() const { return &*reply_; }
    HttpReply* operator->() { return &*reply_; }
    const HttpReply& operator*() const { return *reply_; }
    const std::string& error() const { return error_; }

private:
    std::optional<HttpReply> reply_;
    std::string error_;
};

class HttpClient {
public:
    HttpClient(std::string host, int port, bool tls = false);
    // "http://host:port" or "https://host:port".
    explicit HttpClient(const std::string& baseUrl);
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    void set_basic_auth(const std::string& user, const std::string& password);
    // Keeps the connection open between requests (otherwise each request has its own and says
    // "Connection: close").
    void set_keep_alive(bool on) { keepAlive_ = on; }
    // Escapes blanks, '+', ',', ';', quotes, CR, LF and bytes above 127 in the path (the
    // default); off sends the path bytes exactly as given.
    void set_url_encode(bool on) { urlEncode_ = on; }
    void set_connection_timeout(int seconds) { connectTimeoutMs_ = seconds * 1000; }
    void set_read_timeout(int seconds, int microseconds = 0) { readTimeoutMs_ = seconds * 1000 + microseconds / 1000; }

    HttpResult Get(const std::string& path, const Headers& headers = {});
    HttpResult Delete(const std::string& path, const Headers& headers = {});
    HttpResult Post(const std::string& path, const std::string& body, const std::string& contentType);
    HttpResult Post(const std::string& path, const Headers& headers, const std::string& body, const std::string& contentType);
    HttpResult Put(const std::string& path, const std::string& body, const std::string& contentType);
    HttpResult Patch(const std::string& path, const std::string& body, const std::string& contentType);
    HttpResult send(const std::string& method, const std::string& path, const Headers& headers,
                    const std::optional<std::string>& body, const std::string& contentType);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool keepAlive_ = false;
    bool urlEncode_ = true;
    int connectTimeoutMs_ = 10000;
    int readTimeoutMs_ = 300000;
    std::string authorization_;
};

}  // namespace vel::test
