// File work around a database file that SQLite cannot do for us: telling a
// plain database from anything else, and replacing a file durably.
// Part of the platform seam: the executor's only use of the OS goes through here.
#ifndef MEROVIN_PLATFORM_STORE_FILE_H
#define MEROVIN_PLATFORM_STORE_FILE_H

#include <string>

namespace platform {

// The SQLite VFS a store is opened with (null: SQLite's default). On Windows
// "win32-longpath", which takes paths of up to 32,767 characters (it puts
// the \\?\ prefix in front itself); the default one stops at MAX_PATH
// bytes of UTF-8.
extern const char* const kStoreVfs;

enum class StoreFileKind {
    Empty,        // missing or 0 bytes: a new database
    PlainSqlite,  // starts with the unencrypted SQLite header
    Other,        // encrypted, not a database, or unreadable
};
StoreFileKind ClassifyStoreFile(const std::string& path);

// False (with *error) when a symbolic link stands at the name of path's
// journal (path + "-journal"): SQLite would follow it and create or
// overwrite the file it leads to.
bool NoLinkAtJournal(const std::string& path, std::string* error);

// For SQLite's unix VFS (its "open" system call): open(2), except that a
// journal, write-ahead log or shared-memory file is never opened through a
// symbolic link (ELOOP), whenever it is made. Null on Windows, where only an
// administrator may make a link to a file.
extern int (*const kSqliteOpen)(const char* path, int flags, int mode);

// The path with symbolic links resolved, so that a replacement lands on the
// real file; the path itself when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

// Creates a new empty file beside path (same directory, the same owner and
// group where the process may give them, path's owner's permission bits
// only) and gives its name.
bool CreateFileBeside(const std::string& path, std::string* created, std::string* error);

// Flushes a file's contents to the disk.
bool SyncFile(const std::string& path, std::string* error);

// Atomically puts from in place of to, then flushes the directory entry.
bool ReplaceFile(const std::string& from, const std::string& to, std::string* error);

// An operating-system error code (GetLastError's on Windows, errno on
// POSIX) as a person reads it: "Windows error 32: The process cannot access
// the file ..." or "system error 13: Permission denied".
std::string SystemErrorText(int code);

// True when another process holds the existing file open without sharing it
// for writing (Windows' sharing violation: a copy or backup tool, an
// antivirus scan); always false on POSIX, where opens do not exclude.
bool FileHeldByAnotherProcess(const std::string& path);

// Why this process cannot open the existing file for writing, in
// SystemErrorText's words ("system error 13: Permission denied", "Windows
// error 32: ..."); empty when it can.
std::string WhyNotWritable(const std::string& path);

bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);

}  // namespace platform

#endif
