// The CNG provider's PBKDF2 (RFC 6070), AES-256-CBC (NIST SP 800-38A, F.2.5
// and F.2.6) and HMAC (RFC 2202 for SHA-1, RFC 4231 for SHA-256/512) against
// the published answers: a store written with a wrong one opens nowhere
// else, and a round trip through the provider alone cannot show that.
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cng_provider.h"

namespace {

// Checks a SQLCipher provider by calling it through the table of function pointers it fills in,
// with known inputs and the answers written out as hex. The fixture sets up the table, starts the
// provider and opens one context, which the calls of a test share, so a test can also show that
// state left by one call does not spoil the next. Failures are provoked on purpose too, and must
// come back as a result code. The last test leaves the fixture aside and reaches the provider
// through SQLite's own API.
std::string Hex(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        // The high four bits come first: 0x4b gives digits 4 and 11, "4b". The digits must be
        // lower case, since the expected answers are and the comparison is of text.
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 15]);
    }
    return hex;
}

std::string Unhex(const std::string& hex) {
    std::string bytes;
    // Two digits make one byte: "eb" is 235, which U later hands on as the same unsigned value. An
    // odd last digit is dropped, and std::stoi throws on a pair that does not start with a hex
    // digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The pointer borrows the string's memory. A literal passed here becomes a temporary string that
// lasts until the end of the full expression, long enough for the call it is an argument of but
// not for a pointer kept beyond it.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
int Size(const std::string& s) { return static_cast<int>(s.size()); }

class CngProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to come first: init and ctx_init are reached through pointers it fills in.
        ASSERT_EQ(rowkeeper_cng_setup(&p_), SQLITE_OK);
        ASSERT_EQ(p_.init(), SQLITE_OK);
        ASSERT_EQ(p_.ctx_init(&ctx_), SQLITE_OK);
    }
    void TearDown() override {
        // The reverse of SetUp: the context goes while the provider is still running.
        p_.ctx_free(&ctx_);
        p_.shutdown();
    }
    // GoogleTest builds a new fixture for each test, so no key or context is carried from one test
    // to another.
    sqlcipher_provider p_{};
    void* ctx_ = nullptr;
};

TEST_F(CngProvider, Pbkdf2HmacSha1GivesTheRfc6070Answers) {
    struct Case {
        // Strings rather than char pointers, because the last case has a zero byte inside both
        // password and salt; its explicit lengths, 9 and 5, keep what follows the zero.
        std::string password, salt;
        int iterations;
        const char* key;
    } cases[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iterations) + " iterations of " + c.password);
        // The expected answer sets how much key is asked for. Its 50 digits in the fourth case
        // mean 25 bytes, more than one 20-byte SHA-1 block, so a second block must be derived; the
        // last case's 16 bytes cut a block short.
        std::vector<unsigned char> key(std::string(c.key).size() / 2);
        ASSERT_EQ(p_.kdf(ctx_, SQLCIPHER_PBKDF2_HMAC_SHA1, U(c.password), Size(c.password), U(c.salt), Size(c.salt),
                         c.iterations, static_cast<int>(key.size()), key.data()),
                  SQLITE_OK);
        EXPECT_EQ(Hex(key.data(), key.size()), c.key);
    }
    unsigned char key[20];
    // The other arguments are those of the first case, so only the algorithm number can cause the
    // refusal.
    EXPECT_NE(p_.kdf(ctx_, 7, U("password"), 8, U("salt"), 4, 1, 20, key), SQLITE_OK) << "an unknown algorithm";
}

TEST_F(CngProvider, Aes256CbcGivesTheSp800_38aAnswersBothWays) {
    const std::string key = Unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = Unhex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher =
        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
    // CNG's BCryptEncrypt and BCryptDecrypt write to the IV buffer they are given, so handing them
    // the caller's pointer directly would change it. The copy is compared after both directions
    // have run.
    const std::string ivBefore = iv;
    std::vector<unsigned char> out(plain.size());
    // A connection keeps the key it last used: another key before must not stay.
    const std::string otherKey(32, '\x5a');
    // The second argument is 1 to encrypt and 0 to decrypt. This output is not compared; the next
    // call overwrites it.
    ASSERT_EQ(p_.cipher(ctx_, 1, U(otherKey), Size(otherKey), U(iv), U(plain), Size(plain), out.data()), SQLITE_OK);
    ASSERT_EQ(p_.cipher(ctx_, 1, U(key), Size(key), U(iv), U(plain), Size(plain), out.data()), SQLITE_OK);
    EXPECT_EQ(Hex(out.data(), out.size()), cipher);
    const std::string encrypted = Unhex(cipher);
    // Decryption starts from the published cipher text, not from what was just encrypted, so an
    // error that cancels itself out both ways still shows.
    ASSERT_EQ(p_.cipher(ctx_, 0, U(key), Size(key), U(iv), U(encrypted), Size(encrypted), out.data()), SQLITE_OK);
    EXPECT_EQ(Hex(out.data(), out.size()), Hex(U(plain), plain.size()));
    EXPECT_EQ(iv, ivBefore) << "the page's IV must stay as it is";
    // A page less its reserve is whole blocks; anything else is refused, not padded.
    EXPECT_NE(p_.cipher(ctx_, 1, U(key), Size(key), U(iv), U(plain), 40, out.data()), SQLITE_OK);
    // The data is four whole blocks here, which leaves the key length as the only reason to
    // refuse.
    EXPECT_NE(p_.cipher(ctx_, 1, U(key), 16, U(iv), U(plain), 64, out.data()), SQLITE_OK) << "AES-128's key size";
    EXPECT_STREQ(p_.get_cipher(ctx_), "aes-256-cbc");
    EXPECT_EQ(p_.get_key_sz(ctx_), 32);
    EXPECT_EQ(p_.get_iv_sz(ctx_), 16);
    EXPECT_EQ(p_.get_block_sz(ctx_), 16);
}

