#include "support/study_tables.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/test_support.h"

namespace testsupport {
namespace {

struct Row {
    const char* key;
    const char* sqlTable;
    const char* rootKey;
    const char* create;
};
const Row kRows[] = {
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) {#key, sqlTable, rootKey, create},
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE
};

// The members the tests build documents with: each kind's (by its root key),
// and other ones for a few tables, so that the cases reach more columns.
struct Probe {
    const char* of;  // root key or table key
    const char* text;
    const char* i32;
    const char* i64;
    const char* sentinel;
};
const Probe kKindProbes[] = {
    {"study_terminal_info", "os", "type", "time", R"({"os":"sentinel","type":1})"},
    {"study_whiteprocess", "processname", "id", "size", R"({"processname":"sentinel"})"},
    {"study_netaccess", "fullprocessname", "remoteport", "size", R"({"fullprocessname":"sentinel"})"},
    {"study_usb_storage", "usblabel", "type", "", R"({"hardwareid":"sentinel"})"},
    {"study_usb_device", "sn", "pclass", "", R"({"sn":"sentinel"})"},
    {"study_driver", "fullpath", "reserve", "size", R"({"fullpath":"sentinel"})"},
    {"study_script", "fullpath", "type", "size", R"({"fullpath":"sentinel"})"},
};
const Probe kTableProbes[] = {
    {"CommonWinWhiteProcess", "md5", "id", "size", R"({"processname":"sentinel"})"},
    {"PublicWhiteProcess", "md5", "id", "size", R"({"processname":"sentinel"})"},
    {"NetRule", "remoteip", "depflag", "size", R"({"fullprocessname":"sentinel"})"},
};

const Probe& ProbeOf(const Row& row) {
    for (const Probe& probe : kTableProbes)
        if (std::strcmp(probe.of, row.key) == 0) return probe;
    for (const Probe& probe : kKindProbes)
        if (std::strcmp(probe.of, row.rootKey) == 0) return probe;
    throw std::logic_error(std::string("no test members for the kind of ") + row.key);
}

// The columns a CREATE statement defines but id, in lower case: the JSON
// members its insert statement names, in order.
std::vector<std::string> InsertColumns(const std::string& create) {
    std::vector<std::string> columns;
    size_t at = create.find('(', create.find(']')) + 1;
    int depth = 0;
    bool atStart = true;
    for (; at < create.size(); ++at) {
        const char c = create[at];
        if (c == '(') ++depth;
        if (c == ')' && depth-- == 0) break;
        if (c == ',' && depth == 0) {
            atStart = true;
            continue;
        }
        if (!atStart || c == ' ' || c == '\t') continue;
        atStart = false;
        std::string name;
        while (at < create.size() && (std::isalnum(static_cast<unsigned char>(create[at])) || create[at] == '_'))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(create[at++])));
        --at;
        if (name != "id" && name != "unique") columns.push_back(name);
    }
    return columns;
}

}  // namespace

const std::vector<StudyTable>& StudyTables() {
    static const std::vector<StudyTable> tables = [] {
        std::vector<StudyTable> all;
        for (const Row& row : kRows) {
            const Probe& probe = ProbeOf(row);
            all.push_back({row.key, row.sqlTable, row.rootKey, row.create, InsertColumns(row.create), probe.text,
                           probe.i32, probe.i64, probe.sentinel});
        }
        return all;
    }();
    return tables;
}

// Walks the list and compares text with case, so "NetRule" finds its entry while "netrule" or the
// SQL name "net_rules_table" does not. The result points into the shared list and stays valid
// after the call.
const StudyTable& StudyTableOf(const std::string& key) {
    for (const auto& table : StudyTables())
        if (key == table.key) return table;
    // The exception carries the key as its message, so a misspelt key shows up by name in the test
    // output.
    throw std::out_of_range(key);
}

std::string ExampleFile(const StudyTable& table) {
    const std::string path = std::string(kSourceDir) + "/examples/" + table.key + ".json";
    return std::filesystem::exists(path) ? path : std::string();
}

}  // namespace testsupport
