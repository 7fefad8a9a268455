// The library as a host sees it: libmerovin.so (merovin.dll) loaded with the OS loader, one
// store object per open study, every call through the slots of the header.
#ifndef MEROVIN_TOOL_STUDY_LIBRARY_H
#define MEROVIN_TOOL_STUDY_LIBRARY_H

#include <merovin/merovin.h>

#include "base/errors.h"
#include "library/log_capture.h"
#include "library/store_path.h"
#include "library/table_catalog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tool {

// A JSON buffer handed out by the library, given back through FreeBuffer.
class LibraryText {
public:
    LibraryText(IMerovinCfg* owner, char* data, int length) : owner_(owner), data_(data), length_(length) {}
    ~LibraryText() {
        if (data_) owner_->FreeBuffer(data_);
    }
    LibraryText(LibraryText&& other) noexcept : owner_(other.owner_), data_(other.data_), length_(other.length_) {
        other.data_ = nullptr;
    }
    LibraryText(const LibraryText&) = delete;
    LibraryText& operator=(const LibraryText&) = delete;
    LibraryText& operator=(LibraryText&&) = delete;

    std::string_view text() const { return {data_, static_cast<size_t>(length_ < 0 ? 0 : length_)}; }

private:
    IMerovinCfg* owner_;
    char* data_;
    int length_;
};

// One store object with its study open. Release (in the destructor) commits
// nothing: a transaction still open at that point is rolled back.
class Study {
public:
    Study(IMerovinCfg* cfg, std::string path, const LogCapture& log) : cfg_(cfg), path_(std::move(path)), log_(log) {}
    ~Study();  // releases the store object, then removes a scratch copy
    Study(const Study&) = delete;
    Study& operator=(const Study&) = delete;

    const std::string& path() const { return path_; }

    int Count(const TableSlots& table);
    LibraryText List(const TableSlots& table);
    LibraryText Page(const TableSlots& table, int page, int pageSize);
    void AddList(const TableSlots& table, const std::string& json);
    void Add(const TableSlots& table, const std::string& json);
    void Clear(const TableSlots& table);
    void Delete(const TableSlots& table, int id);

    // The Add<T> slot's answer without turning a failure into an error, for
    // callers that report failures with more context of their own.
    int TryAdd(const TableSlots& table, const std::string& json);
    int TryAddList(const TableSlots& table, const std::string& json);

    void BeginTransaction();
    bool CommitTransaction();  // false: nothing was committed

    // What a failed call answered, as an error: the slot, the result code, the
    // library's log lines written since mark, and what to do.
    // pattern names the slot as in SlotName ("Add%List").
    ToolError Describe(int code, const TableSlots& table, const char* pattern, std::uint64_t mark) const;
    std::uint64_t LogMark() const { return log_.Mark(); }
    // The library's log lines since mark, one "library log: " line each.
    std::string LogSince(std::uint64_t mark) const;

private:
    friend class StudyLibrary;
    void Check(int code, const TableSlots& table, const char* pattern, std::uint64_t mark) const;

    IMerovinCfg* cfg_;        // null until the store object is made
    std::string path_;        // the study's path as given, for messages
    const LogCapture& log_;
    std::string scratch_;     // the private copy read instead of path_, if any
};

class StudyLibrary {
public:
    // Loads the library (libmerovin.so, merovin.dll) from libDir, or, when
    // libDir is empty, from the directories os::LibraryDirectories names.
    StudyLibrary(const std::string& libDir, const LogCapture& log);
    ~StudyLibrary();
    StudyLibrary(const StudyLibrary&) = delete;
    StudyLibrary& operator=(const StudyLibrary&) = delete;

    // The study at store.path, as LookAtStorePath found it just before.
    std::unique_ptr<Study> Open(const StorePath& store, OpenMode mode);

    // The study as of one moment, for the reading verbs: under the study's
    // write lock, held only while its file is copied to a private temporary
    // file, which the returned object reads and removes when it goes. A study
    // that another program holds longer than the busy timeout is reported as
    // in use.
    std::unique_ptr<Study> OpenSnapshot(const std::string& path, const std::string& givenAs = kGivenWithDb);
    const std::string& path() const { return path_; }  // the library's file

private:
    void OpenStoreInto(Study& study, const StorePath& store);

    void* handle_ = nullptr;
    CreateStudyInterfaceFn create_ = nullptr;
    std::string path_;
    const LogCapture& log_;
};

}  // namespace tool

#endif
