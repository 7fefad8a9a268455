// What stops a signed bundle from being replayed: the study's identity, and a
// record beside the study of the export time of the last signed bundle it
// imported (STUDY.merovin-imports, made as the tool's other files are: 0600,
// whole, renamed into place).
#ifndef MEROVIN_TOOL_IMPORT_RECORD_H
#define MEROVIN_TOOL_IMPORT_RECORD_H

#include "library/study_library.h"

#include <string>

namespace tool {

// The study's TerminalInfo "onlyid" (of its first item that has one), or "".
std::string StudyOnlyId(Study& study);

struct ImportRecord {
    std::string study;       // a random identity, for a study without an onlyid
    std::string lastImport;  // the export time of the last signed bundle imported
};

std::string ImportRecordPath(const std::string& studyPath);

// The record of the study at studyPath (empty when there is none). Throws
// ToolError when it is there but not a regular file of this user or root, or
// does not read as a record.
ImportRecord ReadImportRecord(const std::string& studyPath);

// Writes the record whole in place of the old one. Throws ToolError.
void WriteImportRecord(const std::string& studyPath, const ImportRecord& record);

// The identity export writes into a signed bundle of the study: its onlyid,
// else the record's random identity, made (and the record written) the first
// time. "" with a warning on standard error when the record cannot be made.
std::string StudyIdentityForExport(Study& study, const std::string& studyPath);

}  // namespace tool

#endif
