// Benchmark: what wrong REST logins cost the server and its real callers.
//   unknown user vs wrong password      target: median times within 20% of each other
//   100 wrong logins at once, each from its own loopback address, while real callers call:
//     memory growth of the server        target: under 100 MB (peak resident size, sampled)
//     a caller with a session id         target: served within a second
//     a caller whose login is known good target: served within a second
// The real callers' times are also printed against the same calls without the burst.
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "ops/server_log.h"
#include "raw_http.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kPath = "/datasnap/rest/TSMVeltrano/updateAtualiza_Processo/1";
constexpr int kBurst = 100;
constexpr int kSamples = 9;

std::string basic(const std::string& user, const std::string& password) {
    const std::string raw = user + ":" + password;
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return "Basic " + out;
}

struct Timed {
    int status = 0;
    double ms = 0;
    std::string pragma;
};

Timed call(int port, const std::string& headers, const char* from) {
    const auto start = Clock::now();
    Timed t;
    try {
        vel::test::RawConnection c(port, from);
        auto r = c.request("GET " + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n", 60000);
        if (r) {
            t.status = r->result_int();
            t.pragma = std::string((*r)["Pragma"]);
        }
    } catch (const std::exception&) {
    }
    t.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    vel::ops::setLogLevel(vel::ops::LogLevel::Error);  // no line per refused login on the terminal
    const std::string dir = bench::tempWorkDir("login-burst").string();
    const std::string erp = bench::freshErp(dir, "erp");
    const std::string config = dir + "/config.ini";
    // No lock-out in the timing part: every login there gets its password checked.
    std::ofstream(config) << "[Server]\nDatabase=sqlite:" << erp << "\nUser=arven\nLoginFailureLimit=100000\n";
    vel::host::saveServerValue(config, "RestUser", "bench");
    vel::host::saveServerValue(config, "RestPasswordHash", vel::host::hashRestPassword("bench-password-1"));
    vel::host::ServiceHost host(vel::host::HostSettings{config, dir, "", {}, ""});
    const int port = vel::test::freePort();
    host.start(port);

    // 1. Unknown user against wrong password, interleaved.
    std::vector<double> unknown, wrong;
    for (int i = 0; i < kSamples; ++i) {
        unknown.push_back(call(port, "Authorization: " + basic("ninguem", "qualquer-senha") + "\r\n", "127.0.0.1").ms);
        wrong.push_back(call(port, "Authorization: " + basic("bench", "qualquer-senha") + "\r\n", "127.0.0.1").ms);
    }
    const double mu = median(unknown), mw = median(wrong);
    std::printf("login timing: unknown user %.1f ms, wrong password %.1f ms (medians of %d); ratio %.2f (target 0.80..1.25)\n",
                mu, mw, kSamples, mu / mw);

    // 2. Real callers without a burst.
    const std::string login = "Authorization: " + basic("bench", "bench-password-1") + "\r\n";
    const Timed opened = call(port, login, "127.0.0.2");
    if (opened.status != 200) {
        bench::die("the good login was refused (" + std::to_string(opened.status) + ")");
    }
    const std::string sid = opened.pragma.substr(10, opened.pragma.find(',') - 10);
    const std::string session = "Pragma: dssession=" + sid + "\r\n";
    std::vector<double> quietSession, quietLogin;
    for (int i = 0; i < kSamples; ++i) {
        quietSession.push_back(call(port, session, "127.0.0.2").ms);
        quietLogin.push_back(call(port, login, "127.0.0.2").ms);
    }

    // 3. The burst, with the memory sampled all along.
    const long baseKb = bench::rssKb();
    bench::RssSampler sampler;
    std::atomic<int> answered{0}, busy{0}, refused{0};
    const auto burstStart = Clock::now();
    std::vector<std::thread> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.emplace_back([&, i] {
            const std::string from = "127.0.1." + std::to_string(i + 1);
            const Timed t = call(port, "Authorization: " + basic("bench", "errada-" + std::to_string(i)) + "\r\n", from.c_str());
            busy += t.status == 503;
            refused += t.status == 403;
            ++answered;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<double> burstSession, burstLogin;
    for (int i = 0; i < kSamples && answered < kBurst; ++i) {
        burstSession.push_back(call(port, session, "127.0.0.2").ms);
        burstLogin.push_back(call(port, login, "127.0.0.2").ms);
    }
    for (auto& t : burst) t.join();
    const double burstMs = std::chrono::duration<double, std::milli>(Clock::now() - burstStart).count();
    const long peakKb = std::max(baseKb, sampler.stop());
    host.stop();
    std::filesystem::remove_all(dir);

    std::printf("burst: %d wrong logins from %d addresses: %d refused after their check, %d answered 503 at once; "
                "all answered in %.0f ms\n",
                kBurst, kBurst, refused.load(), busy.load(), burstMs);
    std::printf("memory: resident %ld MB before, peak %ld MB during the burst: growth %.1f MB (target under 100 MB)\n",
                baseKb / 1024, peakKb / 1024, (peakKb - baseKb) / 1024.0);
    if (burstSession.empty()) {
        std::printf("real callers: the burst ended before they were timed\n");
        return 0;
    }
    std::printf("real caller with a session id: %.1f ms during the burst (worst %.1f), %.1f ms without; ratio %.1f "
                "(target: served within 1000 ms)\n",
                median(burstSession), *std::max_element(burstSession.begin(), burstSession.end()), median(quietSession),
                median(burstSession) / median(quietSession));
    std::printf("real caller with a known login:  %.1f ms during the burst (worst %.1f), %.1f ms without; ratio %.1f "
                "(target: served within 1000 ms)\n",
                median(burstLogin), *std::max_element(burstLogin.begin(), burstLogin.end()), median(quietLogin),
                median(burstLogin) / median(quietLogin));
    return 0;
}
