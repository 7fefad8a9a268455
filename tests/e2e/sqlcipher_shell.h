// Runs the stock sqlcipher shell on a store, as an independent reader.
#ifndef MEROVIN_TESTS_E2E_SQLCIPHER_SHELL_H
#define MEROVIN_TESTS_E2E_SQLCIPHER_SHELL_H

#include <string>
#include <vector>

namespace e2e {

// Runs sql on the database file, keyed with key unless it is empty; returns
// the output lines (list mode, '|' between columns) or fails the test.
std::vector<std::string> Shell(const std::string& db, const std::string& key, const std::string& sql);

}  // namespace e2e

#endif
