#include "hardening/hardening_support.h"

#include "support/sqlcipher_key.h"
#include "support/test_os.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <json/reader.h>

namespace hardening {

const std::vector<Probe>& AllProbes() {
    static const std::vector<Probe> probes = {
        {"TerminalInfo", "study_terminal_info", "os", "type", "time", R"({"os":"sentinel","type":1})"},
        {"WhiteProcess", "study_whiteprocess", "processname", "id", "size", R"({"processname":"sentinel"})"},
        {"RunWinWhiteProcess", "study_whiteprocess", "processname", "id", "size", R"({"processname":"sentinel"})"},
        {"CommonWinWhiteProcess", "study_whiteprocess", "md5", "id", "size", R"({"processname":"sentinel"})"},
        {"OtherWinWhiteProcess", "study_whiteprocess", "processname", "id", "size", R"({"processname":"sentinel"})"},
        {"PublicWhiteProcess", "study_whiteprocess", "md5", "id", "size", R"({"processname":"sentinel"})"},
        {"EnterpriseWhiteProcess", "study_whiteprocess", "processname", "id", "size", R"({"processname":"sentinel"})"},
        {"NetAccessProcess", "study_netaccess", "fullprocessname", "remoteport", "size", R"({"fullprocessname":"sentinel"})"},
        {"NetRule", "study_netaccess", "remoteip", "depflag", "size", R"({"fullprocessname":"sentinel"})"},
        {"UsbStorage", "study_usb_storage", "usblabel", "type", "", R"({"hardwareid":"sentinel"})"},
        {"UsbDevice", "study_usb_device", "sn", "pclass", "", R"({"sn":"sentinel"})"},
        {"Driver", "study_driver", "fullpath", "reserve", "size", R"({"fullpath":"sentinel"})"},
        {"Script", "study_script", "fullpath", "type", "size", R"({"fullpath":"sentinel"})"},
    };
    return probes;
}

const testsupport::TableApi& ApiFor(const Probe& probe) { return testsupport::ApiOf(probe.key); }

std::string Expand(std::string pattern, const Probe& probe) {
    const std::pair<const char*, const char*> names[] = {
        {"$ROOT", probe.root}, {"$TEXT", probe.text}, {"$INT", probe.i32}, {"$I64", probe.i64}};
    for (const auto& [placeholder, name] : names) {
        const std::string from(placeholder);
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
    if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
    return value;
}

Database::Database(const std::string& path, const char* key) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
    if (key) testsupport::KeyTestDatabase(db_, key, static_cast<int>(std::string(key).size()));
}

Database::~Database() { sqlite3_close_v2(db_); }

bool Database::run(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::vector<std::string> Database::column(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return {std::string("<error: ") + sqlite3_errmsg(db_) + ">"};
    std::vector<std::string> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        rows.emplace_back(text ? text : "");
    }
    if (rc != SQLITE_DONE) rows = {std::string("<error: ") + sqlite3_errmsg(db_) + ">"};
    sqlite3_finalize(statement);
    return rows;
}

std::string IntegrityCheck(const std::string& path, const char* key) {
    Database db(path, key);
    std::string findings;
    for (const auto& line : db.column("PRAGMA integrity_check")) findings += (findings.empty() ? "" : "\n") + line;
    return findings;
}

MemoryDir::MemoryDir() {
    namespace fs = std::filesystem;
    std::error_code none;
    const fs::path base = fs::is_directory("/dev/shm", none) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = testsupport::MakeUniqueDir(base.string(), "merovin-hardening-");
}

MemoryDir::~MemoryDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace hardening
