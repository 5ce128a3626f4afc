// Pages, static files and serverfunctions.js of the HTTP front end, over real HTTP.
#include "host/pages.h"
#include "http/server.h"

#include "http_client.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flows/method_table.h"
#include "test_support.h"

namespace fs = std::filesystem;
using vel::host::PageSettings;

namespace {

// Creates any missing parent folders and truncates existing content. It throws when the write
// fails, so a fixture cannot go on with a file it thinks exists.
void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Reads the whole file in binary mode, so bytes such as \x01\x02 compare exactly.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The front end's HTTP server answering with the pages (and, when given, a stand-in for the
// REST surface on /datasnap paths), listening on a free port.
using RestStandIn = std::function<void(const vel::http::HttpRequest&, vel::http::HttpResponse&)>;

class TestServer {
public:
    TestServer(const PageSettings& settings, const std::string& host = "127.0.0.1", RestStandIn rest = {}) {
        vel::http::HttpServerOptions options;
        options.address = host;
        // Port 0 lets the system pick a free port. The real one is read back after start.
        options.port = 0;
        server_ = std::make_unique<vel::http::HttpServer>(
            options, [settings, rest](vel::http::HttpRequest req, vel::http::Responder respond) {
                vel::http::HttpResponse res;
                if (rest && vel::host::isRestPath(req.path)) rest(req, res);
                else vel::host::servePageRequest(settings, req, res);
                respond(std::move(res));
            });
        server_->start();
        port_ = server_->port();
    }
    int port() const { return port_; }
    // A client that sends the path bytes exactly as given (no client-side encoding).
    vel::test::HttpClient client(const std::string& host = "127.0.0.1") const {
        vel::test::HttpClient c(host, port_);
        // URL encoding is turned off so paths such as "%2e%2e", "//" or "%00" reach the server
        // byte for byte. The 5 s timeouts make a hanging server fail the test instead of blocking
        // it.
        c.set_url_encode(false);
        c.set_connection_timeout(5);
        c.set_read_timeout(5);
        return c;
    }

private:
    std::unique_ptr<vel::http::HttpServer> server_;
    int port_ = 0;
};

// A first non-loopback IPv4 address of this machine, or empty when it has none.
std::string nonLoopbackIPv4() {
    // Walks the interface list and stops at the first IPv4 address that is up and not loopback.
    // The list is freed before returning. When getifaddrs fails, the result is empty.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char buf[INET_ADDRSTRLEN];
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) found = buf;
    }
    freeifaddrs(list);
    return found;
}

// Runs a command and returns its standard output and error together; throws when it fails.
std::string runCommand(const std::string& cmd) {
    std::string output;
    // 2>&1 is appended so node's error output ends up in the exception text. A nonzero exit status
    // from pclose throws with everything the command printed.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    if (pclose(p) != 0) throw std::runtime_error(cmd + " failed:\n" + output);
    return output;
}

// The node-based tests skip themselves when this returns false.
bool haveNode() { return std::system("node --version > /dev/null 2>&1") == 0; }

// The exact markup the home page contains only when the caller may use the invoker page.
const std::string kInvokerLink = R"(<a href="/ServerFunctionInvoker" target="_blank">Server Functions</a>)";

// A working folder laid out as deployed: the project's templates, a few static files, a program
// file for the script's age rule, and a secret file next to (outside) the root.
class PagesTest : public ::testing::Test {
protected:
    // The root gets the two real templates from the source tree, a style.css, and a config.ini
    // holding a password that must never be served. The program file and secret.css are placed one
    // level up, outside the root. PageSettings takes the root and the program path, which the
    // script age rule compares against.
    void SetUp() override {
        root = fs::path(dir.path()) / "root";
        fs::create_directories(root / "templates");
        for (const char* t : {"reversestring.html", "serverfunctioninvoker.html"})
            fs::copy_file(fs::path(VELTRANO_SOURCE_DIR) / "templates" / t, root / "templates" / t);
        writeFile(root / "config.ini", "[Server]\nPassword=hunter2\n");
        writeFile(root / "style.css", "body{color:red}");
        program = fs::path(dir.path()) / "veltrano-server";
        writeFile(program, "binary");
        secret = fs::path(dir.path()) / "secret.css";
        writeFile(secret, "SECRET-OUTSIDE-ROOT");
        settings = PageSettings{root.string(), program.string(), {}, {}};
    }

    vel::test::TempDir dir;
    fs::path root, program, secret;
    PageSettings settings;
};

// ---------------------------------------------------------------------------------------------
// Who may see the invoker page

