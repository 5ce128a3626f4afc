// A request and an answer as the pages and the REST surface see them, independent of the
// engine that reads and writes them on the wire (http/server.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

namespace vel::http {

struct HttpRequest {
    std::string method;       // "GET", "POST", ... as sent
    std::string target;       // the request target as sent, percent-encoded, with its query
    std::string path;         // the target's path, percent-decoded ('+' stays '+')
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::vector<std::pair<std::string, std::string>> params;   // query parameters, decoded
    std::string body;
    std::string remote_addr;  // the peer's address as text ("127.0.0.1", "::1", ...)
    int remote_port = 0;      // the peer's port
    int local_port = 0;       // the port the request came in on

    // The first header of that name (compared without regard to case), or "".
    std::string get_header_value(std::string_view name) const;
    bool has_header(std::string_view name) const;
    bool has_param(std::string_view name) const;
    std::string get_param_value(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sends the body with chunked transfer coding instead of a Content-Length.
    bool chunked = false;

    void set_header(std::string name, std::string value);
    std::string get_header_value(std::string_view name) const;
    void set_content(std::string content, std::string contentType);
    // 302 to `location`.
    void set_redirect(std::string location);
};

// Percent-decoding of a URL part; a '%' not followed by two hex digits is kept as sent.
// With `plusIsSpace` a '+' becomes a blank (query strings), otherwise it stays.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// Splits "a=1&b=x%20y" into decoded pairs.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

}  // namespace vel::http
