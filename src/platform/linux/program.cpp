// What of platform/program.h Linux and glibc give their own way, where POSIX
// has no call: the program's own path (/proc/self/exe; another system has
// sysctl or _NSGetExecutablePath) and the heap's trim (malloc_trim).
#include "platform/program.h"

#include <limits.h>
#include <malloc.h>
#include <unistd.h>

#include <vector>

namespace platform::program {

std::string ExecutableDirectory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "";
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            size_t slash = path.rfind('/');
            return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
        }
        buffer.resize(buffer.size() * 2);  // the path may be longer than PATH_MAX
    }
}

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace platform::program
