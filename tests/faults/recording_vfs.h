// A file system that writes down what reaches the disk: a shim over SQLite's
// default VFS, registered as the default of the SQLite in this process (so the
// executor the library loads goes through it too), that records, for the files
// in one folder, every write, truncate and sync, every file made and removed,
// and the folder syncs SQLite's unix VFS makes (after the first sync of a new
// journal, and for a removal it asks to be synced). Each file is named by the
// inode it was made as, so that a journal made again under the same name is a
// file of its own. Tests only; POSIX.
#ifndef MEROVIN_TESTS_FAULTS_RECORDING_VFS_H
#define MEROVIN_TESTS_FAULTS_RECORDING_VFS_H

#include <string>
#include <utility>
#include <vector>

namespace recordingvfs {

struct Op {
    enum Kind {
        kWrite,     // data at offset into inode
        kTruncate,  // inode cut to offset bytes
        kSync,      // inode's data on the disk
        kCreate,    // name made, for inode (a folder entry)
        kRemove,    // name removed (a folder entry)
        kFolderSync,  // every folder entry so far on the disk
        kMark,      // the test's own note (label), no file operation
    };
    explicit Op(Kind k, int i = -1, std::string n = {}, long long at = 0, std::string bytes = {})
        : kind(k), inode(i), name(std::move(n)), offset(at), data(std::move(bytes)) {}
    Kind kind;
    int inode;
    std::string name;  // the file's name in the folder (kCreate, kRemove), or the label (kMark)
    long long offset;  // where a write starts; a truncate's new size
    std::string data;
};

// Makes the shim the default VFS. Call once, before any store is opened.
void Install();

// Records the operations on the files of folder from now on. The files already
// there become inodes 0, 1, ... in the order of names, each taken as on the
// disk as they are; their names and contents are returned.
struct Start {
    std::vector<std::string> names;
    std::vector<std::string> contents;
};
Start Record(const std::string& folder);
// A note in the trace, at this point of it.
void Mark(const std::string& label);
// Stops recording and returns what was recorded.
std::vector<Op> Stop();

}  // namespace recordingvfs

#endif
