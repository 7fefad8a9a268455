// SQLCipher's crypto provider over CNG (bcrypt.dll). Everything used here is
// in bcrypt.dll since Windows 7 (BCryptDeriveKeyPBKDF2 and the key and hash
// objects that bcrypt allocates itself are the Windows 7 parts), so the
// build runs on Windows 7 SP1. The algorithm handles are opened once, when
// SQLCipher registers the provider, and shared by every connection (CNG
// allows that across threads). Each connection's context keeps the AES key
// object and the keyed HMAC state of the key it last used, since making them
// anew for every page costs more than the page's own decryption; they live
// as long as the connection, as SQLCipher's own copies of the keys do.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>
#include <cstring>
#include <new>
#include <sqlite3.h>

#include "cng_provider.h"

namespace {

constexpr int kKeySize = 32;    // AES-256
constexpr int kBlockSize = 16;  // AES's block, and CBC's IV

// Indexed by SQLCipher's HMAC and PBKDF2 algorithm numbers, which agree.
static_assert(SQLCIPHER_HMAC_SHA1 == 0 && SQLCIPHER_HMAC_SHA256 == 1 && SQLCIPHER_HMAC_SHA512 == 2 &&
                  SQLCIPHER_PBKDF2_HMAC_SHA1 == SQLCIPHER_HMAC_SHA1 &&
                  SQLCIPHER_PBKDF2_HMAC_SHA256 == SQLCIPHER_HMAC_SHA256 &&
                  SQLCIPHER_PBKDF2_HMAC_SHA512 == SQLCIPHER_HMAC_SHA512,
              "SQLCipher's algorithm numbers index kHashes");
struct Hash {
    const wchar_t* name;
    int size;
};
constexpr Hash kHashes[] = {{BCRYPT_SHA1_ALGORITHM, 20}, {BCRYPT_SHA256_ALGORITHM, 32}, {BCRYPT_SHA512_ALGORITHM, 64}};
constexpr int kHashCount = sizeof kHashes / sizeof kHashes[0];

BCRYPT_ALG_HANDLE g_aes = nullptr;
BCRYPT_ALG_HANDLE g_hmac[kHashCount] = {};

bool Ok(NTSTATUS status) { return BCRYPT_SUCCESS(status); }

void CloseAlgorithms() {
    if (g_aes) BCryptCloseAlgorithmProvider(g_aes, 0);
    g_aes = nullptr;
    for (BCRYPT_ALG_HANDLE& hmac : g_hmac) {
        if (hmac) BCryptCloseAlgorithmProvider(hmac, 0);
        hmac = nullptr;
    }
}

int OpenAlgorithms() {
    CloseAlgorithms();
    bool ok = Ok(BCryptOpenAlgorithmProvider(&g_aes, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
              Ok(BCryptSetProperty(g_aes, BCRYPT_CHAINING_MODE,
                                   reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                   sizeof BCRYPT_CHAIN_MODE_CBC, 0));
    for (int i = 0; ok && i < kHashCount; ++i)
        ok = Ok(BCryptOpenAlgorithmProvider(&g_hmac[i], kHashes[i].name, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG));
    if (!ok) CloseAlgorithms();
    return ok ? SQLITE_OK : SQLITE_ERROR;
}

BCRYPT_ALG_HANDLE HmacAlgorithm(int algorithm) {
    return algorithm >= 0 && algorithm < kHashCount ? g_hmac[algorithm] : nullptr;
}

PUCHAR Bytes(const void* data) { return static_cast<PUCHAR>(const_cast<void*>(data)); }

const char* ProviderName(void*) { return "cng"; }
const char* ProviderVersion(void*) { return "bcrypt"; }
const char* CipherName(void*) { return "aes-256-cbc"; }
int KeySize(void*) { return kKeySize; }
int BlockSize(void*) { return kBlockSize; }
int HmacSize(void*, int algorithm) {
    return algorithm >= 0 && algorithm < kHashCount ? kHashes[algorithm].size : 0;
}
// A connection's CNG objects for the keys it last used. A key is recognised
// by a copy masked with random bytes (as SQLCipher shields its own copies),
// compared in constant time.
constexpr int kMaxCachedKey = 64;
struct Cached {
    unsigned char mask[kMaxCachedKey];
    unsigned char masked[kMaxCachedKey];
    int size = -1;
    bool Holds(const unsigned char* key, int key_size) const {
        if (key_size != size) return false;
        unsigned char diff = 0;
        for (int i = 0; i < size; ++i) diff |= static_cast<unsigned char>((key[i] ^ mask[i]) ^ masked[i]);
        return diff == 0;
    }
    bool Remember(const unsigned char* key, int key_size) {
        size = -1;
        if (key_size < 0 || key_size > kMaxCachedKey ||
            !Ok(BCryptGenRandom(nullptr, mask, sizeof mask, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        for (int i = 0; i < key_size; ++i) masked[i] = static_cast<unsigned char>(key[i] ^ mask[i]);
        size = key_size;
        return true;
    }
};
struct Context {
    // First: SQLCipher's start-up hands ctx_free the context itself where
    // every other caller hands the address of its pointer to it (see ContextFree).
    Context* self = this;
    Cached aesKey;
    BCRYPT_KEY_HANDLE aes = nullptr;
    Cached hmacKey[kHashCount];
    BCRYPT_HASH_HANDLE hmac[kHashCount] = {};
};

int ContextInit(void** ctx) {
    Context* context = new (std::nothrow) Context;
    *ctx = context;
    return context ? SQLITE_OK : SQLITE_NOMEM;
}
int ContextFree(void** ctx) {
    if (!ctx) return SQLITE_OK;
    Context* context = *reinterpret_cast<Context**>(ctx);
    if (static_cast<void*>(ctx) != static_cast<void*>(context)) *ctx = nullptr;
    if (!context) return SQLITE_OK;
    if (context->aes) BCryptDestroyKey(context->aes);
    for (BCRYPT_HASH_HANDLE hash : context->hmac)
        if (hash) BCryptDestroyHash(hash);
    SecureZeroMemory(context, sizeof *context);
    delete context;
    return SQLITE_OK;
}

// The AES key object of KEY: the context's when it holds that key, else one
// made for this call (*made, which the caller destroys).
BCRYPT_KEY_HANDLE AesKey(Context* context, const unsigned char* key, BCRYPT_KEY_HANDLE* made) {
    *made = nullptr;
    if (context && context->aes && context->aesKey.Holds(key, kKeySize)) return context->aes;
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!Ok(BCryptGenerateSymmetricKey(g_aes, &handle, nullptr, 0, Bytes(key), kKeySize, 0))) return nullptr;
    if (context) {
        if (context->aes) BCryptDestroyKey(context->aes);
        context->aes = nullptr;
        if (context->aesKey.Remember(key, kKeySize)) return context->aes = handle;
    }
    return *made = handle;
}

// A hash object for an HMAC under KEY, ready for data: a copy of the
// context's keyed state when it holds that key, else made anew.
BCRYPT_HASH_HANDLE HmacHash(Context* context, int algorithm, const unsigned char* key, int key_size) {
    BCRYPT_ALG_HANDLE alg = HmacAlgorithm(algorithm);
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (context && context->hmac[algorithm] && context->hmacKey[algorithm].Holds(key, key_size))
        return Ok(BCryptDuplicateHash(context->hmac[algorithm], &hash, nullptr, 0, 0)) ? hash : nullptr;
    if (!Ok(BCryptCreateHash(alg, &hash, nullptr, 0, Bytes(key), static_cast<ULONG>(key_size), 0))) return nullptr;
    if (!context) return hash;
    if (context->hmac[algorithm]) BCryptDestroyHash(context->hmac[algorithm]);
    context->hmac[algorithm] = nullptr;
    BCRYPT_HASH_HANDLE copy = nullptr;
    if (context->hmacKey[algorithm].Remember(key, key_size) &&
        Ok(BCryptDuplicateHash(hash, &copy, nullptr, 0, 0)))
        context->hmac[algorithm] = copy;
    return hash;
}

int FipsStatus(void*) { return 0; }

// The system's generator needs no seeding: added entropy is accepted and dropped.
int AddRandom(void*, const void*, int) { return SQLITE_OK; }

int Random(void*, void* buffer, int length) {
    if (length < 0) return SQLITE_ERROR;
    return Ok(BCryptGenRandom(nullptr, Bytes(buffer), static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG))
               ? SQLITE_OK
               : SQLITE_ERROR;
}

int Hmac(void* ctx, int algorithm, const unsigned char* key, int key_size, const unsigned char* in, int in_size,
         const unsigned char* in2, int in2_size, unsigned char* out) {
    if (!HmacAlgorithm(algorithm) || !in || key_size < 0 || in_size < 0 || in2_size < 0) return SQLITE_ERROR;
    BCRYPT_HASH_HANDLE hash = HmacHash(static_cast<Context*>(ctx), algorithm, key, key_size);
    bool ok = hash && Ok(BCryptHashData(hash, Bytes(in), static_cast<ULONG>(in_size), 0)) &&
              (!in2 || Ok(BCryptHashData(hash, Bytes(in2), static_cast<ULONG>(in2_size), 0))) &&
              Ok(BCryptFinishHash(hash, out, static_cast<ULONG>(kHashes[algorithm].size), 0));
    if (hash) BCryptDestroyHash(hash);
    return ok ? SQLITE_OK : SQLITE_ERROR;
}

int Kdf(void*, int algorithm, const unsigned char* pass, int pass_size, const unsigned char* salt, int salt_size,
        int iterations, int key_size, unsigned char* key) {
    BCRYPT_ALG_HANDLE alg = HmacAlgorithm(algorithm);
    if (!alg || pass_size < 0 || salt_size < 0 || iterations < 1 || key_size < 0) return SQLITE_ERROR;
    return Ok(BCryptDeriveKeyPBKDF2(alg, Bytes(pass), static_cast<ULONG>(pass_size), Bytes(salt),
                                    static_cast<ULONG>(salt_size), static_cast<ULONGLONG>(iterations), key,
                                    static_cast<ULONG>(key_size), 0))
               ? SQLITE_OK
               : SQLITE_ERROR;
}

// mode 1 encrypts, 0 decrypts; in_size is whole blocks (a page less its reserve).
int Cipher(void* ctx, int mode, const unsigned char* key, int key_size, const unsigned char* iv,
           const unsigned char* in, int in_size, unsigned char* out) {
    if (!g_aes || key_size != kKeySize || in_size < 0 || in_size % kBlockSize != 0) return SQLITE_ERROR;
    BCRYPT_KEY_HANDLE made = nullptr;
    BCRYPT_KEY_HANDLE handle = AesKey(static_cast<Context*>(ctx), key, &made);
    if (!handle) return SQLITE_ERROR;
    // CNG advances the IV it is given; SQLCipher's stays as it is in the page.
    UCHAR chain[kBlockSize];
    memcpy(chain, iv, sizeof chain);
    ULONG done = 0;
    const ULONG size = static_cast<ULONG>(in_size);
    const NTSTATUS status =
        mode == 1 ? BCryptEncrypt(handle, Bytes(in), size, nullptr, chain, sizeof chain, out, size, &done, 0)
                  : BCryptDecrypt(handle, Bytes(in), size, nullptr, chain, sizeof chain, out, size, &done, 0);
    if (made) BCryptDestroyKey(made);
    SecureZeroMemory(chain, sizeof chain);
    return Ok(status) && done == size ? SQLITE_OK : SQLITE_ERROR;
}

}  // namespace

extern "C" int rowkeeper_cng_setup(sqlcipher_provider* p) {
    p->init = OpenAlgorithms;
    p->shutdown = CloseAlgorithms;
    p->get_provider_name = ProviderName;
    p->add_random = AddRandom;
    p->random = Random;
    p->hmac = Hmac;
    p->kdf = Kdf;
    p->cipher = Cipher;
    p->get_cipher = CipherName;
    p->get_key_sz = KeySize;
    p->get_iv_sz = BlockSize;
    p->get_block_sz = BlockSize;
    p->get_hmac_sz = HmacSize;
    p->ctx_init = ContextInit;
    p->ctx_free = ContextFree;
    p->fips_status = FipsStatus;
    p->get_provider_version = ProviderVersion;
    return SQLITE_OK;
}
