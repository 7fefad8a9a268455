// HMAC-SHA256 for signing bundles: the platform's (platform/hmac_sha256.h), its
// failures told as the tool tells every failure (ToolError).
#ifndef MEROVIN_TOOL_HMAC_H
#define MEROVIN_TOOL_HMAC_H

#include <string>
#include <string_view>

#include "platform/hmac_sha256.h"

namespace tool {

class HmacSha256 {
public:
    explicit HmacSha256(const std::string& key);  // each call throws ToolError when the cryptography fails
    void Update(std::string_view bytes);
    std::string FinishHex();  // 64 lower-case hex digits; call once

private:
    platform::HmacSha256 mac_;
};

using platform::SameSecretText;

}  // namespace tool

#endif
