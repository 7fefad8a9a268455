#include "library/study_library.h"

#include "system/os.h"
#include "library/busy.h"
#include "library/result_codes.h"
#include "platform/utf8.h"

#include <filesystem>
#include <vector>

namespace tool {
namespace {

constexpr const char* kCodePageVariable = "MEROVIN_CODEPAGE";

// The advice ends the hint, after the log lines; a code without advice gives an empty string, and
// the hint then stops at the log.
std::string WhatToDo(int code, const TableSlots& table) {
    switch (code) {
    case STUDY_ERR_JSON:
        return std::string("check the document: `merovin list ") + table.key + " --page-size 1` shows the form " +
               table.key + " takes";
    case STUDY_ERR_DB:
        return "the store may be damaged, read-only, full or locked by another program; check it and try again";
    case STUDY_ERR_NOMEM:
        return "the output did not fit in memory; read the table page by page with --page";
    case STUDY_ERR_NOTOPEN:
        return "the library has no database executor: " + os::LibraryFileName("rowkeeper") + " must lie beside " +
               os::LibraryFileName("merovin");
    default:
        return "";
    }
}

// Each line ends in a newline, so further advice can be appended directly; no lines give an empty
// string.
std::string Indented(const std::vector<std::string>& lines, const char* label) {
    std::string text;
    for (const auto& line : lines) text += std::string(label) + line + "\n";
    return text;
}

std::string LogHint(const LogCapture& log, std::uint64_t mark) {
    if (!log.capturing())
        return "the library's lines about it were not caught (no private temporary file could be made; "
               "TMPDIR names where): TRACESINK_LOG's place has them\n";
    return Indented(log.LinesSince(mark), "library log: ");
}

}  // namespace

// The store object goes first, so that it no longer uses the copy when the copy is removed.
// scratch_ is empty for a study opened in place, and the early return then leaves the user's file
// alone. The signal registration is dropped last, so that the path stays registered while the
// files are being removed.
Study::~Study() {
    if (cfg_) cfg_->Release();
    if (scratch_.empty()) return;
    os::RemoveQuietly(scratch_);
    os::RemoveQuietly(scratch_, "-journal");
    os::ForgetRemoveIfEndedBySignal(scratch_);
}

ToolError Study::Describe(int code, const TableSlots& table, const char* pattern, std::uint64_t mark) const {
    const std::string logLines = LogHint(log_, mark);
    ToolError named("");
    if (NamedCause(SlotName(table, pattern) + " failed on " + path_ + " with " + ResultName(code), path_, logLines,
                   &named))
        return named;
    std::string hint = logLines + WhatToDo(code, table);
    return ToolError(SlotName(table, pattern) + " failed on " + path_ + ": " + ResultName(code) + " (" +
                         ResultMeaning(code) + ")",
                     hint);
}

std::string Study::LogSince(std::uint64_t mark) const { return LogHint(log_, mark); }

void Study::Check(int code, const TableSlots& table, const char* pattern, std::uint64_t mark) const {
    if (code != STUDY_OK) throw Describe(code, table, pattern, mark);
}

int Study::Count(const TableSlots& table) {
    int count = 0;
    // The mark must come before the slot is called; taken afterwards, it would miss the lines that
    // explain the failure.
    auto mark = log_.Mark();
    Check((cfg_->*table.count)(&count), table, "Get%Count", mark);
    return count;
}

LibraryText Study::List(const TableSlots& table) {
    char* json = nullptr;
    int length = 0;
    auto mark = log_.Mark();
    int code = (cfg_->*table.list)(&json, &length);
    // The buffer is taken over on STUDY_OK alone. On any other code the null keeps FreeBuffer away
    // from whatever json holds, and Check throws before the text can be used.
    LibraryText text(cfg_, code == STUDY_OK ? json : nullptr, length);
    Check(code, table, "Get%List", mark);
    return text;
}

LibraryText Study::Page(const TableSlots& table, int page, int pageSize) {
    char* json = nullptr;
    int length = 0;
    auto mark = log_.Mark();
    int code = (cfg_->*table.page)(&json, &length, page, pageSize);
    LibraryText text(cfg_, code == STUDY_OK ? json : nullptr, length);
    Check(code, table, "Get%Page", mark);
    return text;
}

void Study::AddList(const TableSlots& table, const std::string& json) {
    auto mark = log_.Mark();
    Check(TryAddList(table, json), table, "Add%List", mark);
}

// Hands back the bare code; a caller that wants the log lines for Describe takes LogMark before
// this call.
int Study::TryAddList(const TableSlots& table, const std::string& json) {
    return (cfg_->*table.addList)(json.c_str(), 0);
}

void Study::Add(const TableSlots& table, const std::string& json) {
    auto mark = log_.Mark();
    Check(TryAdd(table, json), table, "Add%", mark);
}

int Study::TryAdd(const TableSlots& table, const std::string& json) {
    return (cfg_->*table.add)(json.c_str(), 0);
}

void Study::Clear(const TableSlots& table) {
    auto mark = log_.Mark();
    Check((cfg_->*table.clear)(), table, "Clear%", mark);
}

void Study::Delete(const TableSlots& table, int id) {
    auto mark = log_.Mark();
    Check((cfg_->*table.remove)(id), table, "Delete%", mark);
}

// Reports nothing itself, so a caller learns whether the transaction held from the answer of
// CommitTransaction.
void Study::BeginTransaction() { cfg_->BeginTransaction(); }

bool Study::CommitTransaction() { return cfg_->CommitTransaction() != 0; }

// A given libDir is the one place searched. Otherwise the directories are tried in order and the
// first file that exists decides: if it does not load, the search ends with an error and does not
// go on to a later directory.
StudyLibrary::StudyLibrary(const std::string& libDir, const LogCapture& log) : log_(log) {
    // The tool's documents, bundles and output are UTF-8; on Windows the
    // library's own default is the ANSI code page. The user's choice stands.
    if (!os::GetVariable(kCodePageVariable, nullptr)) os::SetVariable(kCodePageVariable, "UTF-8");
    const std::string libraryFile = os::LibraryFileName("merovin");
    std::vector<std::string> candidates;
    if (!libDir.empty()) {
        candidates.push_back(os::JoinPath(libDir, libraryFile));
    } else {
        std::string exeDir = os::ExecutableDirectory();
        if (exeDir.empty())
            throw ToolError("cannot find the tool's own directory to look for " + libraryFile,
                            "name the library's directory with --lib DIR");
        for (const auto& dir : os::LibraryDirectories(exeDir)) candidates.push_back(os::JoinPath(dir, libraryFile));
    }
    std::string looked;
    for (const auto& candidate : candidates) {
        // With an error code exists does not throw, so a place that cannot be examined is listed
        // as looked for, like a missing one.
        std::error_code error;
        if (!std::filesystem::exists(os::FilePath(candidate), error)) {
            looked += "  " + candidate + "\n";
            continue;
        }
        std::string loadError;
        auto mark = log_.Mark();
        handle_ = os::LoadLibrary(candidate, &loadError);
        if (!handle_)
            throw ToolError("cannot load " + candidate + ": " + loadError,
                            LogHint(log_, mark) +
                                "the library needs its companions " + os::LibraryFileName("tracesink") + " and " +
                                os::LibraryFileName("rowkeeper") + " beside it, and the libraries it links "
                                "(the loader's message above names what it missed)");
        path_ = candidate;
        break;
    }
    // Each candidate passed over added a line to looked; the last newline is cut off for the
    // message.
    if (!handle_)
        throw ToolError("cannot find " + libraryFile + "; looked for\n" +
                            looked.substr(0, looked.size() - 1),
                        "install the library where the tool looks for it, or name its directory with --lib DIR");
    create_ = reinterpret_cast<CreateStudyInterfaceFn>(os::FindSymbol(handle_, MEROVIN_FACTORY_NAME));
    if (!create_) {
        // A constructor that throws never gets its destructor run, so the handle is given back
        // here.
        os::UnloadLibrary(handle_);
        throw ToolError(path_ + " has no " MEROVIN_FACTORY_NAME ": it is not a Merovin store library",
                        "name the directory of the right library with --lib DIR");
    }
}

StudyLibrary::~StudyLibrary() { os::UnloadLibrary(handle_); }

std::unique_ptr<Study> StudyLibrary::OpenSnapshot(const std::string& path, const std::string& givenAs) {
    auto live = Open(LookAtStorePath(path, givenAs), OpenMode::kRead);
    // Owned from its making on: removed on every way out, the copy's store object released first.
    auto copy = std::make_unique<Study>(nullptr, path, log_);
    copy->scratch_ = os::CreatePrivateScratchFile("merovin-snapshot");
    const std::string& scratch = copy->scratch_;
    if (scratch.empty())
        throw ToolError("cannot make a private temporary file for a copy of " + path,
                        "set TMPDIR to a writable folder with room for the study (" +
                            std::to_string(os::InspectPath(path).size / (1024 * 1024) + 1) + " MB)");
    os::RemoveIfEndedBySignal(scratch);

    // The write lock for the length of the copy: while it is held no program
    // can change the file, so the copy is one moment of the study. A program
    // holding its own transaction longer than the busy timeout makes the
    // begin fail, and the commit then answers 0.
    auto mark = log_.Mark();
    live->BeginTransaction();
    // A write-protected study begins a deferred transaction instead, which
    // holds the shared lock (no writer can change the file) from its first read.
    int rows = 0;
    (live->cfg_->*AllTables().front().count)(&rows);
    std::string error;
    const bool copied = os::CopyFileBytes(path, scratch, &error);
    const bool held = live->CommitTransaction();
    const std::string logLines = LogHint(log_, mark);
    live.reset();
    if (!held) {
        ToolError named("");
        if (NamedCause("cannot read one moment of " + path, path, logLines, &named)) throw named;
        throw ToolError("cannot read one moment of " + path + ": the library could not hold the study still",
                        logLines + "the study may be in use by another program; try again when it has finished");
    }
    if (!copied)
        throw ToolError("cannot copy " + path + " for reading: " + error,
                        "the copy goes to a private temporary file: set TMPDIR to a writable folder with room for "
                        "the study (" + std::to_string(os::InspectPath(path).size / (1024 * 1024) + 1) + " MB)");

    const StorePath copyPath = LookAtStorePath(scratch);
    try {
        OpenStoreInto(*copy, copyPath);
    } catch (const ToolError& failure) {
        throw ToolError(std::string("the copy of ") + path + " taken for reading: " + failure.what(), failure.hint());
    }
    return copy;
}

std::unique_ptr<Study> StudyLibrary::Open(const StorePath& store, OpenMode mode) {
    CheckStorePath(store, mode);
    auto study = std::make_unique<Study>(nullptr, store.path, log_);
    OpenStoreInto(*study, store);
    return study;
}

void StudyLibrary::OpenStoreInto(Study& study, const StorePath& store) {
    std::wstring widePath;
    if (!platform::Utf8ToWide(store.path, &widePath))
        throw ToolError("the store path " + store.path + " is not valid UTF-8", "give the path in UTF-8");
    auto mark = log_.Mark();
    study.cfg_ = create_();
    if (!study.cfg_)
        throw ToolError("the library could not make a store object (" MEROVIN_FACTORY_NAME " answered null)",
                        LogHint(log_, mark) + os::LibraryFileName("rowkeeper") + " must lie beside " + path_ +
                            ", and the machine must have memory free");
    study.cfg_->Init();
    mark = log_.Mark();
    if (!study.cfg_->OpenStore(widePath.c_str())) throw NotOpened(store, LogHint(log_, mark));
}

}  // namespace tool
