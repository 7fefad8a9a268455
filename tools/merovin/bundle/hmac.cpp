/*
 * Passes key, bytes and digest through the platform's HMAC; Told wraps the later calls, the
 * constructor has its own handler.
 */
#include "bundle/hmac.h"

#include "base/errors.h"

namespace tool {

namespace {
template <typename Step>
auto Told(Step step) {
    try {
        return step();
    } catch (const platform::CryptoFailure& failure) {
        throw ToolError(failure.what(), failure.hint());
    }
}
}  // namespace

// mac_ is built before the body runs, so only a function try block can catch its failure.
HmacSha256::HmacSha256(const std::string& key) try : mac_(key) {
} catch (const platform::CryptoFailure& failure) {
    throw ToolError(failure.what(), failure.hint());
}

void HmacSha256::Update(std::string_view bytes) {
    Told([&] { mac_.Update(bytes); });
}

std::string HmacSha256::FinishHex() {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : Told([&] { return mac_.FinishBytes(); })) {
        // High half first: 0xA3 gives a3.
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0xF]);
    }
    return hex;
}

}  // namespace tool
