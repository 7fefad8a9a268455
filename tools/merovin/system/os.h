// The few operating-system services the tool needs, kept in one place: its
// arguments and standard streams, its own path, loading the library,
// terminals, files by UTF-8 name, private temporary files, the environment,
// what a path names, and writing where a path leads.
// os_posix.cpp and os_windows.cpp implement it; all text here is UTF-8.
#ifndef MEROVIN_TOOL_OS_H
#define MEROVIN_TOOL_OS_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tool::os {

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

// Should a signal end the tool (an interrupt, a closed pipe, a hangup) while
// path is registered, path and path-journal are removed first. POSIX only: on
// Windows the next CreatePrivateScratchFile removes what an ended run left.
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
// never used for data.
bool CopyFileBytes(const std::string& from, const std::string& to, std::string* error);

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

// Opens an existing file, FIFO or device for writing as it is: never creates,
// never truncates. Null with errno set on failure.
std::FILE* OpenExistingForWriting(const std::string& path);

}  // namespace tool::os

#endif
