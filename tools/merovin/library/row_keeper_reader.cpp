#include "library/row_keeper_reader.h"

#include "base/errors.h"
#include "platform/utf8.h"
#include "system/os.h"

#include <algorithm>
#include <vector>

namespace tool {
namespace {

// The library's default when MEROVIN_STORE_KEY is unset; the library
// reads the same setting, so both key a study alike.
constexpr const char* kDefaultStoreKey = "pudo7364";

// Wipes the key's copies once they are handed over.
void Wipe(std::string& text) {
    // Overwritten first, because clear() drops the length but leaves the characters in the buffer.
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}
void Wipe(std::wstring& text) {
    std::fill(text.begin(), text.end(), L'\0');
    text.clear();
}

}  // namespace

std::int64_t RowKeeperRows::Int64(int column) {
    int64_t value = 0;
    rows_->getInt64(column, &value);
    return value;
}

// Passes the buffer's size in and gets the text's length back, growing until the text fits with
// room to spare. A text of 300 characters does not fit the first 256, so the second round uses
// 301. A failed read gives an empty text.
std::wstring RowKeeperRows::Text(int column) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        int length = static_cast<int>(buffer.size());
        if (!rows_->getText(column, buffer.data(), &length) || length < 0) return L"";
        if (static_cast<size_t>(length) < buffer.size()) return std::wstring(buffer.data(), static_cast<size_t>(length));
        buffer.assign(static_cast<size_t>(length) + 1, L'\0');
    }
}

RowKeeperReader::RowKeeperReader(const std::string& libraryPath) {
    const std::string file = os::LibraryFileName("rowkeeper");
    const std::string dir = os::FilePath(libraryPath).parent_path().u8string();
    // With a bare library name there is no folder to join, and the system's own library search
    // finds the executor.
    const std::string path = dir.empty() ? file : os::JoinPath(dir, file);
    std::string error;
    handle_ = os::LoadLibrary(path, &error);
    if (!handle_)
        throw ToolError("cannot load the database executor " + path + ": " + error,
                        "it must lie beside " + libraryPath + ", as the library needs it there too");
    auto create = reinterpret_cast<CreateRowKeeperFn>(os::FindSymbol(handle_, ROWKEEPER_EXPORT_NAME));
    keeper_ = create ? create() : nullptr;
    if (!keeper_) {
        // The destructor does not run when a constructor throws, so the handle is given back here.
        os::UnloadLibrary(handle_);
        throw ToolError(path + " gave no executor object (" ROWKEEPER_EXPORT_NAME ")",
                        "the library's companions must come from the same build as the library");
    }
}

RowKeeperReader::~RowKeeperReader() {
    // Released before unloading, since the object's code lies in that library.
    keeper_->release();
    os::UnloadLibrary(handle_);
}

std::string RowKeeperReader::LastError() {
    std::string text;
    return platform::WideToUtf8(keeper_->lastError(), &text) ? text : "(the executor's reason is not readable text)";
}

bool RowKeeperReader::Open(const std::string& path, std::string* reason) {
    std::wstring widePath;
    if (!platform::Utf8ToWide(path, &widePath)) {
        *reason = "the path is not valid UTF-8";
        return false;
    }
    std::string key;
    if (!os::GetVariable("MEROVIN_STORE_KEY", &key)) {
        key = kDefaultStoreKey;
    } else if (key.empty()) {  // as the library refuses it: never the built-in key instead
        *reason = "MEROVIN_STORE_KEY is set but empty: set it to the study's key, or unset it for the built-in key";
        return false;
    }
    std::wstring wideKey;
    bool converted = platform::Utf8ToWide(key, &wideKey);
    Wipe(key);
    bool ok = converted && keeper_->open(widePath.c_str()) && keeper_->key(wideKey.c_str());
    Wipe(wideKey);
    if (!ok) *reason = converted ? LastError() : "MEROVIN_STORE_KEY is not valid UTF-8";
    // The tool says itself what could not be read; SQLCipher 4 would add a
    // line of its own on standard error for every page it refuses.
    if (ok) keeper_->exec(L"PRAGMA cipher_log_level = NONE");
    path_ = path;
    return ok;
}

void RowKeeperReader::AfterFailure() {
    if (afterFailures_ == AfterFailures::kUnknown) {
        // Asked once per reader and the answer kept. The probe's result set ends with this block,
        // before the study is opened again below.
        RowKeeperRows probe = Query(L"select count(*) from sqlite_master");
        afterFailures_ = probe.Next() ? AfterFailures::kKeepReading : AfterFailures::kReopen;
    }
    if (afterFailures_ == AfterFailures::kKeepReading) return;
    std::string reason;
    if (!Open(path_, &reason))
        throw ToolError("cannot open the copy of the study again after a damaged page: " + reason,
                        "the temporary directory (TMPDIR, TEMP) may be full");
}

bool RowKeeperReader::Exec(const std::wstring& statement, std::string* reason) {
    if (keeper_->exec(statement.c_str())) return true;
    *reason = LastError();
    return false;
}

}  // namespace tool
