// HMAC-SHA256 as bundles are signed with it, against the known answers
// published for HMAC-SHA256 (RFC 4231, test cases 1-7). A round trip through
// sign and verify cannot show a wrong construction; these can.
#include <string>

#include <gtest/gtest.h>

#include "bundle/hmac.h"

namespace {

struct KnownAnswer {
    const char* name;
    std::string key;
    std::string data;
    const char* mac;  // the first len(mac)/2 bytes of the MAC (case 5 is published truncated)
};

const KnownAnswer kAnswers[] = {
    {"1: short key", std::string(20, '\x0b'), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"2: key shorter than the MAC", "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"3: 50 bytes of 0xdd", std::string(20, '\xaa'), std::string(50, '\xdd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"4: 25-byte key", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
                       "\x17\x18\x19",
     std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {"5: truncated to 128 bits", std::string(20, '\x0c'), "Test With Truncation",
     "a3b6167473100ee06e0c796c2955552b"},
    {"6: key longer than a block", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"7: key and data longer than a block", std::string(131, '\xaa'),
     "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
     "hashed before being used by the HMAC algorithm.",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
};

std::string Mac(const std::string& key, const std::string& data, size_t piece) {
    tool::HmacSha256 mac(key);
    for (size_t at = 0; at < data.size(); at += piece) mac.Update(std::string_view(data).substr(at, piece));
    return mac.FinishHex();
}

TEST(HmacSha256, GivesThePublishedAnswersWholeAndInPieces) {
    for (const KnownAnswer& answer : kAnswers) {
        SCOPED_TRACE(answer.name);
        const std::string expected = answer.mac;
        // The text of a bundle arrives in pieces of any size, down to one byte.
        for (size_t piece : {answer.data.size(), size_t{7}, size_t{1}}) {
            const std::string mac = Mac(answer.key, answer.data, piece);
            ASSERT_EQ(mac.size(), 64u);
            EXPECT_EQ(mac.substr(0, expected.size()), expected) << "in pieces of " << piece;
        }
    }
}

TEST(HmacSha256, AnEmptyMessageHasItsOwnMac) {
    // Independent answer: python3 -c "import hmac,hashlib; print(hmac.new(b'key', b'', hashlib.sha256).hexdigest())"
    EXPECT_EQ(Mac("key", "", 1), "5d5d139563c95b5967b9bd9a8c9b233a9dedb45072794cd232dc1b74832607d0");
}

TEST(SameSecretText, IsEqualityOfEquallyLongTexts) {
    EXPECT_TRUE(tool::SameSecretText("abc", "abc"));
    EXPECT_FALSE(tool::SameSecretText("abc", "abd"));
    EXPECT_FALSE(tool::SameSecretText("xbc", "abc"));
    EXPECT_FALSE(tool::SameSecretText("abc", "abcd"));
    EXPECT_TRUE(tool::SameSecretText("", ""));
}

}  // namespace