TEST_F(CngProvider, HmacGivesTheRfc2202AndRfc4231AnswersWholeAndInTwoParts) {
    struct Case {
        int algorithm;
        std::string key, data;
        const char* mac;
    } cases[] = {
        {SQLCIPHER_HMAC_SHA1, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {SQLCIPHER_HMAC_SHA1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {SQLCIPHER_HMAC_SHA1, std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {SQLCIPHER_HMAC_SHA1, Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {SQLCIPHER_HMAC_SHA1, std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {SQLCIPHER_HMAC_SHA1, std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {SQLCIPHER_HMAC_SHA256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {SQLCIPHER_HMAC_SHA512, std::string(20, '\x0b'), "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {SQLCIPHER_HMAC_SHA512, std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac);
        // Two hex digits to a byte: 40, 64 and 128 digits give 20, 32 and 64 bytes.
        const size_t size = std::string(c.mac).size() / 2;
        EXPECT_EQ(p_.get_hmac_sz(ctx_, c.algorithm), static_cast<int>(size));
        std::vector<unsigned char> mac(size);
        ASSERT_EQ(p_.hmac(ctx_, c.algorithm, U(c.key), Size(c.key), U(c.data), Size(c.data), nullptr, 0, mac.data()),
                  SQLITE_OK);
        EXPECT_EQ(Hex(mac.data(), size), c.mac);
        // SQLCipher hands a page and its number as two parts of one message.
        const std::string head = c.data.substr(0, 3), tail = c.data.substr(3);
        // "Hi There" goes in as "Hi " and "There" and must give the same MAC as the whole. Each
        // case needs at least three bytes of data, or substr(3) could throw.
        ASSERT_EQ(p_.hmac(ctx_, c.algorithm, U(c.key), Size(c.key), U(head), Size(head), U(tail), Size(tail), mac.data()),
                  SQLITE_OK);
        EXPECT_EQ(Hex(mac.data(), size), c.mac);
    }
    // Keys of one size one after the other, as SQLCipher's are: the keyed
    // state a connection keeps for the last key must not answer for another.
    for (const Case* c : {&cases[0], &cases[2], &cases[0]}) {
        std::vector<unsigned char> mac(20);
        ASSERT_EQ(p_.hmac(ctx_, c->algorithm, U(c->key), Size(c->key), U(c->data), Size(c->data), nullptr, 0, mac.data()),
                  SQLITE_OK);
        EXPECT_EQ(Hex(mac.data(), mac.size()), c->mac);
    }
    unsigned char mac[64];
    EXPECT_NE(p_.hmac(ctx_, 3, U("k"), 1, U("d"), 1, nullptr, 0, mac), SQLITE_OK) << "an unknown algorithm";
    // The return value is a size, not a result code, so an unknown algorithm is reported as 0.
    EXPECT_EQ(p_.get_hmac_sz(ctx_, 3), 0);
}

TEST_F(CngProvider, RandomBytesDifferFromCallToCall) {
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_EQ(p_.random(ctx_, a, sizeof a), SQLITE_OK);
    ASSERT_EQ(p_.random(ctx_, b, sizeof b), SQLITE_OK);
    EXPECT_NE(Hex(a, sizeof a), Hex(b, sizeof b));
    // The buffers start as zeros, so a call that reports success without writing to the first one
    // is caught here.
    EXPECT_NE(Hex(a, sizeof a), std::string(64, '0'));
}

// The build compiles SQLCipher with this provider as its default (no other
// crypto library is linked in), and the same provider survives SQLite being
// shut down and started again, as when rowkeeper.dll is unloaded and reloaded.
TEST(CngProviderInSqlcipher, IsTheProviderEveryConnectionUsesAcrossRestarts) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_key(db, "k", 1), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA cipher_provider", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "cng");
        // The column text belongs to the statement, so it is compared before this. The statement
        // must go before the connection, since sqlite3_close refuses while one is open.
        sqlite3_finalize(st);
        sqlite3_close(db);
        // Shutdown needs all connections closed. In the second round sqlite3_open starts the
        // library again by itself, and the provider has to be registered anew.
        ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    }
}

}  // namespace
