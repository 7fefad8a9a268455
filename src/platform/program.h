// What a program of ours (the tool) needs of the operating system: its
// arguments and standard streams, its own path, loading the library,
// terminals, files by UTF-8 name, private temporary files, the environment,
// what a path names, and writing where a path leads.
// posix/program.cpp and windows/program.cpp implement it; all text here is UTF-8.
#ifndef MEROVIN_PLATFORM_PROGRAM_H
#define MEROVIN_PLATFORM_PROGRAM_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::program {

// The command line as UTF-8 words, argv[0] first. Windows takes them from the
// wide command line (argv there is in the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv);

// Puts the standard streams in the form the tool writes: bytes unchanged (no
// line-end translation) and UTF-8 shown as such on a console.
void PrepareStandardStreams();

// Directory of the running executable, "" when it cannot be found.
std::string ExecutableDirectory();

// dir and name joined with the system's separator.
std::string JoinPath(const std::string& dir, const std::string& name);

// A shared library's file name from its stem: libNAME.so, NAME.dll.
std::string LibraryFileName(const std::string& stem);

// Where the tool looks for the library when --lib is not given, in order,
// for an executable in exeDir.
std::vector<std::string> LibraryDirectories(const std::string& exeDir);

// A loaded shared library. Load returns null and fills error on failure.
void* LoadLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void UnloadLibrary(void* library);

bool StandardErrorIsTerminal();
bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

// Gives the heap's free memory back to the system, so that the chunks one
// benchmark freed do not change what the next one measures.
void ReturnFreeMemory();

// A path for the file system and the standard streams, from a UTF-8 name.
std::filesystem::path FilePath(const std::string& name);

// std::fopen with a UTF-8 name; null with errno set on failure.
std::FILE* OpenFile(const std::string& name, const char* mode);

// A new empty file that only this user can read, under the temporary
// directory; "" on failure. Where the system deletes no open file (Windows),
// removing it while the library still writes there fails; the next run's
// call removes it then.
std::string CreatePrivateTempFile(const std::string& prefix);

// A new empty directory under the temporary directory that only this user can
// open, and whose files only this user can read; "" on failure.
std::string CreatePrivateTempDirectory(const std::string& prefix);

// The same kind of file for the caller to remove when done: on Windows it is
// not kept open, so that removing it succeeds once nothing else has it open,
// and each new one removes those that ended runs left.
std::string CreatePrivateScratchFile(const std::string& prefix);

// Should a signal end the tool (an interrupt, a termination, a closed pipe, a
// hangup) while path is registered, path and its -journal, -wal and -shm are
// removed first (a directory: emptied and removed), and the tool then ends by
// that signal. The private files and directories above are registered as
// they are made, and held (flock) while registered, so that a later run tells
// them from the leftovers of a killed one: each Create* call removes the
// entries of its own prefix that this user owns, that are older than this
// process and that no live process holds. POSIX only: on Windows the next
// CreatePrivateScratchFile removes what an ended run left.
void RemoveIfEndedBySignal(const std::string& path);
void ForgetRemoveIfEndedBySignal(const std::string& path);

// Removes the file path + suffix if it is there, and says nothing: for the
// destructors that clean up, which must not throw. On POSIX it allocates
// nothing, so that it works when memory has run out too; on Windows such a
// file stays, and the next CreatePrivateScratchFile removes it.
void RemoveQuietly(const std::string& path, const char* suffix = "") noexcept;

// Copies the bytes of the regular file from into the existing, empty file to
// (never created here: a file removed meanwhile is not made anew); false with error set when either cannot be read or written whole.
// SQLite's lock bytes (512 bytes from 1 GiB, locked by readers and writers,
// which Windows enforces) are written as zeros: the page holding them is
// never used for data. Holes stay holes (POSIX: SEEK_DATA), and the copy
// starts only when the folder of to has room for the bytes that are there,
// the error saying how much is missing.
bool CopyFileBytes(const std::string& from, const std::string& to, std::string* error);

