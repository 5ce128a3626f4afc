// Benchmark: one processaInterfaceAsync request of 10,000 products (the 16 elements that the
// product export fills in each: 15 texts and PPrcDescricaoProduto with two descriptions) built with the message tables
// and sent with the SOAP client to a veltrano-sim started here, against a floor measured in the
// same run: the same bytes written with pugixml directly and POSTed once with raw libcurl to the
// same simulator. Prints both times and their ratio (target: at most 1.3), and the peak memory
// of building and sending relative to the request's size (target: at most 3x).
//
// It also POSTs the finished bytes, with the same raw libcurl client, to a minimal Boost.Beast
// HTTP sink run here on a thread (it reads each request whole and answers a short 200), and
// prints how much longer the same POST takes to the simulator, that is, to our HTTP engine
// plus the simulator's reading and checking of the envelope (target: at most 1.5x). For the
// reader it also POSTs them to our HTTP engine alone (a handler that answers a short 200), which
// tells the engine's share from the simulator's (one event-loop thread, as the sink has). On a
// machine where every first touch of a fresh 4 KB page traps, a receiver whose 15.5 MB body
// lands in fresh memory pays tens of milliseconds for it in that round; the medians of 7
// rounds leave such rounds out.
//
// How memory is measured: a fresh copy of this program (started with --memory) prepares the
// product rows, notes its peak resident set size (VmHWM, the ru_maxrss of its own address
// space), builds and sends the request once, and notes the peak again. The difference is the
// most memory that building and sending held at once: the messages, the request text and the
// transfer. That copy tells malloc to serve large blocks from the heap and to keep freed
// memory, so that nothing allocated and freed in between escapes the count (see
// measureMemory). A fresh process is used because the peak only ever grows: in this process
// the timed rounds would have raised it already.
#include <curl/curl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <pugixml.hpp>

#include "contracts/prc_produto_ws.h"
#include "http/server.h"
#include "soap/serializer.h"
#include "soap/service.h"
#include "soap/status.h"

