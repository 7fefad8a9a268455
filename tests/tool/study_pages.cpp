/*
 * Maps the pages of an encrypted study to the B-tree and the row ids each one holds, without
 * SQLite. The constructor derives the key from the password and the file's first 16 bytes, then
 * calls Walk on each root page. Walk decrypts a page, records it in pages_ and recurses into its
 * children, whose row ids come back through the set the caller passes. The key must exist before
 * the first Walk, and a page no root leads to gets no entry.
 */
#include "study_pages.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace tooltest {
namespace {

constexpr int kPageSize = 1024;
constexpr int kReserve = 48;  // IV (16) and HMAC-SHA1 (20), rounded up to whole AES blocks
constexpr int kSaltSize = 16;
constexpr int kIterations = 64000;

int Be16(const std::string& page, size_t at) {
    return static_cast<unsigned char>(page[at]) << 8 | static_cast<unsigned char>(page[at + 1]);
}
int Be32(const std::string& page, size_t at) { return Be16(page, at) << 16 | Be16(page, at + 2); }

// Reads seven bits a byte, high bits first, while the top bit is set; a ninth byte gives all
// eight. The bytes 0x81 0x00 give 1 << 7 | 0 = 128. at is left just past the number.
std::int64_t Varint(const std::string& page, size_t* at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        const auto byte = static_cast<unsigned char>(page[(*at)++]);
        if (i == 8) return static_cast<std::int64_t>(value << 8 | byte);
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

StudyPages::StudyPages(const std::string& file, const std::string& key, const std::map<std::string, int>& roots)
    : file_(file), count_(static_cast<int>(file.size() / kPageSize)) {
    EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1(key.data(), static_cast<int>(key.size()),
                                     reinterpret_cast<const unsigned char*>(file.data()), kSaltSize, kIterations,
                                     sizeof key_, key_),
              1);
    for (const auto& root : roots) {
        std::set<std::int64_t> rows;
        Walk(root.second, root.first, true, &rows);
    }
}

std::string StudyPages::Decrypt(int page) const {
    const size_t start = static_cast<size_t>(page - 1) * kPageSize;
    const size_t skip = page == 1 ? kSaltSize : 0;  // page 1 begins with the salt, in the clear
    const auto* in = reinterpret_cast<const unsigned char*>(file_.data() + start);
    std::string plain(kPageSize, '\0');
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EXPECT_EQ(EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key_, in + kPageSize - kReserve), 1);
    // The page holds whole cipher blocks and no padding. With padding on, OpenSSL would hold the
    // last block back.
    EVP_CIPHER_CTX_set_padding(context, 0);
    EXPECT_EQ(EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(&plain[skip]), &written, in + skip,
                                kPageSize - kReserve - static_cast<int>(skip)),
              1);
    EVP_CIPHER_CTX_free(context);
    return plain;
}

void StudyPages::Walk(int page, const std::string& tree, bool root, std::set<std::int64_t>* rows) {
    const std::string bytes = Decrypt(page);
    const size_t header = page == 1 ? 100 : 0;
    // std::map keeps references valid when it grows, so entry survives the pages added by the
    // recursion below.
    StudyPage& entry = pages_[page];
    entry.type = static_cast<unsigned char>(bytes[header]);
    entry.tree = tree;
    entry.root = root;
    const bool interior = entry.type == 2 || entry.type == 5;
    const int cells = Be16(bytes, header + 3);
    std::set<std::int64_t> below;
    for (int i = 0; i < cells; ++i) {
        // An interior page's header is 12 bytes, not 8: its last four name the right-most child,
        // which no cell lists.
        size_t at = static_cast<size_t>(Be16(bytes, header + (interior ? 12 : 8) + 2 * static_cast<size_t>(i)));
        if (entry.type == 5) {
            Walk(Be32(bytes, at), tree, false, &below);
        } else if (entry.type == 13) {
            Varint(bytes, &at);  // the payload's size
            below.insert(Varint(bytes, &at));
        } else if (entry.type == 2) {
            Walk(Be32(bytes, at), tree, false, &below);
        }
    }
    if (interior) Walk(Be32(bytes, header + 8), tree, false, &below);
    entry.rows = below;
    rows->insert(below.begin(), below.end());
}

}  // namespace tooltest
