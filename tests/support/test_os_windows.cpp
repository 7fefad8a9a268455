#include "support/test_os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

std::string LibraryFile(const std::string& target) { return target + ".dll"; }
const char kPathSeparator = '\\';
const int kErrorMissingFile = ERROR_MOD_NOT_FOUND;
const int kErrorMissingExport = ERROR_PROC_NOT_FOUND;

bool IsLibraryLoaded(const std::string& path) {
    // Only looks the module up: it neither loads it nor adds a reference, so asking does not
    // change the answer.
    return GetModuleHandleW(Widen(path).c_str()) != nullptr;
}

void SetEnv(const char* name, const char* value) {
    // _putenv_s changes the C runtime's copy and the process's own; an empty
    // value removes the variable.
    _putenv_s(name, value ? value : "");
}

void DropStandardError() { SetStdHandle(STD_ERROR_HANDLE, nullptr); }  // what a service is given

// Creation itself is the test for uniqueness, so a directory that already exists is never handed
// out. With process 4120, tick count 123456789 and the first attempt, the name ends in
// 4120-56789-0; only a name collision leads to another attempt.
std::string MakeUniqueDir(const std::string& base, const std::string& prefix) {
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::string path = base + "\\" + prefix + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount64() % 100000) + "-" + std::to_string(attempt);
        if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a directory in " + base);
}

std::string ShellQuote(const std::string& argument) { return "\"" + argument + "\""; }
const char* const kNullDevice = "NUL";

int RunCommand(const std::string& command, std::string* out, bool mergeStderr) {
    // cmd /c drops the first and the last quote of a line that starts with
    // one: a pair around the whole keeps the arguments' own.
    std::string full = "\"" + command + (mergeStderr ? " 2>&1" : "") + "\"";
    // Binary mode keeps the command's CR LF line ends as written.
    FILE* pipe = _popen(full.c_str(), "rb");
    if (!pipe) return -1;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    int status = _pclose(pipe);
    if (out) *out = text;
    return status;
}

namespace {
class WindowsChild final : public Child {
public:
    explicit WindowsChild(const std::vector<std::string>& args) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&out_, &write, &inherit, 0)) return;
        // The read end stays out of the child; only the write end is meant to be inherited.
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        std::wstring line;
        for (const auto& a : args) line += (line.empty() ? L"\"" : L" \"") + Widen(a) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION info{};
        // CreateProcessW may write into the command line, hence the mutable buffer, and handles
        // must be inherited for the pipe to reach the child.
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        }
        // While this process held a write end, the pipe would never report its end and the reads
        // in Kill would block.
        CloseHandle(write);
    }
    ~WindowsChild() override {
        Kill();
        if (process_) CloseHandle(process_);
        if (out_) CloseHandle(out_);
    }
    bool started() const { return process_ != nullptr; }

    bool WaitFor(const std::string& line, std::chrono::steady_clock::time_point deadline) override {
        // Text already read counts first, so a line that has arrived gives true even past the
        // deadline.
        while (!Said(line)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            DWORD ready = 0;
            // Peeking first keeps the deadline effective, since ReadFile on an empty pipe would
            // block.
            if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &ready, nullptr)) return Said(line);  // ended
            if (ready == 0) {
                Sleep(1);
                continue;
            }
            ReadSome();
        }
        return true;
    }

    // True only if the process was still running and this call ended it; a process that had exited
    // by itself gives false. Later calls repeat the first answer.
    bool Kill() override {
        if (!process_ || done_) return killed_;
        killed_ = WaitForSingleObject(process_, 0) == WAIT_TIMEOUT && TerminateProcess(process_, 137);
        WaitForSingleObject(process_, INFINITE);
        done_ = true;
        // Collects what the child wrote before it ended, until the pipe reports its end.
        while (ReadSome()) {
        }
        return killed_;
    }

private:
    bool ReadSome() {
        char chunk[256];
        DWORD n = 0;
        if (!::ReadFile(out_, chunk, sizeof chunk, &n, nullptr) || n == 0) return false;
        // The child's standard output is a text stream: its lines end in CR LF.
        for (DWORD i = 0; i < n; ++i)
            if (chunk[i] != '\r') said_.push_back(chunk[i]);
        return true;
    }

    HANDLE process_ = nullptr;
    HANDLE out_ = nullptr;
    bool done_ = false;
    bool killed_ = false;
};
}  // namespace

std::unique_ptr<Child> StartChild(const std::vector<std::string>& args) {
    auto child = std::make_unique<WindowsChild>(args);
    // Dropping a child that did not start still closes the pipe's read end, as its destructor
    // runs.
    if (!child->started()) return nullptr;
    return child;
}

namespace {
// Wine answers GetProcessHandleCount with 0; the system's process list has
// the count on Windows and Wine alike.
long HandlesFromProcessList() {
    using QueryFn = NTSTATUS(WINAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    while (query(SystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) ==
           static_cast<NTSTATUS>(0xC0000004L))  // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(buffer.size() * 2);
    const HANDLE self = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentProcessId()));
    for (size_t at = 0;;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + at);
        if (process->UniqueProcessId == self) return static_cast<long>(process->HandleCount);
        if (process->NextEntryOffset == 0) return 0;
        at += process->NextEntryOffset;
    }
}
}  // namespace

ProcessUse CurrentProcessUse() {
    ProcessUse use;
    DWORD handles = 0;
    use.handles = GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0 ? static_cast<long>(handles)
                                                                                      : HandlesFromProcessList();
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                sizeof memory))
        // Wine answers PrivateUsage with 0 and puts the private memory in
        // PagefileUsage, which Windows gives the same value as PrivateUsage.
        use.privateBytes = static_cast<long long>(memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage);
    return use;
}

}  // namespace testsupport