namespace {

using vel::soap::Message;

constexpr int kProducts = 10000;
constexpr int kRounds = 7;

// One product row as the export reads it from the ERP: the filled elements in table order,
// then its two descriptions.
struct ProductRow {
    std::vector<std::pair<const char*, std::string>> fields;  // table order, descriptions excluded
    std::vector<std::vector<std::pair<const char*, std::string>>> descriptions;
};

std::vector<ProductRow> productRows() {
    std::vector<ProductRow> rows(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        const std::string n = std::to_string(100000 + i);
        const std::string part = "PN-" + n;
        ProductRow& r = rows[static_cast<size_t>(i)];
        // The order of prcProduto's table: PPartNumber (9), the descriptions (19), PProcedencia (28) ...
        r.fields = {
            {"PPartNumber", part},
            {"PProcedencia", "0"},
            {"PUnidadeEstoque", "UN"},
            {"PPesoBruto", "12.345"},
            {"PDescricaoResumida", "Produto " + n},
            {"PCodUnidadeQtde", "UN"},
            {"PNcm", "84713012"},
            {"PTipoProduto", "1"},
            {"PUnidadePeso", "KG"},
            {"PDataInicio", "01/01/2026"},
            {"PDescricaoDetalhada", "Descrição detalhada do produto " + n + " & acessórios <kit>"},
            {"PPesoLiquido", "10.5"},
            {"PCodOrganizacao", "10"},
            {"PCodUnidadeVenda", "UN"},
            {"pSLocField1", "LOC-" + n},
        };
        for (const char* lang : {"PT", "EN"})
            r.descriptions.push_back({
                {"PCodOrganizacao", "10"},
                {"PDescricaoDetalhada", std::string(lang) + " descrição detalhada do produto " + n},
                {"PCodIdioma", lang},
                {"PDescricaoResumida", std::string(lang) + " produto " + n},
                {"PDescricaoVenda", std::string(lang) + " venda " + n},
                {"PPartNumber", part},
            });
    }
    return rows;
}

// ---- Ours: message objects from the tables, serialised and sent by the SOAP client.

struct OursResult {
    std::size_t requestBytes = 0;
    std::string status;
};

std::vector<Message> buildProducts(const std::vector<ProductRow>& rows) {
    const auto& produto = vel::contracts::prcProduto();
    const auto& descricao = vel::contracts::prcDescricaoProduto();
    std::vector<Message> products;
    products.reserve(rows.size());
    for (const ProductRow& row : rows) {
        Message& p = products.emplace_back(produto);
        // Assigned in another order than the table's: the serializer puts them in order.
        for (auto it = row.fields.rbegin(); it != row.fields.rend(); ++it) p.set(it->first, it->second);
        for (const auto& d : row.descriptions) {
            Message& m = p.add("PPrcDescricaoProduto", descricao);
            for (const auto& [name, value] : d) m.set(name, value);
        }
    }
    return products;
}

OursResult buildAndSend(const std::vector<ProductRow>& rows, const std::string& url) {
    const std::vector<Message> products = buildProducts(rows);
    vel::soap::HttpCaller caller("HttpRIO");
    OursResult out;
    caller.setBeforeExecute([&](std::string_view, const std::string& xml) { out.requestBytes = xml.size(); });
    const auto service = vel::soap::bindService(vel::contracts::prcProdutoWSImpl(), url, caller, {});
    out.status = vel::soap::readStatus(service.call("processaInterfaceAsync", products)).status;
    return out;
}

// ---- Floor: the same bytes written with pugixml directly, POSTed once with raw libcurl.

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string floorDocument(const std::vector<ProductRow>& rows) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    auto env = doc.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap").set_value("http://schemas.xmlsoap.org/soap/envelope/");
    env.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
    env.append_attribute("xmlns:ns1").set_value("urn:veltrano:PrcProdutoWSImpl");
    auto op = env.append_child("soap:Body").append_child("ns1:processaInterfaceAsync");
    std::string name;
    auto qualified = [&](const char* local) -> const char* {
        name.assign("ns1:").append(local);
        return name.c_str();
    };
    for (const ProductRow& row : rows) {
        auto p = op.append_child("ns1:pPrcProduto");
        for (size_t i = 0; i < row.fields.size(); ++i) {
            p.append_child(qualified(row.fields[i].first)).text().set(row.fields[i].second.c_str());
            if (i == 0)  // the descriptions stand right after PPartNumber
                for (const auto& d : row.descriptions) {
                    auto node = p.append_child("ns1:PPrcDescricaoProduto");
                    for (const auto& [n, v] : d) node.append_child(qualified(n)).text().set(v.c_str());
                }
        }
    }
    StringWriter w;
    doc.save(w, "", pugi::format_raw);
    return std::move(w.out);
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

std::string rawPost(const std::string& url, const std::string& body) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const char* h : {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"\"", "Expect:"})
        headers = curl_slist_append(headers, h);
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || status != 200)
        throw std::runtime_error("raw POST to " + url + " failed: " + std::string(curl_easy_strerror(rc)) + ", HTTP " +
                                 std::to_string(status) + " " + answer.substr(0, 300));
    return answer;
}

// ---- A minimal Beast sink: what receiving the request costs with Boost.Beast and nothing else.
// One event-loop thread; each request is read whole by Beast's own http::async_read into a
// string body (body limit lifted) and answered with a short fixed 200. At most kSinkConnections
// connections are taken, and every request and answer has a deadline, so nothing it does can
// run on unbounded; stop() closes everything and ends the thread.

