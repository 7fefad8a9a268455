/*
 * Spells the raw MAC bytes as hex, high half first: 0xA7 becomes "a7".
 */
#include "bundle/hmac.h"

namespace tool {

std::string HmacSha256::FinishHex() {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : FinishBytes()) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0xF]);
    }
    return hex;
}

}  // namespace tool
