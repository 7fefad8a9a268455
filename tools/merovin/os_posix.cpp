/*
 * Provides the tool's system services through POSIX calls and the dynamic loader. Failures come
 * back as an empty string, null or false, and the callers turn them into errors.
 */
#include "os.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace tool::os {

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void PrepareStandardStreams() {}  // bytes pass unchanged; terminals take UTF-8

std::string ExecutableDirectory() {
    std::vector<char> buffer(PATH_MAX);
    // readlink cuts a long result without an error, so a completely filled buffer counts as cut
    // and is doubled for another try. It adds no terminator either, hence the explicit length.
    // "/opt/tool" gives "/opt", while "/tool" keeps its slash and gives "/".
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

std::string JoinPath(const std::string& dir, const std::string& name) { return dir + "/" + name; }

std::string LibraryFileName(const std::string& stem) { return "lib" + stem + ".so"; }

std::vector<std::string> LibraryDirectories(const std::string& exeDir) {
    return {exeDir + "/../lib/merovin", exeDir + "/../lib"};
}

void* LoadLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved symbol fail here, with a message, and not in the middle of a
    // later call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        // dlerror clears its message when read, so it is called once and the text kept.
        const char* text = dlerror();
        *error = text ? text : "unknown error";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void UnloadLibrary(void* library) {
    if (library) dlclose(library);
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::filesystem::path FilePath(const std::string& name) { return name; }

std::FILE* OpenFile(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

std::string CreatePrivateTempFile(const std::string& prefix) {
    const char* dir = getenv("TMPDIR");
    // An empty TMPDIR counts as unset: the prefix "p" then gives "/tmp/p-XXXXXX".
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());  // mode 0600
    if (fd < 0) return "";
    close(fd);
    return name.data();
}

bool GetVariable(const char* name, std::string* value) {
    const char* text = getenv(name);
    if (!text) return false;
    if (value) *value = text;
    return true;
}

// Overwrites an existing value; a caller that wants to keep it asks GetVariable first.
void SetVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace tool::os