// A file made to take another's place (a bundle, a baseline, a study): written
// whole under a name of its own, synced, then renamed onto the target's name.
struct NewFile {
    std::intptr_t handle = -1;  // a descriptor, or a HANDLE
    std::string path;           // the file's own name until it is put in place
};

// Makes the file exclusively (never through a link, never an existing one) in
// the folder of target, named .NAME.merovin-XXXXXX, only this user can read it
// (0600; a protected DACL). Removes first what killed runs left there for the
// same target (see RemoveIfEndedBySignal). False with error set on failure.
bool CreateFileBeside(const std::string& target, NewFile* file, std::string* error);

// Writes every byte; false with error set on the first failed write.
bool WriteAll(const NewFile& file, const char* bytes, size_t count, std::string* error);

// Syncs the file to the disk (fsync, FlushFileBuffers). Windows renames no
// file this open, so there the file is closed too.
bool SyncFile(NewFile* file, std::string* error);

// Closes the file: kept open until it is in place, so that no later run takes
// it for a killed run's leftover. The handle is closed whatever happens.
bool CloseFile(NewFile* file, std::string* error);

// Closes the file if it is open and removes it; for the ways out that failed.
void Discard(NewFile* file) noexcept;

// The same kind of private directory, beside target, for a file another
// program (the library) writes before it is put in place; "" on failure.
std::string CreateDirectoryBeside(const std::string& target);

// Syncs the existing file path to the disk.
bool SyncPath(const std::string& path, std::string* error);

// Renames from onto to, then syncs the folder (POSIX; MOVEFILE_WRITE_THROUGH
// on Windows). With replace, whatever is at to goes (a link is replaced as a
// link, never followed); without, it fails when to exists. False with error
// set on failure; *renamed says whether from is at to all the same (its
// folder could not be synced).
bool PutInPlace(const std::string& from, const std::string& to, bool replace, std::string* error, bool* renamed);

// Whether a and b are the same file (device and inode, volume and file id),
// through links; false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// Whether path is a symbolic link whose every link on the way is owned by this
// user or by root (POSIX), so that writing through it goes where its owner meant.
bool LinkChainIsTrusted(const std::string& path);

// Whether path itself (not what a link at it leads to) belongs to this user
// or to root (POSIX; always on Windows).
bool OwnedByUserOrRoot(const std::string& path);

// Environment. GetVariable returns false when the variable is not set.
bool GetVariable(const char* name, std::string* value);
void SetVariable(const char* name, const std::string& value);

// What a path names, through any symbolic links.
enum class FileKind { kMissing, kRegular, kDirectory, kFifo, kDevice, kSocket, kOther };

struct PathFacts {
    FileKind kind = FileKind::kMissing;
    bool link = false;       // the path itself is a symbolic link
    std::string linkTarget;  // what that link says, as written in it
    std::uint64_t size = 0;  // of a regular file
};
PathFacts InspectPath(const std::string& path);

// Up to count bytes from the start of path, which must be a regular file (a
// FIFO or device is not opened for reading); false when it cannot be read.
bool ReadFileStart(const std::string& path, size_t count, std::string* bytes);

// Whether this user may create files in dir.
bool DirectoryIsWritable(const std::string& dir);

// The path a chain of symbolic links starting at path ends at (path itself
// when it is no link); the end need not exist. "" when the chain loops.
std::string FollowLinks(const std::string& path);

// Whether path names the file that standard output writes to.
bool IsStandardOutput(const std::string& path);

// Opens an existing FIFO or device for writing as it is: never creates,
// never truncates, and follows a link at path only with followLink. Null with
// errno set on failure, also when what was opened is a regular file or a folder.
std::FILE* OpenExistingForWriting(const std::string& path, bool followLink);

// Whether standard output was closed when the tool started. PrepareStandardStreams
// then put /dev/null, read-only, in its place (and /dev/null on a closed 0 or
// 2), so that no file the tool opens takes descriptor 1 and every write to
// standard output fails.
bool StandardOutputWasClosed();

}  // namespace platform::program

#endif
