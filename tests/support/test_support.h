// Helpers shared by the tests: temporary directories, file contents, the built
// libraries laid out in a directory of their own, and running a command.
#ifndef MEROVIN_TESTS_SUPPORT_TEST_SUPPORT_H
#define MEROVIN_TESTS_SUPPORT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "support/test_os.h"

namespace testsupport {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const;  // joined with the system's separator

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);        // "" when missing
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Copies the named built libraries (LibraryFile("merovin"), ...) from the
// build's library directory into dir.
void CopyBuiltLibraries(const std::string& dir, const std::vector<std::string>& names);

std::wstring Widen(const std::string& utf8);

// Sets (or, with a null value, unsets) an environment variable for the life
// of the object, and puts back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_;
    std::string old_;
};   // for test paths (UTF-8 file names)

extern const char* const kLibDir;     // build/lib (build/bin on Windows, beside the programs)
extern const char* const kBinDir;     // build/bin
extern const char* const kSourceDir;  // the project's root

}  // namespace testsupport

#endif
