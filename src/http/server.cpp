#include "http/server.h"

#include "http/loop_threads.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace vel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace ssl = asio::ssl;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

constexpr std::size_t kDrainLimit = 1024 * 1024;  // bytes discarded before a refused connection closes
constexpr std::chrono::seconds kDrainTime{2};

std::string plainAddress(const asio::ip::address& a) {
    // An IPv4 caller reaching an IPv6 socket shows up as ::ffff:a.b.c.d; report it as IPv4.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

}  // namespace

// What the server keeps of a connection: enough to close it when the server stops.
class ConnectionBase {
public:
    virtual ~ConnectionBase() = default;
    // Called only once the event-loop threads have ended.
    virtual void closeNow() = 0;
};

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    HttpServerOptions options;
    HttpHandler handler;
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    asio::steady_timer acceptRetry{ioc};
    int port = 0;
    bool running = false;
    std::atomic<bool> stopping{false};

    // Runs what is left in the queue once the threads have ended: operations on closed
    // sockets complete with errors and release their connections.
    void flush() {
        ioc.restart();
        while (ioc.poll() > 0) {
        }
    }

    mutable std::mutex connMutex;
    std::unordered_map<ConnectionBase*, std::weak_ptr<ConnectionBase>> connections;
    std::optional<ssl::context> tls;  // set when serving HTTPS

    LoopThreads loopThreads;

    Impl(HttpServerOptions o, HttpHandler h)
        : options(std::move(o)),
          handler(std::move(h)),
          ioc(std::max(std::max(1, options.ioThreads), options.maxIoThreads)),
          loopThreads(ioc, options.ioThreads, options.maxIoThreads, options.longHandler, options.threadName) {}

    void accept();
    void add(const std::shared_ptr<ConnectionBase>& c) {
        std::lock_guard lock(connMutex);
        connections.emplace(c.get(), c);
    }
    void remove(ConnectionBase* c) {
        std::lock_guard lock(connMutex);
        connections.erase(c);
    }
};

// One client connection, plain (beast::tcp_stream) or HTTPS (ssl_stream over it).
template <class Stream>
class Connection : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>> {
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

public:
    Connection(tcp::socket&& socket, std::shared_ptr<HttpServer::Impl> server)
        : stream_(makeStream(std::move(socket), *server)), server_(std::move(server)) {
        beast::error_code ec;
        auto remote = lowest().socket().remote_endpoint(ec);
        if (!ec) {
            remoteAddr_ = plainAddress(remote.address());
            remotePort_ = remote.port();
        }
        auto local = lowest().socket().local_endpoint(ec);
        if (!ec) localPort_ = local.port();
        lowest().socket().set_option(tcp::no_delay(true), ec);
        // Answers are first written right away (see write): such a write must return at once
        // when the socket takes no more, never block the thread.
        lowest().socket().non_blocking(true, ec);
    }
    ~Connection() override { server_->remove(this); }

    void run() {
        asio::dispatch(lowest().get_executor(), [self = this->shared_from_this()] {
            if constexpr (kTls) {
                // The handshake counts against the same budget as a request.
                self->lowest().expires_after(self->server_->options.requestTimeout);
                self->stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                    if (ec) return self->close();
                    self->readRequest();
                });
            } else {
                self->readRequest();
            }
        });
    }

    void closeNow() override {
        beast::error_code ec;
        lowest().socket().close(ec);
    }

