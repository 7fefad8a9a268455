// What the hardening tests share: one probe per table (its root key and a
// member of each kind), a direct SQLCipher connection to look at a store file
// from outside the library, and a directory in memory.
#ifndef MEROVIN_TESTS_HARDENING_HARDENING_SUPPORT_H
#define MEROVIN_TESTS_HARDENING_HARDENING_SUPPORT_H

#include <string>
#include <vector>

#include <json/value.h>
#include <sqlite3.h>

#include "support/table_api.h"

namespace hardening {

constexpr const char* kStoreKey = "pudo7364";  // the library's default key

// A table with the JSON names a test needs to build documents for it.
struct Probe {
    const char* key;   // table key, as in TableApi
    const char* root;  // root key of its documents
    const char* text;  // a Text member
    const char* i32;   // an Int32 member
    const char* i64;   // an Int64 member, or "" when the kind has none
    // An item object that collides with no item of the tests (its key
    // columns hold "sentinel"), to show what a failed call left alone.
    const char* sentinel;
};
const std::vector<Probe>& AllProbes();
const testsupport::TableApi& ApiFor(const Probe& probe);

// Replaces $ROOT, $TEXT, $INT and $I64 in pattern with the probe's names.
std::string Expand(std::string pattern, const Probe& probe);

// Parses a document the library wrote; null when it does not parse.
Json::Value ParseJson(const std::string& text);

// A SQLCipher connection of the test's own, keyed with key.
class Database {
public:
    explicit Database(const std::string& path, const char* key = kStoreKey);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    bool run(const std::string& sql);
    // The first column of every row as text; {"<error: ...>"} when it fails.
    std::vector<std::string> column(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

// "ok" for a sound store, else SQLite's findings or the error.
std::string IntegrityCheck(const std::string& path, const char* key = kStoreKey);

// A fresh directory in memory-backed /dev/shm where there is one (else in the
// system's temporary directory), removed with its contents: for stores whose
// tests are about interleaving, where a disk flush per statement only costs time.
class MemoryDir {
public:
    MemoryDir();
    ~MemoryDir();
    MemoryDir(const MemoryDir&) = delete;
    MemoryDir& operator=(const MemoryDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace hardening

#endif
