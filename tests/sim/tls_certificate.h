// A self-signed certificate for the simulator's HTTPS tests.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace vel::sim::test {

// A self-signed certificate for localhost / 127.0.0.1, made with the openssl tool.
struct SelfSignedCertificate {
    vel::test::TempDir dir;
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    SelfSignedCertificate() {
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
            " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + key + " -out " + cert +
            " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed");
    }
};

}  // namespace vel::sim::test
