/*
 * Serves HTTP/1.1 with Boost.Beast. The acceptor gives each accepted socket its own strand, and a
 * Connection on that strand reads one request under size limits and a deadline. It turns the
 * request into an HttpRequest and passes it, with a Responder, to the handler. The Responder posts
 * the answer back to the connection's executor, where it is written. The connection then reads the
 * next request, closes, or drains unread input. Impl keeps weak pointers to live connections so
 * stop() can close them once the event-loop threads are joined, and each Connection holds Impl
 * alive and unregisters itself on destruction.
 */
#include "host/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vel::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kDrainLimit = 1024 * 1024;  // bytes discarded before a refused connection closes
// Deadline for the whole drain. With kDrainLimit, it bounds how long a refused connection can
// linger, whether the caller sends too much or too slowly.
constexpr std::chrono::seconds kDrainTime{2};

std::string plainAddress(const asio::ip::address& a) {
    // An IPv4 caller reaching an IPv6 socket shows up as ::ffff:a.b.c.d; report it as IPv4.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

}  // namespace

class Connection;

// Shared by HttpServer, each event-loop thread (each captures a shared_ptr) and every Connection,
// so it stays alive while any connection or queued handler still refers to it.
struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    HttpServerOptions options;
    HttpHandler handler;
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    asio::steady_timer acceptRetry{ioc};
    std::vector<std::thread> threads;
    int port = 0;
    // stopping is read on the I/O threads by dispatchRequest and write, hence atomic. running is
    // only touched by start and stop.
    bool running = false;
    std::atomic<bool> stopping{false};

    // Runs what is left in the queue once the threads have ended: operations on closed
    // sockets complete with errors and release their connections.
    void flush() {
        // restart is needed because ioc.stop() leaves the context stopped, and poll would
        // otherwise run nothing.
        ioc.restart();
        // Loops until a pass runs no handler, since a completing handler can queue further work.
        while (ioc.poll() > 0) {
        }
    }

    mutable std::mutex connMutex;
    // Keyed by raw pointer so the destructor can erase its own entry, where shared_from_this is no
    // longer usable. The weak_ptr keeps the map from holding connections alive.
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;

    // The concurrency hint is the thread count, at least 1.
    Impl(HttpServerOptions o, HttpHandler h) : options(std::move(o)), handler(std::move(h)), ioc(std::max(1, options.ioThreads)) {}

    void accept();
    void add(const std::shared_ptr<Connection>& c) {
        std::lock_guard lock(connMutex);
        connections.emplace(c.get(), c);
    }
    void remove(Connection* c) {
        std::lock_guard lock(connMutex);
        connections.erase(c);
    }
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Endpoints are read once. If a query fails, remoteAddr_ stays empty and localPort_ stays 0.
    // Nagle is turned off so small answers leave at once.
    Connection(tcp::socket&& socket, std::shared_ptr<HttpServer::Impl> server)
        : stream_(std::move(socket)), server_(std::move(server)) {
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) remoteAddr_ = plainAddress(remote.address());
        auto local = stream_.socket().local_endpoint(ec);
        if (!ec) localPort_ = local.port();
        stream_.socket().set_option(tcp::no_delay(true), ec);
    }
    // Runs on whichever thread drops the last reference, and takes connMutex.
    ~Connection() { server_->remove(this); }

    void run() {
        // Moves onto the strand the socket was accepted with, so every read, write and close of
        // this connection is serialized.
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readRequest(); });
    }

    // Called only once the event-loop threads have ended.
    void closeNow() {
        beast::error_code ec;
        stream_.socket().close(ec);
    }

