// The HTTP engine of the front end and of the simulator: Boost.Beast over Boost.Asio, plain
// HTTP or HTTPS.
//
// Connections are served by event-loop threads (loop_threads.h); an idle or slow connection
// costs a socket and a small buffer, never a thread. Each connection runs on its own strand,
// so its reads and writes never overlap. Every request must arrive whole (headers and body)
// within one time budget; header and body sizes are capped before they are read; pipelined
// requests are answered one after another, in order.
//
// The handler runs on the connection's strand, on a loop thread. It may answer right there, or
// hand long work elsewhere (a thread pool) and answer through the responder, which may be
// called from any thread: the answer is handed back to the connection's strand and written
// there. A handler that holds its loop thread for long makes the loop take on another thread
// (HttpServerOptions::maxIoThreads). Only the first answer to a request is sent (a handler
// that throws before answering gets a 500 sent for it).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "http/message.h"

namespace vel::http {

template <class Stream>
class Connection;

struct HttpServerOptions {
    std::string address = "0.0.0.0";  // all local IPv4 addresses
    int port = 0;                      // 0 = any free port (see HttpServer::port)
    std::size_t maxRequestBytes = 4 * 1024 * 1024;  // body cap
    std::size_t maxHeaderBytes = 16 * 1024;         // request line and headers
    // A request (headers and body) must arrive within this time from the moment the server
    // starts waiting for it; an idle keep-alive connection is closed after it as well.
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds writeTimeout{30000};  // to send one answer
    // Event-loop threads. The loop runs on `ioThreads` threads; a handler may do long work
    // right on the loop thread that read its request, and when handlers have held loop
    // threads for longer than `longHandler` so that fewer than `ioThreads` are left free,
    // the loop takes on extra threads, up to `maxIoThreads` in all, and lets them go once
    // they are no longer needed (loop_threads.h).
    int ioThreads = 2;
    int maxIoThreads = 0;  // 0 = ioThreads (no extra threads)
    std::chrono::milliseconds longHandler{20};
    std::string threadName = "http-io";  // as shown by top -H and ps -L (at most 15 bytes)
    // HTTPS when both are set: PEM files of the certificate (chain) and of its private key.
    std::string tlsCertFile;
    std::string tlsKeyFile;
};

using Responder = std::function<void(HttpResponse)>;
using HttpHandler = std::function<void(HttpRequest, Responder)>;

class HttpServer {
public:
    HttpServer(HttpServerOptions options, HttpHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts serving. The listening socket reuses the address (a restart does not
    // wait for old connections to time out) but never shares the port: a port another socket
    // listens on makes this throw std::runtime_error with a message naming the port. A
    // certificate or key that cannot be used throws std::runtime_error naming the files.
    void start();
    // Stops accepting, closes every connection and ends the event-loop threads. Answers
    // still being prepared by the handler are dropped when they arrive.
    void stop();
    int port() const;
    std::size_t connectionCount() const;
    // Threads running the event loop now (ioThreads when no handler holds one for long).
    int loopThreadCount() const;

private:
    template <class Stream>
    friend class Connection;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vel::http