class BeastSink {
public:
    BeastSink() {
        const tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~BeastSink() { stop(); }
    BeastSink(const BeastSink&) = delete;
    BeastSink& operator=(const BeastSink&) = delete;

    void stop() {
        if (!thread_.joinable()) return;
        boost::asio::post(io_, [this] {
            boost::system::error_code ec;
            acceptor_.close(ec);
        });
        io_.stop();  // connections still open are dropped with the io_context
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/PrcProdutoWSImpl"; }
    // Body bytes of the last request read whole (to check that the sink really received it).
    std::size_t lastBodyBytes() const { return lastBodyBytes_.load(); }

private:
    using tcp = boost::asio::ip::tcp;
    static constexpr int kSinkConnections = 1000;
    static constexpr std::chrono::seconds kDeadline{60};
    static constexpr std::size_t kReadBytes = 64 * 1024;

    struct Session : std::enable_shared_from_this<Session> {
        Session(tcp::socket socket, BeastSink& sink) : stream(std::move(socket)), sink(sink) {
            // Beast reads at most what the buffer has room for (and never more than 64 KB at
            // once); a buffer left to grow by itself stays at about 512 bytes, one system call
            // for every 512 bytes of body.
            buffer.reserve(kReadBytes);
        }
        boost::beast::tcp_stream stream;
        BeastSink& sink;
        boost::beast::flat_buffer buffer;
        std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser;
        boost::beast::http::response<boost::beast::http::string_body> answer;

        void read() {
            parser.emplace();
            // No limit. (Not boost::none: Boost 1.74 compares a known length against the unset
            // limit as if it were below every length, and refuses every body.)
            parser->body_limit(std::numeric_limits<std::uint64_t>::max());
            stream.expires_after(kDeadline);
            boost::beast::http::async_read(stream, buffer, *parser,
                                           [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
                                               if (!ec) self->respond();
                                           });
        }
        void respond() {
            namespace http = boost::beast::http;
            const auto& request = parser->get();
            sink.lastBodyBytes_ = request.body().size();
            answer = {};
            answer.result(http::status::ok);
            answer.version(request.version());
            answer.keep_alive(request.keep_alive());
            answer.set(http::field::content_type, "text/plain");
            answer.body() = "received\n";
            answer.prepare_payload();
            parser.reset();  // the body is let go before the next request, as a server would
            stream.expires_after(kDeadline);
            http::async_write(stream, answer, [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
                if (ec) return;
                if (self->answer.keep_alive()) return self->read();
                self->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            });
        }
    };

    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;  // closed by stop()
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Session>(std::move(socket), *this)->read();
            if (++accepted_ < kSinkConnections) accept();
        });
    }

    boost::asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    int port_ = 0;
    int accepted_ = 0;  // event-loop thread only
    std::atomic<std::size_t> lastBodyBytes_{0};
    std::thread thread_;
};

// ---- The simulator, started as a child process.

struct Simulator {
    pid_t pid = -1;
    int port = 0;

    Simulator() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        char bin[] = VELTRANO_SIM_BIN;
        char portArg[] = "--port";
        char zero[] = "0";
        char* argv[] = {bin, portArg, zero, nullptr};
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv(bin, argv);
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char buf[128];
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        if (line.rfind("listening on ", 0) != 0) throw std::runtime_error("veltrano-sim did not start");
        port = std::atoi(line.c_str() + 13);
    }
    ~Simulator() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/PrcProdutoWSImpl"; }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The peak resident set size of this address space (VmHWM), in bytes. It is what getrusage's
// ru_maxrss reports, except that ru_maxrss also carries the peak of the process this one was
// forked from across the fork and exec, which would hide the peak of the run being measured.
long peakRssBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

// In a fresh process: peak RSS growth of building and sending once (see the comment on top).
int measureMemory(const std::string& mode, const std::string& url) {
    // Large blocks from the heap and never given back: memory freed during the run stays
    // resident, so the resident size at the end covers the highest point reached in between.
    // (The kernel notes ru_maxrss at certain events only; a large block unmapped right after
    // use could otherwise slip past it.)
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::vector<ProductRow> rows = productRows();
    const long before = peakRssBytes();
    std::size_t bytes = 0;
    if (mode == "ours") {
        bytes = buildAndSend(rows, url).requestBytes;
    } else {
        const std::string body = floorDocument(rows);
        bytes = body.size();
        rawPost(url, body);
    }
    const long after = peakRssBytes();
    std::printf("%zu %ld\n", bytes, after - before);
    return 0;
}

