// HMAC-SHA256 over text that arrives in pieces, for signing bundles.
#ifndef MEROVIN_TOOL_HMAC_H
#define MEROVIN_TOOL_HMAC_H

#include <memory>
#include <string>
#include <string_view>

namespace tool {

class HmacSha256 {
public:
    explicit HmacSha256(const std::string& key);  // throws ToolError when OpenSSL fails
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void Update(std::string_view bytes);
    std::string FinishHex();  // 64 lower-case hex digits; call once

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Compares two equally long texts in time that does not depend on where they differ.
bool SameSecretText(const std::string& a, const std::string& b);

}  // namespace tool

#endif
