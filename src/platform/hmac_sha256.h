// HMAC-SHA256 over text that arrives in pieces, by the system's own
// cryptography: OpenSSL's libcrypto on Linux (posix/hmac_openssl.cpp), BCrypt
// on Windows (windows/hmac_bcrypt.cpp). For the tool's signed bundles; the
// library computes none.
#ifndef MEROVIN_PLATFORM_HMAC_SHA256_H
#define MEROVIN_PLATFORM_HMAC_SHA256_H

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The cryptography failed: what went wrong, and what to check.
class CryptoFailure : public std::runtime_error {
public:
    CryptoFailure(const std::string& what, const std::string& hint) : std::runtime_error(what), hint_(hint) {}
    const std::string& hint() const { return hint_; }

private:
    std::string hint_;
};

class HmacSha256 {
public:
    explicit HmacSha256(const std::string& key);  // each call throws CryptoFailure when the cryptography fails
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void Update(std::string_view bytes);
    std::string FinishBytes();  // the 32 bytes of the MAC; call once

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Compares two equally long texts in time that does not depend on where they differ.
bool SameSecretText(const std::string& a, const std::string& b);

}  // namespace platform

#endif
