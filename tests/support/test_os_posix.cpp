#include "support/test_os.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::string LibraryFile(const std::string& target) { return "lib" + target + ".so"; }
const char kPathSeparator = '/';
const int kErrorMissingFile = ENOENT;
const int kErrorMissingExport = ENOSYS;  // the seam's own code: dlsym sets no errno

bool IsLibraryLoaded(const std::string& path) {
    // RTLD_NOLOAD loads nothing, but a hit takes a reference, which dlclose gives back; otherwise
    // asking would keep the library loaded.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

void SetEnv(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

void DropStandardError() { ::close(STDERR_FILENO); }

std::string MakeUniqueDir(const std::string& base, const std::string& prefix) {
    std::string pattern = base + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the real name.
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed in " + base);
    return pattern;
}

std::string ShellQuote(const std::string& argument) {
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens: it's
    // becomes 'it'\''s'.
    for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
const char* const kNullDevice = "/dev/null";

int RunCommand(const std::string& command, std::string* out, bool mergeStderr) {
    std::string full = command + (mergeStderr ? " 2>&1" : "");
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    int status = pclose(pipe);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
class PosixChild final : public Child {
public:
    explicit PosixChild(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or be written twice.
            _exit(127);
        }
        // While the parent held the write end, read would never report the end of the output.
        close(fds[1]);
        out_ = fds[0];
    }
    ~PosixChild() override {
        Kill();
        if (out_ >= 0) close(out_);
    }
    bool started() const { return pid_ > 0; }

    bool WaitFor(const std::string& line, std::chrono::steady_clock::time_point deadline) override {
        while (!Said(line)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the deadline is checked
            // again.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            if (!ReadSome()) return Said(line);  // the child ended
        }
        return true;
    }

    bool Kill() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // A child that had already ended keeps its own status until this call, so the signal
            // does not change the answer below.
            waitpid(pid_, &status_, 0);
            // Makes a second Kill, such as the destructor's, skip the signal and repeat the first
            // answer.
            pid_ = -1;
            // Collects what was still in the pipe, so said() is complete after a kill.
            while (ReadSome()) {
            }
        }
        return WIFSIGNALED(status_);
    }

private:
    bool ReadSome() {
        char chunk[256];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        said_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
};
}  // namespace

std::unique_ptr<Child> StartChild(const std::vector<std::string>& args) {
    auto child = std::make_unique<PosixChild>(args);
    if (!child->started()) return nullptr;
    return child;
}

ProcessUse CurrentProcessUse() {
    ProcessUse use;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds))
            if (entry->d_name[0] != '.') ++use.handles;
        closedir(fds);
        --use.handles;  // the directory's own
    }
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "RssAnon:") {
            status >> use.privateBytes;
            use.privateBytes *= 1024;
            break;
        }
    }
    return use;
}

}  // namespace testsupport