// Runs this program again with --memory <mode> <url>; returns (request bytes, peak growth).
std::pair<double, double> memoryOf(const char* mode, const std::string& url) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    char self[] = "/proc/self/exe";
    char flag[] = "--memory";
    std::string modeArg = mode, urlArg = url;
    char* argv[] = {self, flag, modeArg.data(), urlArg.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execv(self, argv);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[128];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double bytes = 0, peak = 0;
    if (std::sscanf(text.c_str(), "%lf %lf", &bytes, &peak) != 2 || !WIFEXITED(status) || WEXITSTATUS(status))
        throw std::runtime_error(std::string("memory run failed: ") + text);
    return {bytes, peak};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "--memory") == 0) return measureMemory(argv[2], argv[3]);

        curl_global_init(CURL_GLOBAL_DEFAULT);
        Simulator sim;
        const std::vector<ProductRow> rows = productRows();

        // Both sides send the very same bytes.
        {
            const std::string floorBytes = floorDocument(rows);
            const std::string ours = vel::soap::buildRequest(
                *vel::contracts::prcProdutoWSImpl().find("processaInterfaceAsync"),
                "urn:veltrano:PrcProdutoWSImpl", buildProducts(rows));
            if (ours != floorBytes) {
                std::fprintf(stderr, "the two requests differ (%zu and %zu bytes)\n", ours.size(),
                             floorBytes.size());
                return 1;
            }
        }

        std::vector<double> oursTimes, floorTimes;
        std::size_t requestBytes = 0;
        for (int round = 0; round < kRounds; ++round) {
            auto runOurs = [&] {
                const auto t0 = std::chrono::steady_clock::now();
                const OursResult r = buildAndSend(rows, sim.url());
                oursTimes.push_back(seconds(t0));
                requestBytes = r.requestBytes;
                if (r.status != "Success") throw std::runtime_error("simulator answered " + r.status);
            };
            auto runFloor = [&] {
                const auto t0 = std::chrono::steady_clock::now();
                const std::string body = floorDocument(rows);
                rawPost(sim.url(), body);
                floorTimes.push_back(seconds(t0));
            };
            if (round % 2) {
                runOurs();
                runFloor();
            } else {
                runFloor();
                runOurs();
            }
        }
        // For the reader: the share of writing alone (no sending) on each side, and of one raw
        // POST of the finished bytes (mostly the simulator reading and checking them). The same
        // POST goes to the minimal Beast sink too, in alternating order.
        std::vector<double> oursWrite, floorWrite, postOnly, sinkOnly, engineOnly;
        BeastSink sink;
        vel::http::HttpServerOptions engineOptions;
        engineOptions.address = "127.0.0.1";
        engineOptions.maxRequestBytes = std::size_t(1) << 30;
        // One event-loop thread, as the sink has: with two, a body is read into whichever
        // thread's heap that thread's connection lands on, and one of them still warming up
        // puts the 15.5 MB in fresh memory again (about 3,800 page faults, some 60 ms here).
        engineOptions.ioThreads = 1;
        std::atomic<std::size_t> engineBodyBytes{0};
        vel::http::HttpServer engine(engineOptions, [&](vel::http::HttpRequest req, vel::http::Responder respond) {
            engineBodyBytes = req.body.size();
            vel::http::HttpResponse res;
            res.set_content("received\n", "text/plain");
            respond(std::move(res));
        });
        engine.start();
        const std::string engineUrl = "http://127.0.0.1:" + std::to_string(engine.port()) + "/PrcProdutoWSImpl";
        const auto& operation = *vel::contracts::prcProdutoWSImpl().find("processaInterfaceAsync");
        for (int round = 0; round < kRounds; ++round) {
            auto t0 = std::chrono::steady_clock::now();
            const std::string ours =
                vel::soap::buildRequest(operation, "urn:veltrano:PrcProdutoWSImpl", buildProducts(rows));
            oursWrite.push_back(seconds(t0));
            t0 = std::chrono::steady_clock::now();
            const std::string body = floorDocument(rows);
            floorWrite.push_back(seconds(t0));
            auto postToSim = [&] {
                const auto t = std::chrono::steady_clock::now();
                rawPost(sim.url(), body);
                postOnly.push_back(seconds(t));
            };
            auto postToSink = [&] {
                const auto t = std::chrono::steady_clock::now();
                rawPost(sink.url(), body);
                sinkOnly.push_back(seconds(t));
                if (sink.lastBodyBytes() != body.size())
                    throw std::runtime_error("the Beast sink read " + std::to_string(sink.lastBodyBytes()) +
                                             " body bytes of " + std::to_string(body.size()));
            };
            auto postToEngine = [&] {
                const auto t = std::chrono::steady_clock::now();
                rawPost(engineUrl, body);
                engineOnly.push_back(seconds(t));
                if (engineBodyBytes != body.size()) throw std::runtime_error("our HTTP engine read a short body");
            };
            if (round % 2) {
                postToSim();
                postToEngine();
                postToSink();
            } else {
                postToSink();
                postToEngine();
                postToSim();
            }
        }
        sink.stop();
        engine.stop();

        const double ours = median(oursTimes), floor = median(floorTimes);
        const auto [bytes, peak] = memoryOf("ours", sim.url());
        const auto [floorBytes, floorPeak] = memoryOf("floor", sim.url());

        const double ratio = ours / floor, memory = peak / bytes;
        std::printf("processaInterfaceAsync of %d products (16 elements: 15 texts and 2 descriptions each), "
                    "request %.1f MB, to veltrano-sim; median of %d rounds\n",
                    kProducts, requestBytes / 1e6, kRounds);
        std::printf("floor (pugixml document + save + raw libcurl POST): %7.1f ms\n", floor * 1e3);
        std::printf("ours  (messages + serializer + SOAP client call):   %7.1f ms\n", ours * 1e3);
        std::printf("ratio: %.2f (target <= 1.30) %s\n", ratio, ratio <= 1.3 ? "met" : "MISSED");
        std::printf("  writing only: floor %.1f ms, ours %.1f ms (%.2fx); one raw POST of the bytes: %.1f ms\n",
                    median(floorWrite) * 1e3, median(oursWrite) * 1e3, median(oursWrite) / median(floorWrite),
                    median(postOnly) * 1e3);
        const double simPost = median(postOnly), sinkPost = median(sinkOnly), simRatio = simPost / sinkPost;
        std::printf("one raw POST of the bytes (same libcurl client): to veltrano-sim %.1f ms (read, checked, "
                    "recorded, answered), to a minimal Beast sink %.1f ms (read whole, short 200)\n",
                    simPost * 1e3, sinkPost * 1e3);
        std::printf("simulator (and so our HTTP engine) vs minimal Beast sink: %.2f (target: at most 1.5) %s\n", simRatio,
                    simRatio <= 1.5 ? "met" : "MISSED");
        std::printf("  our HTTP engine alone (a handler answering a short 200): %.1f ms = %.2fx the Beast sink\n",
                    median(engineOnly) * 1e3, median(engineOnly) / sinkPost);
        std::printf("peak memory of building and sending: %.1f MB = %.2fx the request (target <= 3x) %s\n",
                    peak / 1e6, memory, memory <= 3 ? "met" : "MISSED");
        std::printf("(floor for comparison: %.1f MB = %.2fx)\n", floorPeak / 1e6, floorPeak / floorBytes);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soap_request: %s\n", e.what());
        return 1;
    }
}
