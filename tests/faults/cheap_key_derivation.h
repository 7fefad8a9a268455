// Every open of a store derives its key (PBKDF2, 64000 rounds by default):
// some 45 ms, which a loop that opens a store for every step or allocation
// pays thousands of times.
#ifndef MEROVIN_TESTS_FAULTS_CHEAP_KEY_DERIVATION_H
#define MEROVIN_TESTS_FAULTS_CHEAP_KEY_DERIVATION_H

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace faultloops {

// Lowers the rounds for every connection the process opens from now on (the
// executor's too, which shares this SQLCipher): the calls, the allocations,
// the file-system steps and the files' layout stay as they were, only the
// files are keyed at the lower count, which this process alone reads.
inline void CheapKeyDerivation() {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(":memory:", &db) == SQLITE_OK &&
                    sqlite3_exec(db, "PRAGMA cipher_default_kdf_iter = 2", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    ASSERT_TRUE(ok) << "cannot lower the key derivation's rounds";
}

}  // namespace faultloops

#endif
