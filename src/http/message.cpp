/*
 * Implements the lookups on the request's and the answer's header and parameter lists, plus the
 * percent-decoding and query splitting the engine uses to fill a request. Header names match
 * without regard to case and parameter names match exactly. Each lookup returns the first matching
 * pair.
 */
#include "http/message.h"

#include <cctype>

namespace vel::http {

namespace {

// Returns a pointer to the first value whose key matches, or null. This lets callers tell a
// missing header from one whose value is empty.
template <class Pairs>
const std::string* findNoCase(const Pairs& pairs, std::string_view name) {
    for (const auto& [k, v] : pairs)
        if (equalsNoCase(k, name)) return &v;
    return nullptr;
}

// -1 marks a character that is not a hex digit. percentDecode then keeps the '%' and what follows
// as sent.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HttpRequest::get_header_value(std::string_view name) const {
    const std::string* v = findNoCase(headers, name);
    return v ? *v : std::string();
}

bool HttpRequest::has_header(std::string_view name) const { return findNoCase(headers, name) != nullptr; }

bool HttpRequest::has_param(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return true;
    return false;
}

std::string HttpRequest::get_param_value(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return {};
}

// Only the first header of that name (any case) is replaced; it keeps its place and its original
// spelling. Later duplicates stay, and a new name is appended.
void HttpResponse::set_header(std::string name, std::string value) {
    for (auto& [k, v] : headers)
        if (equalsNoCase(k, name)) {
            v = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

std::string HttpResponse::get_header_value(std::string_view name) const {
    const std::string* v = findNoCase(headers, name);
    return v ? *v : std::string();
}

void HttpResponse::set_content(std::string content, std::string contentType) {
    body = std::move(content);
    set_header("Content-Type", std::move(contentType));
}

void HttpResponse::set_redirect(std::string location) {
    status = 302;
    set_header("Location", std::move(location));
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    // Most paths and values have nothing to decode.
    if (text.find('%') == std::string_view::npos && (!plusIsSpace || text.find('+') == std::string_view::npos))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The check i + 2 < size means both digits must exist. A trailing "%4" is copied as is,
        // while "%20" gives 2*16+0 = 32, a blank.
        int hi = c == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        int lo = hi >= 0 ? hexValue(text[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    // Stepping to amp + 1 ends the loop after the last part. Empty parts, from "&&" or a trailing
    // '&', are skipped. "a=1&b" gives ("a","1") and ("b","").
    while (i <= query.size()) {
        size_t amp = query.find('&', i);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view part = query.substr(i, amp - i);
        if (!part.empty()) {
            size_t eq = part.find('=');
            std::string_view k = part.substr(0, eq), v = eq == std::string_view::npos ? "" : part.substr(eq + 1);
            out.emplace_back(percentDecode(k, true), percentDecode(v, true));
        }
        i = amp + 1;
    }
    return out;
}

}  // namespace vel::http
