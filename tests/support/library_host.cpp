#include "support/library_host.h"

#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>

namespace testsupport {

const std::vector<std::string> kAllLibraries = {"libmerovin.so", "libtracesink.so", "librowkeeper.so"};

LibraryHost::LibraryHost(const std::vector<std::string>& libraries) {
    CopyBuiltLibraries(dir_.path(), libraries);
    logPath_ = dir_.file("trace.log");
    setenv("TRACESINK_LOG", logPath_.c_str(), 1);
    handle_ = dlopen(dir_.file("libmerovin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("cannot load libmerovin.so: ") + dlerror());
    factory_ = reinterpret_cast<CreateStudyInterfaceFn>(dlsym(handle_, MEROVIN_FACTORY_NAME));
}

LibraryHost::~LibraryHost() {
    if (handle_) dlclose(handle_);
}

bool LibraryHost::IsLoaded(const std::string& name) const {
    void* h = dlopen(dir_.file(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

OpenedStudy::OpenedStudy(const LibraryHost& host, const std::string& path) : study(host.Create()) {
    if (study) opened = study->OpenStore(Widen(path).c_str());
}

}  // namespace testsupport