TEST(ServerFunctionInvokerRule, OnlyLoopbackPeersAreAllowed) {
    struct Case {
        const char* addr;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},  // IPv4 loopback seen through a dual-stack socket
        {"", false},
        {"192.0.2.2", false},
        {"10.0.0.1", false},
        {"127.0.0.2", false},
        {"127.0.0.1 ", false},
        {"localhost", false},
        {"::2", false},
        {"fe80::1", false},
        {"::ffff:10.0.0.1", false},
        {"0.0.0.0", false},
    };
    // Addresses are compared as exact strings. Only the loopback forms listed as true pass. A
    // trailing space, "localhost", another 127.x address, "::2" or an IPv4-mapped non-loopback
    // address all fail.
    for (const auto& c : cases)
        EXPECT_EQ(vel::host::allowServerFunctionInvoker(c.addr), c.allowed) << "address '" << c.addr << "'";
}

TEST_F(PagesTest, InvokerPageAndLinkDependOnThePeerAddress) {
    // Through the handler with a chosen peer address.
    struct Case {
        const char* addr;
        bool allowed;
    };
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"::1", true}, Case{"::ffff:127.0.0.1", true},
                          Case{"192.0.2.77", false}, Case{"2001:db8::5", false}}) {
        SCOPED_TRACE(c.addr);
        // Calls servePageRequest directly, so remote_addr can be set to addresses no local socket
        // could produce.
        vel::http::HttpRequest req;
        req.method = "GET";
        req.path = "/ServerFunctionInvoker";
        req.remote_addr = c.addr;
        vel::http::HttpResponse res;
        vel::host::servePageRequest(settings, req, res);
        if (c.allowed) {
            EXPECT_EQ(res.status, 200);
            EXPECT_NE(res.body.find("Server Functions of TSMVeltrano"), std::string::npos);
        } else {
            // A refused caller is redirected to "/" and gets none of the page text.
            EXPECT_EQ(res.status, 302);
            EXPECT_EQ(res.get_header_value("Location"), "/");
            EXPECT_EQ(res.body.find("Server Functions of"), std::string::npos);
        }

        req.path = "/";
        vel::http::HttpResponse home;
        vel::host::servePageRequest(settings, req, home);
        EXPECT_EQ(home.status, 200);
        // The home page is served to everyone, but it carries the invoker link exactly when the
        // address is allowed.
        EXPECT_EQ(home.body.find(kInvokerLink) != std::string::npos, c.allowed);
    }

    // And over real HTTP from the loopback interface.
    TestServer server(settings);
    auto cli = server.client();
    auto res = cli.Get("/ServerFunctionInvoker");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Over real HTTP the page loads the generated script, and every <# tag has been replaced.
    EXPECT_NE(res->body.find(R"(<script src="/js/serverfunctions.js"></script>)"), std::string::npos);
    EXPECT_NE(res->body.find("window.TSMVeltrano"), std::string::npos);
    EXPECT_EQ(res->body.find("<#"), std::string::npos);
    auto home = cli.Get("/");
    ASSERT_TRUE(home);
    EXPECT_NE(home->body.find(kInvokerLink), std::string::npos);
}

TEST_F(PagesTest, InvokerPageRefusedToARealNonLoopbackPeer) {
    std::string ip = nonLoopbackIPv4();
    if (ip.empty()) GTEST_SKIP() << "this machine has no non-loopback IPv4 address";
    TestServer server(settings, "0.0.0.0");

    // Connecting to our own non-loopback address makes that address the peer.
    auto remote = server.client(ip);
    auto res = remote.Get("/ServerFunctionInvoker");
    ASSERT_TRUE(res) << "cannot reach " << ip;
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), "/");
    EXPECT_EQ(res->body.find("Server Functions of"), std::string::npos);
    auto home = remote.Get("/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_NE(home->body.find("Veltrano WSDL"), std::string::npos);
    EXPECT_EQ(home->body.find("Server Functions"), std::string::npos);

    // The same server answers a loopback caller with the page.
    auto local = server.client("127.0.0.1").Get("/ServerFunctionInvoker");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
}

// ---------------------------------------------------------------------------------------------
// Home page, redirect rule, REST paths

