/*
 * Fills a table's names into JSON patterns, parses JSON text, and ties a scratch directory to an
 * object's lifetime.
 */
#include "hardening/hardening_support.h"

#include "support/test_os.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <json/reader.h>

namespace hardening {

const testsupport::TableApi& ApiFor(const Probe& probe) { return testsupport::ApiOf(probe.key); }

std::string Expand(std::string pattern, const Probe& probe) {
    const std::pair<const char*, const char*> names[] = {
        {"$ROOT", probe.rootKey}, {"$TEXT", probe.text}, {"$INT", probe.i32}, {"$I64", probe.i64}};
    for (const auto& [placeholder, name] : names) {
        const std::string from(placeholder);
        // The search resumes behind the inserted name, so a name that holds its own placeholder
        // cannot loop forever; an empty name just deletes the placeholder.
        for (size_t at = pattern.find(from); at != std::string::npos; at = pattern.find(from, at))
            pattern.replace(at, from.size(), name), at += std::string(name).size();
    }
    return pattern;
}

Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    std::istringstream in(text);
    // The error text is dropped, so malformed input and a literal null look the same to the
    // caller.
    if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
    return value;
}

MemoryDir::MemoryDir() {
    namespace fs = std::filesystem;
    // With an error code, a failed lookup selects the fallback instead of throwing.
    std::error_code none;
    const fs::path base = fs::is_directory("/dev/shm", none) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = testsupport::MakeUniqueDir(base.string(), "merovin-hardening-");
}

MemoryDir::~MemoryDir() {
    // An exception leaving a destructor would end the program, so a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace hardening
