#include "e2e/sqlcipher_shell.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace e2e {

std::vector<std::string> Shell(const std::string& db, const std::string& key, const std::string& sql) {
    testsupport::TempDir dir;
    const std::string script = dir.file("script.sql");
    testsupport::WriteFile(script, (key.empty() ? "" : "PRAGMA key='" + key + "';\n") + sql + "\n");
    std::string out;
    int status = testsupport::RunCommand("sqlcipher -batch -noheader '" + db + "' < '" + script + "'", &out, true);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line != "ok") lines.push_back(line);  // PRAGMA key prints "ok" in some versions
    return lines;
}

}  // namespace e2e