TEST_F(PagesTest, HomePageAndRedirectRule) {
    // The js folder must exist so that "/js" and "/js/" hit a real folder rather than a missing
    // path.
    fs::create_directories(root / "js");
    TestServer server(settings);
    auto cli = server.client();

    struct Case {
        const char* method;
        const char* path;
        bool home;  // true: the home page; false: redirect to "/"
    };
    // Any GET or POST of "/" or "/ReverseString", whatever its case, gives the home page.
    // Everything else that does not resolve to a served file is redirected to "/", including POST
    // of an existing file.
    const Case cases[] = {
        {"GET", "/", true},
        {"GET", "/ReverseString", true},
        {"GET", "/reversestring", true},
        {"POST", "/", true},
        {"POST", "/ReverseString", true},
        {"GET", "/nothing/here", false},
        {"GET", "/js/missing.js", false},
        {"GET", "/js", false},           // a folder, not a file
        {"GET", "/js/", false},
        {"GET", "/config.ini", false},   // exists, but not a served type
        {"GET", "/ReverseString/x", false},
        {"POST", "/style.css", false},   // files are served to GET only
        {"POST", "/anything", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        auto res = std::string(c.method) == "GET" ? cli.Get(c.path) : cli.Post(c.path, "", "text/plain");
        ASSERT_TRUE(res);
        if (c.home) {
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
            EXPECT_NE(res->body.find("<title>Veltrano WSDL</title>"), std::string::npos);
            EXPECT_NE(res->body.find(R"(<td id="login-required">true</td>)"), std::string::npos);
            EXPECT_NE(res->body.find(R"(<td id="class-name">TSMVeltrano</td>)"), std::string::npos);
            // The home page shows the host and port the request came to, and the server time down
            // to the second.
            EXPECT_NE(res->body.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos);
            EXPECT_TRUE(std::regex_search(res->body, std::regex(R"(<td id="server-time">\d{4}-\d\d-\d\d \d\d:\d\d:\d\d</td>)")));
            EXPECT_EQ(res->body.find("<#"), std::string::npos);
        } else {
            EXPECT_EQ(res->status, 302);
            EXPECT_EQ(res->get_header_value("Location"), "/");
            // Redirects carry nothing from the files, in particular not the password in
            // config.ini.
            EXPECT_EQ(res->body.find("hunter2"), std::string::npos);
        }
    }
}

TEST_F(PagesTest, MissingTemplateIsAServerError) {
    // With the home template removed, "/" is a 500 rather than a redirect.
    fs::remove(root / "templates" / "reversestring.html");
    TestServer server(settings);
    auto res = server.client().Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
}

TEST_F(PagesTest, DatasnapPathsAreLeftToTheRestDispatcher) {
    {
        // Nothing else registered: the pages neither answer nor redirect these paths.
        TestServer server(settings);
        auto cli = server.client();
        for (const char* p : {"/datasnap/rest/TSMVeltrano/updateProduto/S/0", "/DataSnap/rest/x", "/datasnap"}) {
            SCOPED_TRACE(p);
            auto res = cli.Get(p);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 404);
            auto post = cli.Post(p, "", "text/plain");
            ASSERT_TRUE(post);
            EXPECT_EQ(post->status, 404);
        }
    }
    {
        // With the REST surface beside the pages, it receives these requests.
        TestServer server(settings, "127.0.0.1", [](const vel::http::HttpRequest& req, vel::http::HttpResponse& res) {
            res.set_content("rest:" + req.method + ":" + req.path, "text/plain");
        });
        auto cli = server.client();
        auto get = cli.Get("/datasnap/rest/TSMVeltrano/updateProduto/S/0");
        ASSERT_TRUE(get);
        EXPECT_EQ(get->body, "rest:GET:/datasnap/rest/TSMVeltrano/updateProduto/S/0");
        auto post = cli.Post("/DATASNAP/rest/TSMVeltrano/Produto/S/0", "", "text/plain");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->body, "rest:POST:/DATASNAP/rest/TSMVeltrano/Produto/S/0");
        auto page = cli.Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
}

// ---------------------------------------------------------------------------------------------
// Static files

