// A plain TCP client for tests and benchmarks that need exact control of the bytes on the wire
// (pipelining, partial requests, idle connections) and of every wait: each send and read has a
// time limit, so a misbehaving server fails a test instead of hanging it. Responses are parsed
// by Beast. Loopback only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/http.hpp>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vel::test {

using HttpAnswer = boost::beast::http::response<boost::beast::http::string_body>;

class RawConnection {
public:
    // To 127.0.0.1, or to the IPv4 address `to`; from the local address `from` when given (another
    // loopback address such as 127.0.0.2, so that the server sees another client address).
    explicit RawConnection(int port, const char* from = nullptr, const char* to = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) throw std::runtime_error("socket: " + std::string(strerror(errno)));
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                int e = errno;
                ::close(fd_);
                throw std::runtime_error(std::string("bind to ") + from + ": " + strerror(e));
            }
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, to, &addr.sin_addr) != 1) {
            ::close(fd_);
            throw std::runtime_error(std::string("not an IPv4 address: ") + to);
        }
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            int e = errno;
            ::close(fd_);
            throw std::runtime_error("connect: " + std::string(strerror(e)));
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(RawConnection&& o) noexcept : fd_(o.fd_), pending_(std::move(o.pending_)) { o.fd_ = -1; }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends all bytes; false when the peer closed or the time ran out.
    bool send(std::string_view data, int timeoutMs = 5000) {
        while (!data.empty()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Reads one whole answer; nullopt when the connection ended or the time ran out first.
    // Bytes after the answer stay for the next call (pipelined answers).
    std::optional<HttpAnswer> read(int timeoutMs = 5000) {
        boost::beast::http::response_parser<boost::beast::http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        parser.eager(true);
        for (;;) {
            if (!pending_.empty()) {
                boost::beast::error_code ec;
                size_t used = parser.put(boost::asio::buffer(pending_), ec);
                pending_.erase(0, used);
                if (ec && ec != boost::beast::http::error::need_more) return std::nullopt;
                if (parser.is_done()) return parser.release();
                if (used > 0 && !pending_.empty()) continue;
            }
            if (!receive(timeoutMs)) return std::nullopt;
        }
    }

    std::optional<HttpAnswer> request(const std::string& wire, int timeoutMs = 5000) {
        if (!send(wire, timeoutMs)) return std::nullopt;
        return read(timeoutMs);
    }

    // True when the peer closes the connection (or resets it) within the time.
    bool closedByPeer(int timeoutMs) {
        char buf[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
    }

    int fd() const { return fd_; }

private:
    bool receive(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[16384];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string pending_;
};

// "GET <target> HTTP/1.1" with a Host header, the given extra header lines ("Name: value\r\n"
// each) and, when `body` is given, its Content-Length and the body.
inline std::string wireRequest(std::string_view verb, std::string_view target, std::string_view extraHeaders = {},
                               std::optional<std::string_view> body = std::nullopt) {
    std::string out;
    out.append(verb).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n").append(extraHeaders);
    if (body) out.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
    out.append("\r\n");
    if (body) out.append(*body);
    return out;
}

}  // namespace vel::test