private:
    void readRequest() {
        // A new parser for each request, since a Beast parser cannot parse a second message.
        // emplace destroys the previous one.
        parser_.emplace();
        // header_limit takes a 32-bit value, so a larger option is clamped to UINT32_MAX instead
        // of wrapping.
        parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(server_->options.maxHeaderBytes, UINT32_MAX)));
        parser_->body_limit(server_->options.maxRequestBytes);
        // One budget for the whole request, headers and body: a client trickling bytes gains
        // nothing by sending them slowly.
        stream_.expires_after(server_->options.requestTimeout);
        // Only the header is read first, so that Expect: 100-continue can be answered before the
        // body arrives.
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec) return onReadError(ec);
        // Done right after the header means the request has no body, such as a GET without
        // Content-Length.
        if (parser_->is_done()) return dispatchRequest();
        auto& req = parser_->get();
        // An absent Expect header gives an empty value, which never matches.
        if (equalsNoCase(std::string_view(req[http::field::expect].data(), req[http::field::expect].size()), "100-continue")) {
            // The interim response is held by the lambda's capture until its write completes.
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                if (ec) return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        // Continues with the same parser and buffer_, so body bytes already buffered with the
        // header are used first.
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->onReadError(ec);
            self->dispatchRequest();
        });
    }

    void onReadError(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
            return close();  // the caller left, or took too long: nothing to answer
        }
        HttpResponse res;
        // The 413 message names the configured limit, so a client can see how far it went over.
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
        // The request's version may not have been parsed, so the answer uses HTTP/1.1 and is never
        // treated as HEAD.
        version_ = 11;
        write(std::move(res));
    }

    void dispatchRequest() {
        // While stopping, a finished request is dropped without an answer.
        if (server_->stopping) return close();
        // release moves the message out. buffer_ keeps any pipelined bytes for the next
        // readRequest.
        http::request<http::string_body> msg = parser_->release();
        parser_.reset();
        // keep_alive follows the HTTP version and the Connection header.
        keepAlive_ = msg.keep_alive();
        head_ = msg.method() == http::verb::head;
        version_ = msg.version();
        unreadInput_ = false;
        // No read runs while the handler works; the answer has its own deadline.
        stream_.expires_never();

        HttpRequest req;
        req.method = std::string(msg.method_string());
        req.target = std::string(msg.target());
        std::string_view target(msg.target().data(), msg.target().size());
        size_t q = target.find('?');
        // find returns npos when there is no '?', and substr(0, npos) keeps the whole target. For
        // "/a%20b?x=1", the path is decoded from "/a%20b" and the params are parsed from "x=1".
        req.path = percentDecode(target.substr(0, q), false);
        if (q != std::string_view::npos) req.params = parseQuery(target.substr(q + 1));
        // Headers are copied in arrival order, and repeated names are kept.
        for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req.body = std::move(msg.body());
        req.remote_addr = remoteAddr_;
        req.local_port = localPort_;

        auto self = shared_from_this();
        // The handler may call this from any thread. Posting to the connection's executor keeps
        // write on the strand, and the captured self keeps the connection alive until it answers.
        Responder respond = [self](HttpResponse res) {
            asio::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
        };
        try {
            server_->handler(std::move(req), std::move(respond));
        } catch (...) {
            HttpResponse res;
            res.status = 500;
            res.set_content("{\"error\":\"internal server error\"}", "application/json");
            write(std::move(res));
        }
    }

    void write(HttpResponse answer) {
        // A stopping server sends no answer and closes at once.
        if (server_->stopping) return close();
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(version_);
        res->result(static_cast<unsigned>(answer.status));
        // insert adds rather than replaces, so a handler can send several headers of one name.
        for (auto& [name, value] : answer.headers) res->insert(name, value);
        res->body() = std::move(answer.body);
        res->keep_alive(keepAlive_);
        // Sets Content-Length from the full body. The HEAD branch below empties the body only
        // after this.
        res->prepare_payload();
        if (head_) res->body().clear();  // Content-Length still tells the size
        // The write deadline starts only now, because the handler's time has no deadline.
        stream_.expires_after(server_->options.writeTimeout);
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            // Unread input is checked first, because such a connection cannot be reused even when
            // keep-alive was asked for.
            if (self->unreadInput_) return self->drainAndClose();
            if (!self->keepAlive_) return self->shutdownAndClose();
            // buffer_ may already hold a pipelined next request.
            self->readRequest();
        });
    }

    void shutdownAndClose() {
        beast::error_code ec;
        // shutdown_send sends FIN, so the peer sees the end of the answer before the socket
        // closes.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        close();
    }

    // After an answer to a request whose body was not read: stop sending, then read and
    // discard what the caller still sends for a moment, so that closing does not reset the
    // connection before the caller has read the answer.
    void drainAndClose() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        // The scratch buffer is allocated only for connections that drain.
        scratch_ = std::make_unique<char[]>(4096);
        drained_ = 0;
        stream_.expires_after(kDrainTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(scratch_.get(), 4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            // n is added before ec is checked, so a final partial read still counts. End of stream
            // or the kDrainTime deadline ends the loop through ec.
            self->drained_ += n;
            // Each read takes at most 4096 bytes, so the 257th full read reaches 1,052,672 bytes,
            // passes 1,048,576, and closes the socket.
            if (ec || self->drained_ > kDrainLimit) return self->close();
            self->drain();
        });
    }

    void close() {
        beast::error_code ec;
        // Closing cancels pending operations. Their handlers complete with operation_aborted and
        // drop the references that keep this Connection alive.
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    std::shared_ptr<HttpServer::Impl> server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string remoteAddr_;
    int localPort_ = 0;
    bool keepAlive_ = true;
    bool head_ = false;
    bool unreadInput_ = false;
    unsigned version_ = 11;
    std::unique_ptr<char[]> scratch_;
    std::size_t drained_ = 0;
};

