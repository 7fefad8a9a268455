#include "support/library_host.h"

#include <filesystem>
#include <stdexcept>

#include "platform/platform.h"

namespace testsupport {

const std::vector<std::string> kAllLibraries = {LibraryFile("merovin"), LibraryFile("tracesink"),
                                                LibraryFile("rowkeeper")};

LibraryHost::LibraryHost(const std::vector<std::string>& libraries) : LibraryHost(libraries, "") {}

LibraryHost::LibraryHost(const std::vector<std::string>& libraries, const std::string& folder)
    : folder_(folder.empty() ? dir_.path() : dir_.file(folder)),
      logPath_(dir_.file("trace.log")),
      logSetting_("TRACESINK_LOG", logPath_.c_str()) {
    std::filesystem::create_directories(std::filesystem::u8path(folder_));
    CopyBuiltLibraries(folder_, libraries);
    Load();
}

void LibraryHost::Load() {
    if (handle_) return;
    const std::string library = Library(LibraryFile("merovin"));
    handle_ = platform::LoadModule(Widen(library));
    if (!handle_)
        throw std::runtime_error("cannot load " + library + ": error " +
                                 std::to_string(platform::LastError()));
    factory_ = reinterpret_cast<CreateStudyInterfaceFn>(
        platform::FindExport(handle_, MEROVIN_FACTORY_NAME));
}

LibraryHost::~LibraryHost() { Unload(); }

void LibraryHost::Unload() {
    platform::FreeModule(handle_);
    // Cleared so that the destructor's second Unload does not free the same reference twice, and
    // so that Create returns null from now on.
    handle_ = nullptr;
    factory_ = nullptr;
}

bool LibraryHost::IsLoaded(const std::string& name) const { return IsLibraryLoaded(Library(name)); }

OpenedStudy::OpenedStudy(const LibraryHost& host, const std::string& path) : study(host.Create()) {
    if (study) opened = study->OpenStore(Widen(path).c_str());
}

}  // namespace testsupport
