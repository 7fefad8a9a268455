/*
 * Computes HMAC-SHA256 through OpenSSL's EVP_MAC interface and compares secrets. The constructor
 * keys one context, Update feeds it any number of pieces, and FinishBytes then closes the
 * computation and returns the raw digest. OpenSSL failures in these steps are thrown as
 * CryptoFailure.
 */
#include "platform/hmac_sha256.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace platform {
namespace {
[[noreturn]] void Failed(const char* what) { throw CryptoFailure(what, "check the OpenSSL installation (libcrypto)"); }
}  // namespace

struct HmacSha256::State {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;
    // The context goes before the algorithm it was made from; both calls accept null, so a
    // half-built State is released too.
    ~State() {
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
    }
};

HmacSha256::HmacSha256(const std::string& key) : state_(std::make_unique<State>()) {
    state_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (state_->mac) state_->context = EVP_MAC_CTX_new(state_->mac);
    char digest[] = "SHA256";
    // Length 0 makes OpenSSL measure the name itself; digest must outlive the EVP_MAC_init call,
    // since params only points to it.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!state_->context ||
        !EVP_MAC_init(state_->context, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params))
        Failed("OpenSSL could not set up HMAC-SHA256");
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::Update(std::string_view bytes) {
    if (!EVP_MAC_update(state_->context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        Failed("OpenSSL failed while computing HMAC-SHA256");
}

std::string HmacSha256::FinishBytes() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!EVP_MAC_final(state_->context, digest, &length, sizeof digest))
        Failed("OpenSSL failed while computing HMAC-SHA256");
    // The result is 32 binary bytes, not hex, and may contain zeros.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool SameSecretText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform
