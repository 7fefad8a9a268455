/*
 * Computes HMAC-SHA256 through BCrypt and compares secret texts without stopping at the first
 * difference. The constructor binds the key to a hash object, Update feeds it the message in as
 * many parts as the caller likes, and FinishBytes returns the raw digest. The calls share that one
 * object, which is finished once: no Update or second FinishBytes may follow. A BCrypt call that
 * reports failure ends in a CryptoFailure exception.
 */
#include "platform/hmac_sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstdio>

namespace platform {
namespace {

constexpr ULONG kMacBytes = 32;

[[noreturn]] void Failed(const char* what, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw CryptoFailure(std::string("Windows' cryptography (bcrypt.dll) ") + what + " (NTSTATUS " + code + ")",
                    "check that this Windows provides HMAC-SHA256 through BCrypt");
}

}  // namespace

// The hash goes before the provider it was created from. A handle still null was never obtained
// and is skipped.
struct HmacSha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

// If this throws, the destructor of HmacSha256 does not run, but state_ is already built and
// releases whatever was opened.
HmacSha256::HmacSha256(const std::string& key) : state_(std::make_unique<State>()) {
    NTSTATUS status = BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!BCRYPT_SUCCESS(status)) Failed("could not open HMAC-SHA256", status);
    // Checked before the cast to ULONG below, which would silently cut the length and so use a
    // different key.
    if (key.size() > ULONG_MAX) Failed("cannot take a key this long", STATUS_INVALID_PARAMETER);
    // The hash object lives in memory that BCrypt manages itself.
    status = BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0,
                              reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())), static_cast<ULONG>(key.size()),
                              0);
    if (!BCRYPT_SUCCESS(status)) Failed("could not set up HMAC-SHA256", status);
}

// Defaulted here because unique_ptr needs the complete State to delete it.
HmacSha256::~HmacSha256() = default;

void HmacSha256::Update(std::string_view bytes) {
    while (!bytes.empty()) {  // BCrypt takes at most ULONG_MAX bytes at a time
        ULONG piece = bytes.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(bytes.size());
        NTSTATUS status =
            BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0);
        if (!BCRYPT_SUCCESS(status)) Failed("failed while computing HMAC-SHA256", status);
        bytes.remove_prefix(piece);
    }
}

std::string HmacSha256::FinishBytes() {
    unsigned char digest[kMacBytes];
    NTSTATUS status = BCryptFinishHash(state_->hash, digest, kMacBytes, 0);
    if (!BCRYPT_SUCCESS(status)) Failed("failed while computing HMAC-SHA256", status);
    // The length is passed explicitly because a digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), kMacBytes);
}

bool SameSecretText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // Every byte is looked at; volatile keeps the compiler from stopping early.
    volatile unsigned char difference = 0;
    // Differing bits pile up and are never cleared: 'a' against 'b' leaves 3, whatever follows.
    for (size_t i = 0; i < a.size(); ++i)
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace platform
