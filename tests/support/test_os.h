// What the tests need of the operating system, for POSIX (test_os_posix.cpp)
// and Windows (test_os_windows.cpp): file names of the built libraries, the
// loader's error codes, environment variables, temporary directories,
// commands and child processes.
#ifndef MEROVIN_TESTS_SUPPORT_TEST_OS_H
#define MEROVIN_TESTS_SUPPORT_TEST_OS_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The file name of a shared library built from target ("merovin" ->
// "libmerovin.so" or "merovin.dll").
std::string LibraryFile(const std::string& target);
extern const char kPathSeparator;
// The library's loader codes for a missing file and a missing export
// (ENOENT and ENOSYS on POSIX, 126 and 127 on Windows).
extern const int kErrorMissingFile;
extern const int kErrorMissingExport;

// True while the library at path is loaded in this process.
bool IsLibraryLoaded(const std::string& path);

// Sets the variable, or with a null value removes it, for the library's and
// the C runtime's view of the environment alike.
void SetEnv(const char* name, const char* value);

// Leaves the process without standard error, as a service runs (or a daemon
// that closed it).
void DropStandardError();

// A fresh, empty directory inside base; throws when it cannot be made.
std::string MakeUniqueDir(const std::string& base, const std::string& prefix);

// One argument of a command line for the system's shell, quoted.
std::string ShellQuote(const std::string& argument);
extern const char* const kNullDevice;  // "/dev/null" or "NUL"

// Runs a command through the system's shell; its exit status, -1 when it did
// not end by itself; out gets its standard output (and error when mergeStderr).
int RunCommand(const std::string& command, std::string* out = nullptr, bool mergeStderr = false);

// A program started with arguments, its standard output read through a pipe.
class Child {
public:
    virtual ~Child() = default;
    // Reads what the child says until it has said line (a whole line) or the
    // deadline passed.
    virtual bool WaitFor(const std::string& line, std::chrono::steady_clock::time_point deadline) = 0;
    // Kills the child at once (SIGKILL, TerminateProcess) unless it has ended;
    // true when it was killed, false when it had ended by itself.
    virtual bool Kill() = 0;
    bool Said(const std::string& line) const { return said_.find(line + "\n") != std::string::npos; }
    const std::string& said() const { return said_; }  // all it has said so far

protected:
    std::string said_;
};
// Null when the program cannot be started.
std::unique_ptr<Child> StartChild(const std::vector<std::string>& args);

// What the process holds of the system: its open handles (file descriptors on
// POSIX) and its private memory in bytes (anonymous resident memory on POSIX).
struct ProcessUse {
    long handles = 0;
    long long privateBytes = 0;
};
ProcessUse CurrentProcessUse();

}  // namespace testsupport

#endif
