// What the hardening tests share: the names to build documents for each
// table with, and a directory in memory (with the tests' own SQLCipher
// connection from support/cipher_db.h).
#ifndef MEROVIN_TESTS_HARDENING_HARDENING_SUPPORT_H
#define MEROVIN_TESTS_HARDENING_HARDENING_SUPPORT_H

#include <string>
#include <vector>

#include <json/value.h>

#include "support/cipher_db.h"
#include "support/study_tables.h"
#include "support/table_api.h"

namespace hardening {

// A table with the JSON names a test needs to build documents for it.
using Probe = testsupport::StudyTable;
const testsupport::TableApi& ApiFor(const Probe& probe);

// Replaces $ROOT, $TEXT, $INT and $I64 in pattern with the probe's names.
std::string Expand(std::string pattern, const Probe& probe);

// Parses a document the library wrote; null when it does not parse.
Json::Value ParseJson(const std::string& text);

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
