// The few operating-system services the tool needs, kept in one place:
// its own path, loading the library, terminals, private temporary files,
// what a path names, and writing where a path leads.
#ifndef MEROVIN_TOOL_OS_H
#define MEROVIN_TOOL_OS_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace tool::os {

// Directory of the running executable, "" when it cannot be found.
std::string ExecutableDirectory();

// A loaded shared library. Load returns null and fills error on failure.
void* LoadLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void UnloadLibrary(void* library);

bool StandardErrorIsTerminal();
bool StandardInputIsTerminal();

// A new empty file that only this user can read, under the temporary
// directory; "" on failure.
std::string CreatePrivateTempFile(const std::string& prefix);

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
