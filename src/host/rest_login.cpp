/*
 * Hashes and checks the REST login password as libsodium Argon2id strings, initialising the
 * library once before either does any work.
 */
#include "host/rest_login.h"

#include <sodium.h>

#include <stdexcept>

namespace vel::host {

namespace {
void initSodium() {
    // The static runs sodium_init once per process; a failure is kept, so every later call throws
    // again.
    static const int rc = sodium_init();
    if (rc < 0) throw std::runtime_error("libsodium could not be initialised");
}
}  // namespace

std::string hashRestPassword(const std::string& password) {
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing the password");
    return out;
}

bool verifyRestPassword(const std::string& hash, const std::string& password) {
    initSodium();
    // An empty hash, or one too long to fit with its terminator in a hash string buffer, counts as
    // malformed and is refused without verifying.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace vel::host