private:
    static Stream makeStream(tcp::socket&& socket, HttpServer::Impl& server) {
        if constexpr (kTls) return Stream(std::move(socket), *server.tls);
        else return Stream(std::move(socket));
    }

    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    void readRequest() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(server_->options.maxHeaderBytes, UINT32_MAX)));
        parser_->body_limit(server_->options.maxRequestBytes);
        // One budget for the whole request, headers and body: a client trickling bytes gains
        // nothing by sending them slowly.
        lowest().expires_after(server_->options.requestTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec) return onReadError(ec);
        if (parser_->is_done()) return dispatchRequest();
        auto& req = parser_->get();
        if (equalsNoCase(std::string_view(req[http::field::expect].data(), req[http::field::expect].size()), "100-continue")) {
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            http::async_write(stream_, *cont, [self = this->shared_from_this(), cont](beast::error_code ec, std::size_t) {
                if (ec) return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        // A large body of known length is read straight into its string, in reads as large as
        // the socket gives: Beast's own body read goes through the connection's buffer 64 KB
        // at a time and copies every piece. (The length was checked against the body limit
        // with the headers.)
        const auto length = parser_->content_length();
        if (length && *length >= kDirectBodyBytes) {
            // Into the message's own body, reserved for the whole length: first what the
            // connection's buffer holds already, then the rest from the socket (readBodyPiece).
            std::string& body = parser_->get().body();
            directLength_ = static_cast<std::size_t>(*length);
            body.reserve(directLength_);
            const std::size_t ready = std::min<std::size_t>(buffer_.size(), directLength_ - std::min(body.size(), directLength_));
            const auto* held = static_cast<const char*>(buffer_.data().data());
            body.append(held, ready);
            buffer_.consume(ready);
            return readBodyPiece();
        }
        // Beast reads no more at once than the buffer has room for, and the buffer, left to
        // itself, stays about the size of the headers: a body would come in some 512 bytes per
        // system call. Room for a large read is made here and given back once the request is
        // read (dispatchRequest), so that an idle connection keeps a small buffer.
        const std::size_t room = length ? static_cast<std::size_t>(std::min<std::uint64_t>(*length, kBodyReadBytes))
                                        : kBodyReadBytes;
        buffer_.reserve(buffer_.size() + room);
        http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->onReadError(ec);
            self->dispatchRequest();
        });
    }

    // The next piece of a large body (readBody's direct path). The string grows by at most
    // kBodyPieceBytes before each read and is cut back to what the read brought: growing a
    // std::string fills the new room with zeros, and a piece that small is zeroed and then
    // overwritten by the read while it is still in the processor's cache, where growing it by
    // the whole length at once would write every byte of a fresh body twice.
    void readBodyPiece() {
        std::string& body = parser_->get().body();
        const std::size_t had = body.size();
        if (had >= directLength_) return dispatchRequest();
        const std::size_t room = std::min(directLength_ - had, kBodyPieceBytes);
        body.resize(had + room);
        stream_.async_read_some(asio::buffer(body.data() + had, room),
                                [self = this->shared_from_this(), had](beast::error_code ec, std::size_t n) {
                                    self->parser_->get().body().resize(had + n);
                                    if (ec) return self->onReadError(ec);
                                    self->readBodyPiece();
                                });
    }

    void onReadError(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
            return close();  // the caller left, or took too long: nothing to answer
        }
        HttpResponse res;
        if (ec == http::error::body_limit) {
            res.status = 413;
            res.set_content("{\"error\":\"the request body is larger than the server accepts (MaxRequestBytes = " +
                                std::to_string(server_->options.maxRequestBytes) + " bytes)\"}",
                            "application/json");
        } else if (ec == http::error::header_limit) {
            res.status = 431;
            res.set_content("{\"error\":\"the request headers are larger than the server accepts\"}", "application/json");
        } else {
            res.status = 400;
            res.set_content("{\"error\":\"malformed HTTP request\"}", "application/json");
        }
        // The rest of the request was not read, so the connection cannot carry another one.
        keepAlive_ = false;
        unreadInput_ = true;
        head_ = false;
        version_ = 11;
        write(std::move(res));
    }

    void dispatchRequest() {
        if (server_->stopping) return close();
        http::request<http::string_body> msg = parser_->release();
        parser_.reset();
        if (buffer_.capacity() > kKeptBufferBytes) buffer_.shrink_to_fit();  // room made for a body (readBody)
        keepAlive_ = msg.keep_alive();
        head_ = msg.method() == http::verb::head;
        version_ = msg.version();
        unreadInput_ = false;
        // No read runs while the handler works; the answer has its own deadline.
        lowest().expires_never();

        HttpRequest req;
        req.method = std::string(msg.method_string());
        req.target = std::string(msg.target());
        std::string_view target(msg.target().data(), msg.target().size());
        size_t q = target.find('?');
        req.path = percentDecode(target.substr(0, q), false);
        if (q != std::string_view::npos) req.params = parseQuery(target.substr(q + 1));
        for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req.body = std::move(msg.body());
        req.remote_addr = remoteAddr_;
        req.remote_port = remotePort_;
        req.local_port = localPort_;

        // A request is answered once: the first answer given for it wins, whether the handler's
        // own or the error answer of a handler that threw; any later one is dropped, so a
        // stray second answer can never be read by the caller as the answer to its next request.
        // The answer is written on the connection's strand: at once when the handler answers
        // there, else handed back to it from the thread that has the answer.
        const std::uint64_t seq = ++requestSeq_;
        Responder respond = [self = this->shared_from_this(), seq](HttpResponse res) {
            if (self->server_->stopping || !self->claimAnswer(seq)) return;
            asio::dispatch(self->lowest().get_executor(),
                           [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
        };
        // While the handler runs here, this loop thread counts as held: if it stays so for
        // long, the loop takes on another thread (loop_threads.h).
        const LoopThreads::HandlerMark mark;
        try {
            server_->handler(std::move(req), std::move(respond));
        } catch (...) {
            if (!claimAnswer(seq)) return;  // it answered before it threw: that answer stands
            HttpResponse res;
            res.status = 500;
            res.set_content("{\"error\":\"internal server error\"}", "application/json");
            write(std::move(res));
        }
    }

    // True for the first answer to request `seq`, false for any other.
    bool claimAnswer(std::uint64_t seq) {
        std::uint64_t expected = seq - 1;
        return answeredSeq_.compare_exchange_strong(expected, seq);
    }

    void fill(http::response<http::string_body>& res, HttpResponse&& answer) {
        res.version(version_);
        res.result(static_cast<unsigned>(answer.status));
        for (auto& [name, value] : answer.headers) res.insert(name, value);
        res.body() = std::move(answer.body);
        res.keep_alive(keepAlive_);
        if (answer.chunked) res.chunked(true);
        else res.prepare_payload();
        if (head_) res.body().clear();  // Content-Length still tells the size
    }

    void afterWrite(beast::error_code ec) {
        if (ec) return close();
        if (unreadInput_) return drainAndClose();
        if (!keepAlive_) return shutdownAndClose();
        readRequest();
    }

    struct Outgoing {
        http::response<http::string_body> msg;
        std::optional<http::response_serializer<http::string_body>> sr;
    };

    void write(HttpResponse answer) {
        if (server_->stopping) return close();
        auto out = std::make_shared<Outgoing>();
        fill(out->msg, std::move(answer));
        out->sr.emplace(out->msg);
        if constexpr (!kTls) {
            // Most answers fit in the socket's buffer: written at once, on the connection's
            // strand, without a round through the loop; what the socket does not take yet is
            // sent by an asynchronous write that goes on from there.
            beast::error_code ec;
            http::write(lowest().socket(), *out->sr, ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again) return afterWrite(ec);
        }
        lowest().expires_after(server_->options.writeTimeout);
        http::async_write(stream_, *out->sr, [self = this->shared_from_this(), out](beast::error_code ec, std::size_t) {
            self->afterWrite(ec);
        });
    }

    void shutdownAndClose() {
        if constexpr (kTls) {
            // Tell the client the stream ends here (close_notify), then close.
            lowest().expires_after(kDrainTime);
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->close(); });
        } else {
            beast::error_code ec;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            close();
        }
    }

    // After an answer to a request whose body was not read: stop sending, then read and
    // discard what the caller still sends for a moment, so that closing does not reset the
    // connection before the caller has read the answer.
    void drainAndClose() {
        if constexpr (kTls) return shutdownAndClose();
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        scratch_ = std::make_unique<char[]>(4096);
        drained_ = 0;
        lowest().expires_after(kDrainTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(scratch_.get(), 4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kDrainLimit) return self->close();
            self->drain();
        });
    }

    void close() {
        beast::error_code ec;
        lowest().socket().close(ec);
    }

    Stream stream_;
    std::shared_ptr<HttpServer::Impl> server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    // Bodies from this size on are read by readBody's direct path.
    static constexpr std::uint64_t kDirectBodyBytes = 256 * 1024;
    // The most a piece of such a body grows the string by before one read (readBodyPiece).
    static constexpr std::size_t kBodyPieceBytes = 256 * 1024;
    std::size_t directLength_ = 0;  // the length of the large body being read
    // Room made in the buffer for reading a smaller body (Beast reads at most 64 KB at once),
    // and the most a connection keeps between requests.
    static constexpr std::size_t kBodyReadBytes = 64 * 1024;
    static constexpr std::size_t kKeptBufferBytes = 16 * 1024;
    std::string remoteAddr_;
    int remotePort_ = 0;
    int localPort_ = 0;
    bool keepAlive_ = true;
    bool head_ = false;
    bool unreadInput_ = false;
    unsigned version_ = 11;
    std::unique_ptr<char[]> scratch_;
    std::size_t drained_ = 0;
    std::uint64_t requestSeq_ = 0;               // requests handed to the handler (on the strand only)
    std::atomic<std::uint64_t> answeredSeq_{0};  // the last of them answered
};

void HttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(ioc), [self = this->shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, for instance: wait a moment instead of spinning.
            self->acceptRetry.expires_after(std::chrono::milliseconds(50));
            self->acceptRetry.async_wait([self](beast::error_code e) {
                if (!e) self->accept();
            });
            return;
        }
        if (self->tls) {
            auto c = std::make_shared<Connection<TlsStream>>(std::move(socket), self);
            self->add(c);
            c->run();
        } else {
            auto c = std::make_shared<Connection<PlainStream>>(std::move(socket), self);
            self->add(c);
            c->run();
        }
        self->accept();
    });
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(handler))) {}

HttpServer::~HttpServer() {
    stop();
    impl_->flush();  // answers that arrived after stop() hold their connections until now
}

void HttpServer::start() {
    if (impl_->running) return;
    impl_->stopping = false;
    auto& o = impl_->options;
    beast::error_code ec;
    auto address = asio::ip::make_address(o.address, ec);
    if (ec) throw std::runtime_error("cannot listen on address " + o.address + ": not an IP address");
    tcp::endpoint endpoint(address, static_cast<unsigned short>(o.port));
    if (!o.tlsCertFile.empty() || !o.tlsKeyFile.empty()) {
        impl_->tls.emplace(ssl::context::tls_server);
        impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                                ssl::context::single_dh_use);
        impl_->tls->use_certificate_chain_file(o.tlsCertFile, ec);
        if (!ec) impl_->tls->use_private_key_file(o.tlsKeyFile, ssl::context::pem, ec);
        if (ec) {
            impl_->tls.reset();
            throw std::runtime_error("cannot use the certificate " + o.tlsCertFile + " with the key " + o.tlsKeyFile +
                                     ": " + ec.message());
        }
    } else {
        impl_->tls.reset();
    }
    auto fail = [&](const std::string& what) {
        beast::error_code ignore;
        impl_->acceptor.close(ignore);
        std::string why = ec == asio::error::address_in_use ? "it is already in use by another program"
                        : ec == asio::error::access_denied  ? "permission denied"
                                                            : ec.message();
        throw std::runtime_error("cannot listen on port " + std::to_string(o.port) + ": " + why + " (" + what + ")");
    };
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (ec) fail("open");
    // SO_REUSEADDR only: never SO_REUSEPORT, so a second server cannot bind the same port.
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) fail("set options");
    impl_->acceptor.bind(endpoint, ec);
    if (ec) fail("bind");
    impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) fail("listen");
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->running = true;
    impl_->accept();
    const int started = impl_->loopThreads.start();
    if (started == 0) {
        stop();
        throw std::runtime_error("cannot start the HTTP server: the system gives no thread for its event loop");
    }
}

void HttpServer::stop() {
    if (!impl_->running) return;
    impl_->stopping = true;
    asio::post(impl_->ioc, [impl = impl_] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->acceptRetry.cancel();
    });
    impl_->ioc.stop();
    impl_->loopThreads.join();
    beast::error_code ec;
    impl_->acceptor.close(ec);
    std::vector<std::shared_ptr<ConnectionBase>> open;
    {
        std::lock_guard lock(impl_->connMutex);
        for (auto& [p, w] : impl_->connections)
            if (auto c = w.lock()) open.push_back(std::move(c));
    }
    for (auto& c : open) c->closeNow();
    open.clear();
    impl_->flush();
    impl_->running = false;
}

int HttpServer::port() const { return impl_->port; }

int HttpServer::loopThreadCount() const { return impl_->loopThreads.running(); }

std::size_t HttpServer::connectionCount() const {
    std::lock_guard lock(impl_->connMutex);
    return impl_->connections.size();
}

}  // namespace vel::http
