/*
 * Wraps the default SQLite VFS and appends each successful change to files in the recorded folder
 * to one trace. Install puts the wrapper in place, Record takes the starting contents and begins
 * the trace, and Stop hands it over. Open ties a handle to an inode, and Write, Truncate and Sync
 * then pass their real result through Noted, which adds the operation under that inode. The mutex
 * guards the trace, the name table and the recording flag, so a file must be opened after Record
 * to be followed.
 */
#include "faults/recording_vfs.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <sqlite3.h>

#include "faults/vfs_shim.h"
#include "support/test_support.h"

namespace recordingvfs {

namespace {

std::mutex lock;
bool recording = false;
std::vector<std::string> folders;   // the folder as given and as resolved
std::map<std::string, int> inodes;  // the folder's names now, each to its inode
int nextInode = 0;
std::vector<Op> trace;
sqlite3_vfs* real = nullptr;

// The file's name in the recorded folder, or "" when it lies elsewhere.
std::string NameInFolder(const char* path) {
    // SQLite passes a null path for a temporary file. Only files directly in the folder match,
    // since the whole part before the last slash is compared.
    if (!path) return "";
    const std::string whole(path);
    const size_t slash = whole.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string folder = whole.substr(0, slash);
    for (const std::string& f : folders)
        if (f == folder) return whole.substr(slash + 1);
    return "";
}

// The caller must hold the mutex.
void Push(Op op) { trace.push_back(std::move(op)); }

// The base member must stay first: SQLite hands back a pointer to it, and Of casts that pointer to
// the whole struct.
struct RecordingFile {
    sqlite3_file base;
    sqlite3_file* real;  // the real VFS's file, right behind this struct
    int inode;           // -1: not recorded
    bool folderSyncDue;  // the unix VFS syncs the folder at this new journal's first sync
};

RecordingFile* Of(sqlite3_file* f) { return reinterpret_cast<RecordingFile*>(f); }
sqlite3_file* Real(sqlite3_file* f) { return Of(f)->real; }

// Records op for the file when it is recorded and the real call succeeded.
int Noted(sqlite3_file* f, int rc, Op op) {
    std::lock_guard<std::mutex> guard(lock);
    if (rc != SQLITE_OK || !recording || Of(f)->inode < 0) return rc;
    op.inode = Of(f)->inode;
    const bool sync = op.kind == Op::kSync;
    Push(std::move(op));
    // The folder sync goes in after the file's own sync and only once. A failed sync returns above
    // and leaves it due for the next one.
    if (sync && Of(f)->folderSyncDue) {
        Push(Op{Op::kFolderSync});
        Of(f)->folderSyncDue = false;
    }
    return rc;
}

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    const int rc = Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
    // The bytes are copied, because the buffer belongs to SQLite and is valid only during this
    // call.
    return Noted(f, rc, Op{Op::kWrite, -1, "", offset, std::string(static_cast<const char*>(buffer),
                                                                     static_cast<size_t>(amount))});
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Noted(f, Real(f)->pMethods->xTruncate(Real(f), size), Op{Op::kTruncate, -1, "", size, ""});
}
int Sync(sqlite3_file* f, int flags) { return Noted(f, Real(f)->pMethods->xSync(Real(f), flags), Op{Op::kSync}); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

// Version 1: no memory-mapped reads or writes, which would go around Write;
// no shared memory either (the stores keep their rollback journal).
const sqlite3_io_methods kMethods = {1,        Close,       Read,    Write,   Truncate, Sync,    FileSize,
                                     Lock,     Unlock,      CheckReservedLock, FileControl, SectorSize,
                                     DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int Open(sqlite3_vfs*, const char* path, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = Of(file);
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->inode = -1;
    shim->folderSyncDue = false;
    const int rc = real->xOpen(real, path, shim->real, flags, outFlags);
    // SQLite calls xClose whenever the methods are set, even after a failed open, so they are set
    // here exactly when the real file has its own.
    if (!shim->real->pMethods) return rc;
    shim->base.pMethods = &kMethods;
    std::lock_guard<std::mutex> guard(lock);
    const std::string name = recording && rc == SQLITE_OK ? NameInFolder(path) : "";
    if (name.empty()) return rc;
    const bool create = (flags & SQLITE_OPEN_CREATE) != 0;
    // A name still in the table keeps its inode, so a second handle on the study adds to the same
    // file.
    auto found = inodes.find(name);
    if (found == inodes.end()) {
        if (!create) return rc;  // made outside SQLite while recording: not followed
        found = inodes.emplace(name, nextInode++).first;
        Push(Op{Op::kCreate, found->second, name});
    }
    shim->inode = found->second;
    shim->folderSyncDue =
        create && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_MASTER_JOURNAL | SQLITE_OPEN_WAL)) != 0;
    return rc;
}
// Once the name is erased, the next Open that creates it takes a fresh inode. The removal is
// pushed before the folder sync, so that the sync covers it.
int Delete(sqlite3_vfs*, const char* path, int syncFolder) {
    const int rc = real->xDelete(real, path, syncFolder);
    std::lock_guard<std::mutex> guard(lock);
    const std::string name = recording && rc == SQLITE_OK ? NameInFolder(path) : "";
    const auto found = inodes.find(name);
    if (name.empty() || found == inodes.end()) return rc;
    Push(Op{Op::kRemove, found->second, name});
    inodes.erase(found);
    if (syncFolder) Push(Op{Op::kFolderSync});
    return rc;
}

sqlite3_vfs shim;

}  // namespace

void Install() {
    // A second call would find the shim itself as the default, and Open would then call itself
    // without end.
    if (real) return;
    real = sqlite3_vfs_find(nullptr);
    vfsshim::PassThrough(&shim, real, static_cast<int>(sizeof(RecordingFile)), "merovin-recording");
    shim.xOpen = Open;
    shim.xDelete = Delete;
    sqlite3_vfs_register(&shim, 1);
}

Start Record(const std::string& folder) {
    Start start;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') start.names.push_back(entry->d_name);
        closedir(listing);
    }
    // The directory gives names in no set order. Sorting makes the inode equal to the index in
    // names and contents, which Trace::Apply relies on; a folder holding only study.db gives it
    // inode 0.
    std::sort(start.names.begin(), start.names.end());
    std::lock_guard<std::mutex> guard(lock);
    folders = {folder};
    char resolved[PATH_MAX];
    // SQLite may open a file by its path with symbolic links resolved, which would not match the
    // folder as given.
    if (realpath(folder.c_str(), resolved)) folders.push_back(resolved);
    inodes.clear();
    trace.clear();
    nextInode = 0;
    for (const std::string& name : start.names) {
        inodes[name] = nextInode++;
        start.contents.push_back(testsupport::ReadFile(folder + "/" + name));
    }
    recording = true;
    return start;
}

void Mark(const std::string& label) {
    std::lock_guard<std::mutex> guard(lock);
    if (recording) Push(Op{Op::kMark, -1, label});
}

std::vector<Op> Stop() {
    std::lock_guard<std::mutex> guard(lock);
    recording = false;
    // The moved trace needs no clearing here, as Record clears it before the next use.
    return std::move(trace);
}

}  // namespace recordingvfs