TEST_F(PagesTest, StaticFilesAreServedWithTheirMimeType) {
    struct Case {
        const char* file;
        const char* mime;  // nullptr: not served (redirect)
    };
    // Mime types come from the extension, compared without regard to case, and .png maps to
    // "image/x-png". Any extension not listed is redirected. So is ".css", a hidden file with no
    // extension, and "archive.css.bak", whose extension is .bak.
    const Case cases[] = {
        {"style.css", "text/css"},
        {"js/app.js", "text/javascript"},
        {"img/logo.png", "image/x-png"},
        {"a.htm", "text/html"},
        {"docs/b.html", "text/html"},
        {"c.jpg", "image/jpeg"},
        {"d.jpeg", "image/jpeg"},
        {"e.jpe", "image/jpeg"},
        {"f.gif", "image/gif"},
        {"UPPER.CSS", "text/css"},
        {"Mixed.Html", "text/html"},
        {"notes.txt", nullptr},
        {"data.json", nullptr},
        {"app.exe", nullptr},
        {"noextension", nullptr},
        {".css", nullptr},  // a hidden file named ".css" has no extension
        {"archive.css.bak", nullptr},
    };
    // Every file ends in \x01\x02, so a body that is altered or cut at a control byte fails the
    // exact comparison.
    for (const auto& c : cases) writeFile(root / c.file, std::string("content of ") + c.file + "\n\x01\x02");

    TestServer server(settings);
    auto cli = server.client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto res = cli.Get(std::string("/") + c.file);
        ASSERT_TRUE(res);
        if (c.mime) {
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), c.mime);
            EXPECT_EQ(res->body, std::string("content of ") + c.file + "\n\x01\x02");
        } else {
            EXPECT_EQ(res->status, 302);
            EXPECT_EQ(res->body.find("content of"), std::string::npos);
        }
    }

    // Inside-the-root detours and links are fine.
    const std::string style = readFile(root / "style.css");
    // A symlink in js pointing back to ../style.css stays inside the root. It is served like the
    // paths with ".", "..", "//", encoded dots and an encoded letter, all of which resolve to
    // style.css.
    fs::create_symlink("../style.css", root / "js" / "linked.css");
    for (const char* p : {"/js/../style.css", "/./style.css", "//style.css", "/js/%2e%2e/style.css", "/js/linked.css",
                          "/%73tyle.css"}) {
        SCOPED_TRACE(p);
        auto res = cli.Get(p);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, style);
    }
}

TEST_F(PagesTest, TemplatesAreNeverServed) {
    fs::create_directories(root / "js");
    // A folder symlink "alias" and a file symlink "home.html" both lead into templates, and
    // extra.css gives the templates folder a file of a served type. All three routes must still be
    // refused.
    fs::create_directory_symlink("templates", root / "alias");
    fs::create_symlink("templates/reversestring.html", root / "home.html");
    writeFile(root / "templates" / "extra.css", "TEMPLATE-CSS");
    TestServer server(settings);
    auto cli = server.client();
    // Every spelling that reaches the templates folder is redirected: any case, encoded letters or
    // slashes, ".", "//", "..", and the symlinks.
    for (const char* p : {"/templates/reversestring.html", "/templates/serverfunctioninvoker.html",
                          "/templates/extra.css", "/Templates/reversestring.html", "/TEMPLATES/extra.css",
                          "/%74emplates/reversestring.html", "/templates%2freversestring.html",
                          "/./templates/reversestring.html", "//templates/reversestring.html",
                          "/js/../templates/reversestring.html", "/js/..%2ftemplates/extra.css",
                          "/alias/reversestring.html", "/alias/extra.css", "/home.html", "/templates/",
                          "/templates"}) {
        SCOPED_TRACE(p);
        auto res = cli.Get(p);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 302);
        EXPECT_EQ(res->body.find("<#"), std::string::npos);
        EXPECT_EQ(res->body.find("TEMPLATE-CSS"), std::string::npos);
    }
}

TEST_F(PagesTest, PathsLeavingTheRootAreRefused) {
    fs::create_directories(root / "js");
    // escape.css and the "out" folder are symlinks that lead outside the root. Following them must
    // be refused even though the request path itself stays inside.
    fs::create_symlink(secret, root / "escape.css");
    fs::create_directory_symlink(secret.parent_path(), root / "out");
    // "root2" shares the string prefix "root", so the containment check has to compare whole path
    // components, not text.
    writeFile(fs::path(dir.path()) / "root2" / "x.css", "SECRET-OUTSIDE-ROOT");  // a sibling sharing the prefix
    const std::string absSecret = secret.string();

    TestServer server(settings);
    auto cli = server.client();
    // Covers raw and percent-encoded "..", encoded slashes, an absolute path to the secret, the
    // sibling folder, both symlinks, a long run of "..", and an embedded NUL before ".css".
    const std::string paths[] = {
        "/../secret.css",
        "/%2e%2e/secret.css",
        "/%2E%2E/secret.css",
        "/..%2fsecret.css",
        "/%2e%2e%2fsecret.css",
        "/js/../../secret.css",
        "/js/..%2f..%2fsecret.css",
        "/js/%2e%2e%2f%2e%2e%2fsecret.css",
        "/js/..%2f..%2fetc/passwd",
        "/" + absSecret,
        "/%2F" + absSecret.substr(1),
        "/../root2/x.css",
        "/escape.css",
        "/out/secret.css",
        "/..",
        "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        "/secret.css%00.css",
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        auto res = cli.Get(p.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 302);  // the redirect rule: nothing was served
        EXPECT_EQ(res->body.find("SECRET-OUTSIDE-ROOT"), std::string::npos);
        EXPECT_EQ(res->body.find("root:"), std::string::npos);
    }

    // The same decisions without HTTP in between.
    EXPECT_FALSE(vel::host::resolveStaticPath(root, "/../secret.css"));
    EXPECT_FALSE(vel::host::resolveStaticPath(root, "/out/secret.css"));
    EXPECT_FALSE(vel::host::resolveStaticPath(root, "/../root2/x.css"));
    EXPECT_FALSE(vel::host::resolveStaticPath(root, "/"));
    // The length 8 keeps the \0 inside the view. A plain C string would stop at it.
    EXPECT_FALSE(vel::host::resolveStaticPath(root, std::string_view("/a\0b.css", 8)));
    auto inside = vel::host::resolveStaticPath(root, "/js/../style.css");
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, fs::canonical(root / "style.css"));
}

