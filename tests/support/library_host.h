// Loads the built library the way a host does: the chosen libraries copied
// into a fresh directory, the library loaded from there by the system's loader, the
// log component writing to a file in that directory.
#ifndef MEROVIN_TESTS_SUPPORT_LIBRARY_HOST_H
#define MEROVIN_TESTS_SUPPORT_LIBRARY_HOST_H

#include <string>
#include <vector>

#include "merovin/merovin.h"
#include "support/test_support.h"

namespace testsupport {

extern const std::vector<std::string> kAllLibraries;  // merovin, tracesink, rowkeeper

class LibraryHost {
public:
    explicit LibraryHost(const std::vector<std::string>& libraries = kAllLibraries);
    // The libraries laid out in folder (made, with its parents) inside the
    // fresh directory instead of in the directory itself.
    LibraryHost(const std::vector<std::string>& libraries, const std::string& folder);
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    IMerovinCfg* Create() const { return factory_ ? factory_() : nullptr; }
    std::string Log() const { return ReadFile(logPath_); }
    const TempDir& dir() const { return dir_; }
    std::string Library(const std::string& name) const { return folder_ + kPathSeparator + name; }
    // Loads the library again after Unload, as a host that starts over.
    void Load();
    // Frees this host's reference to the library, as a host that is done with it.
    void Unload();
    // True while the library of that name in this directory is loaded in the process.
    bool IsLoaded(const std::string& name) const;

private:
    TempDir dir_;
    std::string folder_;  // where the libraries are
    std::string logPath_;
    // TRACESINK_LOG names this host's log while it lives: a later program or
    // host must not write into, and so make again, a folder that has gone.
    ScopedEnv logSetting_;
    void* handle_ = nullptr;
    CreateStudyInterfaceFn factory_ = nullptr;
};

// A store object opened on a file, released at the end of the scope.
class OpenedStudy {
public:
    OpenedStudy(const LibraryHost& host, const std::string& path);
    ~OpenedStudy() { if (study) study->Release(); }
    OpenedStudy(const OpenedStudy&) = delete;
    OpenedStudy& operator=(const OpenedStudy&) = delete;
    IMerovinCfg* study = nullptr;
    bool opened = false;
};

}  // namespace testsupport

#endif
