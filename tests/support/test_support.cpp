/*
 * Portable part of the test helpers: scratch directories, whole-file reads and writes, UTF-8 to
 * wide conversion and a scoped environment variable. What differs between systems, such as the
 * separator, directory creation and setting a variable, comes from test_os.h. TempDir and
 * ScopedEnv do their work in the constructor and undo it in the destructor.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_os.h"

namespace fs = std::filesystem;

namespace testsupport {

const char* const kLibDir = MEROVIN_TEST_LIB_DIR;
const char* const kBinDir = MEROVIN_TEST_BIN_DIR;
const char* const kSourceDir = MEROVIN_TEST_SOURCE_DIR;

TempDir::TempDir() {
    // Without a trailing separator, so that paths built from it read as the
    // library builds its own.
    std::string base = fs::temp_directory_path().string();
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    path_ = MakeUniqueDir(base, "merovin-test-");
}

std::string TempDir::file(const std::string& name) const { return path_ + kPathSeparator + name; }

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

void CopyBuiltLibraries(const std::string& dir, const std::vector<std::string>& names) {
    for (const auto& name : names)
        fs::copy_file(fs::path(kLibDir) / name, fs::path(dir) / name,
                      fs::copy_options::overwrite_existing);
}

// The lead byte gives the number of continuation bytes, each adding six bits. E4 B8 AD has two: 4,
// then 0x138, then 0x4E2D. A sequence cut off by the end of the text uses the bytes there are.
std::wstring Widen(const std::string& utf8) {
    std::wstring wide;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        unsigned long cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (sizeof(wchar_t) == 2 && cp >= 0x10000) {  // a UTF-16 pair on Windows
            // U+1F600 leaves 0xF600 after the subtraction, which gives D83D and DE00.
            wide.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(cp));
        }
        i += 1 + extra;
    }
    return wide;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied before SetEnv, which may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    SetEnv(name, value);
}

ScopedEnv::~ScopedEnv() {
    SetEnv(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

}  // namespace testsupport