// ---------------------------------------------------------------------------------------------
// Page tags

TEST(PageTags, EveryTagIsReplacedWithoutRegardToCase) {
    vel::host::PageContext ctx;
    ctx.scriptName = "";
    ctx.port = 8080;
    ctx.host = "erp.example:8080";
    ctx.invokerAllowed = true;
    // Tag names match without regard to case. An unknown tag becomes empty, and urlpath is empty
    // because scriptName is empty. A tag with attributes after its name, "<#port name=value>", is
    // still replaced. "<# port>", with a space after #, and the empty "<#>" are left as they are.
    const std::string tmpl =
        "[<#urlpath>][<#PORT>][<#Host>][<#ClassName>][<#LoginRequired>][<#serverFunctionsJS>]"
        "[<#unknown>][<#ServerFunctionInvoker>][<#servertime>][<#port name=value>][<# port>][<#>]";
    std::string out = vel::host::fillPageTags(tmpl, ctx);
    std::regex expected(
        R"(\[\]\[8080\]\[erp\.example:8080\]\[TSMVeltrano\]\[true\]\[/js/serverfunctions\.js\])"
        R"(\[\]\[<div><a href="/ServerFunctionInvoker" target="_blank">Server Functions</a></div>\])"
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[8080\]\[<# port>\]\[<#>\])");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;

    // Not allowed: the link is empty. The caller's Host header cannot inject markup.
    ctx.invokerAllowed = false;
    // The host value is HTML-escaped before insertion. With the invoker not allowed, its tag
    // becomes empty.
    ctx.host = "\"><script>alert(1)</script>";
    EXPECT_EQ(vel::host::fillPageTags("a<#serverfunctioninvoker>b<#host>c", ctx),
              "ab&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;c");
    // Text with no "<#" passes through unchanged, markup included.
    EXPECT_EQ(vel::host::fillPageTags("no tags <b>here</b> # <", ctx), "no tags <b>here</b> # <");
}

// ---------------------------------------------------------------------------------------------
// serverfunctions.js

TEST_F(PagesTest, ServerFunctionsScriptIsWrittenWhenMissingOrOlderThanTheProgram) {
    using namespace std::chrono_literals;
    const fs::path script = root / "js" / "serverfunctions.js";
    // The expected content. The script on disk and in the response is compared byte for byte
    // against it.
    const std::string generated = vel::host::serverFunctionsScript();
    TestServer server(settings);
    auto cli = server.client();

    // Missing (the js folder too): written, then served.
    auto res = cli.Get("/js/serverfunctions.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript");
    EXPECT_EQ(res->body, generated);
    EXPECT_EQ(readFile(script), generated);

    const auto programTime = fs::last_write_time(program);
    struct Case {
        const char* what;
        std::chrono::seconds scriptAge;  // script time = program time - age
        bool programPresent;
        bool rewritten;
    };
    // The script is rewritten only when its time is strictly earlier than the program's. Even one
    // second older triggers it; an equal or newer time does not. When the program file cannot be
    // read, the existing script is kept.
    const Case cases[] = {
        {"older than the program", 3600s, true, true},
        {"one second older", 1s, true, true},
        {"same time", 0s, true, false},
        {"newer than the program", -3600s, true, false},
        {"program file unreadable", 3600s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(script, "// left as it was");
        // The script's time is set relative to the program's, e.g. a 3600 s age puts it an hour
        // earlier.
        fs::last_write_time(script, programTime - c.scriptAge);
        // The program is moved away only around the request and put back right after it, so later
        // cases find it again.
        if (!c.programPresent) fs::rename(program, program.string() + ".moved");
        auto r = cli.Get("/js/serverfunctions.js");
        if (!c.programPresent) fs::rename(program.string() + ".moved", program);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, c.rewritten ? generated : "// left as it was");
        // What was served must be what is on disk, whether rewritten or kept.
        EXPECT_EQ(readFile(script), r->body);
    }

    // Without a program file setting only a missing script is written.
    writeFile(script, "// kept");
    fs::last_write_time(script, programTime - 3600s);
    // With an empty program path there is nothing to compare ages with. An existing script is
    // kept, and false means nothing was written. Once the file is removed, the call writes it and
    // returns true.
    EXPECT_FALSE(vel::host::refreshServerFunctionsScript(script, ""));
    EXPECT_EQ(readFile(script), "// kept");
    fs::remove(script);
    EXPECT_TRUE(vel::host::refreshServerFunctionsScript(script, ""));
    EXPECT_EQ(readFile(script), generated);

    // Only js/serverfunctions.js is generated; elsewhere the name is an ordinary file.
    auto other = cli.Get("/serverfunctions.js");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 302);
    EXPECT_FALSE(fs::exists(root / "serverfunctions.js"));
}

TEST(ServerFunctionsScript, HasOneFunctionPerRestMethod) {
    const std::string js = vel::host::serverFunctionsScript();
    // For each method in restMethods the script must hold this exact text: the parameters joined
    // by ", " both in the signature and in the array passed to callMethod.
    for (const auto& m : vel::flows::restMethods()) {
        std::string params;
        for (const auto& p : m.params) params += (params.empty() ? "" : ", ") + std::string(p.name);
        std::string name(m.name);
        EXPECT_NE(js.find("function " + name + "(" + params + ") {\n    return callMethod(\"" + name + "\", [" +
                          params + "]);"),
                  std::string::npos)
            << name;
    }
}

// Runs the script in node with a fetch that records each request and plays back canned
// answers, and checks what a browser would send and get.
TEST(ServerFunctionsScript, CallsTheRestSurfaceWithLoginAndSession) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    vel::test::TempDir dir;
    writeFile(fs::path(dir.path()) / "serverfunctions.js", vel::host::serverFunctionsScript());
    // The harness runs the script in a vm context whose fetch records url, method, headers and
    // body, and replays the queued answers in order. Each step prints its result or its error
    // message, and the final JSON adds the method count and the last session id.
    writeFile(fs::path(dir.path()) / "run.js", R"JS(
const fs = require("fs"), vm = require("vm");
const sent = [], outcomes = [];
let answers = [];
function answer(status, body, pragma) { return { status, body, pragma }; }
const context = {
  TextEncoder, btoa, console,
  fetch: async (url, init) => {
    sent.push({ url, method: init.method, headers: init.headers, body: init.body === undefined ? null : init.body });
    const a = answers.shift();
    return {
      status: a.status, ok: a.status >= 200 && a.status < 300,
      headers: { get: (n) => (n.toLowerCase() === "pragma" ? (a.pragma || null) : null) },
      text: async () => a.body,
    };
  },
};
context.globalThis = context;
vm.createContext(context);
vm.runInContext(fs.readFileSync(process.argv[2], "utf8"), context);

async function step(name, replies, call) {
  answers = replies;
  try { outcomes.push({ name, result: await call() }); }
  catch (e) { outcomes.push({ name, error: e.message }); }
}
(async () => {
  const S = "dssession=abc123,dssessionexpires=1200000";
  context.setLogin("ana", "s\u00e9nha");
  await step("login", [answer(200, '{"result":["ok \\u00e7"]}', S)], () => context.updateProduto("S", 0));
  await step("session", [answer(200, '{"result":[""]}', S)], () => context.updateSENF("a b/\u00e7?#%"));
  await step("expired", [answer(403, '{"SessionExpired":"gone"}'), answer(200, '{"result":["again"]}', "dssession=new9,dssessionexpires=5")],
             () => context.TSMVeltrano.updateOrdem_Venda(""));
  await step("error", [answer(500, '{"error":"boom"}')], () => context.updateParceiros(null));
  await step("noargs", [answer(200, '{"result":["x"]}')], () => context.updateInterface_Desagio());
  await step("dots", [answer(200, '{"result":["d"]}')], () => context.updateCondPag("..", undefined));
  await step("garbage", [answer(200, "<html>")], () => context.updateAtualiza_Invoice("1"));
  process.stdout.write(JSON.stringify({ sent, outcomes, methods: context.TSMVeltrano.methods.length,
                                        session: context.TSMVeltrano.getSessionId() }));
})();
)JS");
    const std::string output = runCommand("node " + dir.file("run.js") + " " + dir.file("serverfunctions.js"));
    auto out = nlohmann::json::parse(output);
    const std::string base = "/datasnap/rest/TSMVeltrano/";
    const std::string basic = "Basic YW5hOnPDqW5oYQ==";  // "ana:sénha" in UTF-8

    struct Sent {
        std::string url, method, authorization, pragma;
    };
    const Sent expectedSent[] = {
        {base + "updateProduto/S/0/", "GET", basic, ""},
        {base + "updateSENF/a%20b%2F%C3%A7%3F%23%25/", "GET", "", "dssession=abc123"},
        {base + "updateOrdem_Venda//", "GET", "", "dssession=abc123"},
        {base + "updateOrdem_Venda//", "GET", basic, ""},
        {base + "updateParceiros/null/", "GET", "", "dssession=new9"},
        {base + "updateInterface_Desagio/", "GET", "", "dssession=new9"},
        {base + "%22updateCondPag%22/", "POST", "", "dssession=new9"},
        {base + "updateAtualiza_Invoice/1/", "GET", "", "dssession=new9"},
    };
    ASSERT_EQ(out["sent"].size(), std::size(expectedSent)) << output;
    for (size_t i = 0; i < std::size(expectedSent); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        const auto& s = out["sent"][i];
        EXPECT_EQ(s["url"], expectedSent[i].url);
        EXPECT_EQ(s["method"], expectedSent[i].method);
        EXPECT_EQ(s["headers"].value("Authorization", ""), expectedSent[i].authorization);
        EXPECT_EQ(s["headers"].value("Pragma", ""), expectedSent[i].pragma);
    }
    // On that POST the arguments go in the body as _parameters, with undefined sent as "".
    EXPECT_EQ(out["sent"][6]["body"], R"({"_parameters":["..",""]})");

    const auto& o = out["outcomes"];
    EXPECT_EQ(o[0]["result"], "ok \u00e7");
    EXPECT_EQ(o[1]["result"], "");
    EXPECT_EQ(o[2]["result"], "again");
    EXPECT_EQ(o[3]["error"], "boom");
    EXPECT_EQ(o[4]["result"], "x");
    EXPECT_EQ(o[5]["result"], "d");
    // A 200 answer that is not JSON ends in an error rather than a result.
    EXPECT_TRUE(o[6].contains("error"));
    EXPECT_EQ(out["methods"], vel::flows::restMethods().size());
    EXPECT_EQ(out["session"], "new9");
}