void HttpServer::Impl::accept() {
    // Each accepted socket gets a new strand on ioc, so connections run in parallel across the
    // threads.
    acceptor.async_accept(asio::make_strand(ioc), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        // An aborted accept or a closed acceptor means stop() is running, so no new accept is
        // started.
        if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, for instance: wait a moment instead of spinning.
            self->acceptRetry.expires_after(std::chrono::milliseconds(50));
            // A cancelled timer completes with an error, so stop() also ends the retry.
            self->acceptRetry.async_wait([self](beast::error_code e) {
                if (!e) self->accept();
            });
            return;
        }
        auto c = std::make_shared<Connection>(std::move(socket), self);
        self->add(c);
        c->run();
        // Accepting starts again only after the new connection is registered and started.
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
    // A second start while running does nothing.
    if (impl_->running) return;
    // Cleared so that a server started again after stop() answers requests.
    impl_->stopping = false;
    auto& o = impl_->options;
    beast::error_code ec;
    auto address = asio::ip::make_address(o.address, ec);
    if (ec) throw std::runtime_error("cannot listen on address " + o.address + ": not an IP address");
    tcp::endpoint endpoint(address, static_cast<unsigned short>(o.port));
    // ec is captured by reference and holds the error of the step that failed. The acceptor is
    // closed before throwing, so start can be tried again.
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
    // The bound port, which differs from the option when the option is 0 and the system picks one.
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->running = true;
    impl_->accept();
    // Each thread holds Impl alive while it runs the loop.
    for (int i = 0; i < std::max(1, o.ioThreads); ++i) impl_->threads.emplace_back([impl = impl_] { impl->ioc.run(); });
}

void HttpServer::stop() {
    if (!impl_->running) return;
    impl_->stopping = true;
    // The acceptor is closed again after the join below, whether or not this posted handler ran
    // before ioc.stop took effect.
    asio::post(impl_->ioc, [impl = impl_] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->acceptRetry.cancel();
    });
    impl_->ioc.stop();
    // Once the threads are joined, nothing else touches the sockets, so closeNow can run off the
    // strands.
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
    beast::error_code ec;
    impl_->acceptor.close(ec);
    // Strong references are taken under the lock but released after it, because a Connection's
    // destructor calls remove, which takes connMutex.
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(impl_->connMutex);
        for (auto& [p, w] : impl_->connections)
            if (auto c = w.lock()) open.push_back(std::move(c));
    }
    for (auto& c : open) c->closeNow();
    open.clear();
    // Runs the aborted completions, which release the connections.
    impl_->flush();
    impl_->running = false;
}

// Meaningful only after start, and still the last bound port after stop.
int HttpServer::port() const { return impl_->port; }

std::size_t HttpServer::connectionCount() const {
    std::lock_guard lock(impl_->connMutex);
    // Counts Connection objects not yet destroyed, including those whose completions are still
    // queued.
    return impl_->connections.size();
}

}  // namespace vel::host
