// BindAddress: the server listens only on the address it is given. Checked inside a network
// namespace the test makes for itself (loopback and two veth ends, 10.213.0.1 and 10.213.0.2),
// so no address of this machine's own interfaces is ever used. Skipped where namespaces are
// not allowed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "db/sqlite_backend.h"
#include "free_port.h"
#include "host/config.h"
#include "host/rest_login.h"
#include "host/service_host.h"
#include "raw_http.h"
#include "test_support.h"

namespace {

// A network namespace with loopback up and a veth pair, both ends inside it; removed on
// destruction.
class NetNamespace {
public:
    NetNamespace() : name_("veltest" + std::to_string(::getpid())) {
        const std::string ns = " -n " + name_ + " ";
        const std::string script = "ip netns add " + name_ + " && ip" + ns + "link set lo up && ip" + ns +
                                   "link add v0 type veth peer name v1 && ip" + ns + "addr add 10.213.0.1/24 dev v0 && ip" +
                                   ns + "addr add 10.213.0.2/24 dev v1 && ip" + ns + "link set v0 up && ip" + ns +
                                   "link set v1 up";
        made_ = std::system(("(" + script + ") >" + dir_.file("ip.txt") + " 2>&1").c_str()) == 0;
        if (!made_) {
            std::ifstream in(dir_.file("ip.txt"));
            why_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    ~NetNamespace() { std::system(("ip netns del " + name_ + " >/dev/null 2>&1").c_str()); }
    bool made() const { return made_; }
    const std::string& why() const { return why_; }
    // Moves the calling thread into the namespace.
    bool enter() const {
        const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        return ok;
    }

private:
    vel::test::TempDir dir_;
    std::string name_;
    bool made_ = false;
    std::string why_;
};

// Whether GET /health on address:port is answered (within the namespace of the calling thread).
bool answers(const char* address, int port) {
    try {
        vel::test::RawConnection c(port, nullptr, address);
        auto r = c.request("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 10000);
        return r.has_value() && r->result_int() == 200;
    } catch (const std::exception&) {
        return false;  // connection refused: nothing listens there
    }
}

TEST(BindAddress, ListensOnlyWhereItIsTold) {
    NetNamespace ns;
    if (!ns.made()) GTEST_SKIP() << "network namespaces are not allowed here (ip netns add failed: " << ns.why() << ")";
    vel::test::TempDir dir;
    vel::db::createEmbeddedErp(dir.file("erp"), true, false);
    const std::string config = dir.file("config.ini");
    struct Case {
        const char* bind;  // "" = the default
        bool onLoopback;
        bool onVeth;
    };
    const Case cases[] = {
        {"127.0.0.1", true, false},
        {"10.213.0.1", false, true},
        {"", true, true},
    };
    // Everything below runs on a thread inside the namespace: the server's socket is made there.
    std::thread inside([&] {
        ASSERT_TRUE(ns.enter()) << "setns failed";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("BindAddress=") + c.bind);
            std::ofstream(config) << "[Server]\nDatabase=sqlite:" << dir.file("erp") << "\nUser=arven\nBindAddress=" << c.bind
                                  << "\n";
            vel::host::ServiceHost host(vel::host::HostSettings{config, dir.path(), "", {}, ""});
            const int port = vel::test::freePort();
            host.start(port);
            EXPECT_EQ(answers("127.0.0.1", port), c.onLoopback);
            EXPECT_EQ(answers("10.213.0.1", port), c.onVeth);
            EXPECT_EQ(answers("10.213.0.2", port), *c.bind == '\0');  // the other veth end: only with every address
            host.stop();
        }
    });
    inside.join();
}

TEST(BindAddress, AnAddressThatIsNotOneIsRefusedAtStart) {
    vel::test::TempDir dir;
    const std::string config = dir.file("config.ini");
    std::ofstream(config) << "[Server]\nBindAddress=intranet-host\n";
    vel::host::ServiceHost host(vel::host::HostSettings{config, dir.path(), "", {}, ""});
    try {
        host.start(vel::test::freePort());
        ADD_FAILURE() << "started on a name that is not an address";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("intranet-host"), std::string::npos) << e.what();
    }
}

}  // namespace
