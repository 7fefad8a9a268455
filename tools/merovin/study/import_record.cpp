#include "study/import_record.h"

#include "base/errors.h"
#include "bundle/bundle.h"
#include "base/json_text.h"
#include "library/table_catalog.h"
#include "study/table_reader.h"
#include "system/os.h"
#include "system/replacing_file.h"

#include <json/value.h>

#include <cstdio>
#include <random>

namespace tool {
namespace {

constexpr size_t kMostRecordBytes = 4096;

[[noreturn]] void BadRecord(const std::string& path, const std::string& why) {
    throw ToolError("the import record " + path + " " + why + "; nothing was written",
                    "it is written by merovin import beside the study; if you did not make it, see who did, then "
                    "remove it (the next signed import writes it anew)");
}

std::string RandomIdentity() {
    std::random_device source;
    std::string hex;
    for (int i = 0; i < 16; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(source() & 0xFF));
        hex += byte;
    }
    return hex;
}

}  // namespace

std::string StudyOnlyId(Study& study) {
    std::string found;
    ForEachItemText(study, *FindTable("TerminalInfo"), [&](std::string_view text) {
        Json::Value item;
        std::string error;
        if (found.empty() && ParseStrict(text, &item, &error) && item["onlyid"].isString())
            found = item["onlyid"].asString();
    });
    return found;
}

std::string ImportRecordPath(const std::string& studyPath) { return studyPath + ".merovin-imports"; }

ImportRecord ReadImportRecord(const std::string& studyPath) {
    const std::string path = ImportRecordPath(studyPath);
    const os::PathFacts facts = os::InspectPath(path);
    ImportRecord record;
    if (!facts.link && facts.kind == os::FileKind::kMissing) return record;
    if (facts.link || facts.kind != os::FileKind::kRegular) BadRecord(path, "is not a regular file");
    if (!os::OwnedByUserOrRoot(path)) BadRecord(path, "belongs to another user");
    std::string text;
    Json::Value root;
    std::string error;
    if (facts.size > kMostRecordBytes || !os::ReadFileStart(path, kMostRecordBytes, &text) ||
        !ParseStrict(text, &root, &error) || !root.isObject() || !root["study"].isString() ||
        !root["last_import"].isString() || (!root["last_import"].asString().empty() &&
                                            !IsExportTime(root["last_import"].asString())))
        BadRecord(path, "does not read as an import record");
    record.study = root["study"].asString();
    record.lastImport = root["last_import"].asString();
    return record;
}

void WriteImportRecord(const std::string& studyPath, const ImportRecord& record) {
    Json::Value root(Json::objectValue);
    root["study"] = record.study;
    root["last_import"] = record.lastImport;
    const std::string path = ImportRecordPath(studyPath);
    ReplacingFile file(path, "the import record " + path);
    file.Write(WriteCompact(root) + "\n");
    file.Commit();
}

std::string StudyIdentityForExport(Study& study, const std::string& studyPath) {
    std::string onlyId = StudyOnlyId(study);
    if (!onlyId.empty()) return onlyId;
    try {
        ImportRecord record = ReadImportRecord(studyPath);
        if (record.study.empty()) {
            record.study = RandomIdentity();
            WriteImportRecord(studyPath, record);
        }
        return record.study;
    } catch (const ToolError& error) {
        std::fprintf(stderr,
                     "merovin: warning: the bundle names no study (the study has no TerminalInfo \"onlyid\", and %s); "
                     "import cannot tell it from another study's\n",
                     error.what());
        return "";
    }
}

}  // namespace tool
