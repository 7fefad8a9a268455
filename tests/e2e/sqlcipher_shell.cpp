#include "e2e/sqlcipher_shell.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

#ifdef _WIN32
#include "support/cipher_db.h"
#endif

namespace e2e {

#ifdef _WIN32
// Debian's shell is no Windows program: under Wine the reader is the test's
// own SQLCipher connection, apart from the executor's, printing as the shell
// does in list mode.
std::vector<std::string> Shell(const std::string& db, const std::string& key, const std::string& sql) {
    std::vector<std::string> lines;
    testsupport::CipherDb connection(db, key.c_str(), testsupport::CipherDb::Open::kCreate);
    EXPECT_TRUE(connection.opened()) << db;
    char* error = nullptr;
    auto print = [](void* out, int columns, char** values, char**) {
        std::string line;
        for (int i = 0; i < columns; ++i) line += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
        static_cast<std::vector<std::string>*>(out)->push_back(line);
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(connection.handle(), sql.c_str(), print, &lines, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    return lines;
}
#else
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
#endif

}  // namespace e2e
