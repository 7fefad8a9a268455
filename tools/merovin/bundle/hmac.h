// HMAC-SHA256 over text that arrives in pieces, for signing bundles. The
// system's own cryptography computes it: OpenSSL's libcrypto on Linux
// (hmac_openssl.cpp), BCrypt on Windows (hmac_bcrypt.cpp).
#ifndef MEROVIN_TOOL_HMAC_H
#define MEROVIN_TOOL_HMAC_H

#include <memory>
#include <string>
#include <string_view>

namespace tool {

class HmacSha256 {
public:
    explicit HmacSha256(const std::string& key);  // throws ToolError when the cryptography fails
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void Update(std::string_view bytes);
    std::string FinishHex();  // 64 lower-case hex digits; call once

private:
    std::string FinishBytes();  // the 32 bytes of the MAC

    struct State;
    std::unique_ptr<State> state_;
};

// Compares two equally long texts in time that does not depend on where they differ.
bool SameSecretText(const std::string& a, const std::string& b);

}  // namespace tool

#endif