// Loads the invoker page and the script over HTTP, runs the page's own script in node against
// a small stand-in for the DOM and fetch, fills one form, presses Call and reads what is shown.
TEST_F(PagesTest, InvokerPageBuildsAWorkingFormPerMethod) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    TestServer server(settings);
    auto cli = server.client();
    auto page = cli.Get("/ServerFunctionInvoker");
    auto script = cli.Get("/js/serverfunctions.js");
    ASSERT_TRUE(page && script);
    ASSERT_EQ(page->status, 200);
    ASSERT_EQ(script->status, 200);
    std::smatch m;
    // The page's first inline <script> block is taken, matched non-greedily, and run after
    // serverfunctions.js. The order follows run.js's argument order, argv[2] before argv[3].
    ASSERT_TRUE(std::regex_search(page->body, m, std::regex(R"(<script>([\s\S]*?)</script>)")));
    const fs::path work = fs::path(dir.path()) / "node";
    writeFile(work / "page.js", m[1].str());
    writeFile(work / "serverfunctions.js", script->body);
    // El stands in for the few DOM calls the page script makes. byId supplies the fixed elements,
    // and fetch records each request and replays one queued answer. Submitting calls the form's
    // listeners with a stub preventDefault, and settle waits 20 ms for the async call to finish.
    writeFile(work / "run.js", R"JS(
const fs = require("fs"), vm = require("vm");
class El {
  constructor(tag) { Object.assign(this, { tagName: tag.toUpperCase(), children: [], dataset: {}, listeners: {},
                                           hidden: false, textContent: "", value: "", disabled: false, className: "" }); }
  appendChild(c) { this.children.push(c); return c; }
  addEventListener(type, f) { (this.listeners[type] = this.listeners[type] || []).push(f); }
  find(pred) { const out = []; const walk = (e) => { if (pred(e)) out.push(e); e.children.forEach(walk); }; walk(this); return out; }
}
const byId = {};
for (const id of ["methods", "methods-missing", "login-user", "login-password", "session-state"]) byId[id] = new El("div");
byId["methods-missing"].hidden = true;
const sent = [];
let answers = [];
const context = {
  TextEncoder, btoa, console,
  document: { createElement: (t) => new El(t), getElementById: (id) => byId[id] },
  fetch: async (url, init) => {
    sent.push({ url, headers: init.headers });
    const a = answers.shift();
    return { status: a.status, ok: a.status < 300, text: async () => a.body,
             headers: { get: (n) => (n.toLowerCase() === "pragma" ? a.pragma || null : null) } };
  },
};
context.window = context;
context.globalThis = context;
vm.createContext(context);
vm.runInContext(fs.readFileSync(process.argv[2], "utf8"), context);
vm.runInContext(fs.readFileSync(process.argv[3], "utf8"), context);

const forms = byId["methods"].children;
const form = forms.find((f) => f.dataset.method === "updateProduto");
const inputs = form.find((e) => e.tagName === "INPUT");
const output = form.find((e) => e.tagName === "OUTPUT")[0];
const settle = () => new Promise((r) => setTimeout(r, 20));
(async () => {
  byId["login-user"].value = "ana";
  byId["login-password"].value = "pw";
  inputs[0].value = "S";
  inputs[1].value = "7";
  answers = [{ status: 200, body: '{"result":["feito"]}', pragma: "dssession=s1,dssessionexpires=9" }];
  form.listeners.submit.forEach((f) => f({ preventDefault() {} }));
  await settle();
  const first = { text: output.textContent, cls: output.className, session: byId["session-state"].textContent };
  answers = [{ status: 500, body: '{"error":"boom"}' }];
  form.listeners.submit.forEach((f) => f({ preventDefault() {} }));
  await settle();
  process.stdout.write(JSON.stringify({
    forms: forms.map((f) => ({ name: f.dataset.method, inputs: f.find((e) => e.tagName === "INPUT").map((i) => i.name),
                               buttons: f.find((e) => e.tagName === "BUTTON").map((b) => b.textContent) })),
    missingShown: !byId["methods-missing"].hidden,
    sent, first, second: { text: output.textContent, cls: output.className },
  }));
})();
)JS");
    const std::string output = runCommand("node " + (work / "run.js").string() + " " +
                                          (work / "serverfunctions.js").string() + " " + (work / "page.js").string());
    auto out = nlohmann::json::parse(output);

    // One form per method, with one input per parameter and a Call button.
    const auto& methods = vel::flows::restMethods();
    // The forms appear in restMethods order. Each has one input per parameter, named after it, and
    // a single Call button.
    ASSERT_EQ(out["forms"].size(), methods.size());
    for (size_t i = 0; i < methods.size(); ++i) {
        SCOPED_TRACE(std::string(methods[i].name));
        EXPECT_EQ(out["forms"][i]["name"], methods[i].name);
        std::vector<std::string> names;
        for (const auto& prm : methods[i].params) names.emplace_back(prm.name);
        EXPECT_EQ(out["forms"][i]["inputs"].get<std::vector<std::string>>(), names);
        EXPECT_EQ(out["forms"][i]["buttons"], nlohmann::json::array({"Call"}));
    }
    // With every method present, the "methods-missing" notice stays hidden.
    EXPECT_FALSE(out["missingShown"].get<bool>());

    // The call used the fields and the login; the answer and then the error are shown.
    ASSERT_EQ(out["sent"].size(), 2u) << output;
    EXPECT_EQ(out["sent"][0]["url"], "/datasnap/rest/TSMVeltrano/updateProduto/S/7/");
    EXPECT_EQ(out["sent"][0]["headers"]["Authorization"], "Basic YW5hOnB3");  // ana:pw
    EXPECT_EQ(out["sent"][1]["headers"]["Pragma"], "dssession=s1");
    EXPECT_EQ(out["first"]["text"], "feito");
    EXPECT_EQ(out["first"]["cls"], "result");
    EXPECT_EQ(out["first"]["session"], "Session s1");
    // After the first call, the output shows the result with class "result" and the session line
    // reads "Session s1". After the 500, it shows "Error: boom" and gains the "error" class.
    EXPECT_EQ(out["second"]["text"], "Error: boom");
    EXPECT_EQ(out["second"]["cls"], "result error");
}

}  // namespace
