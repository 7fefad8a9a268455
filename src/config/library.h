// cfm::Library owns one loaded companion library and unloads it on destruction.
#ifndef MEROVIN_CONFIG_LIBRARY_H
#define MEROVIN_CONFIG_LIBRARY_H

#include "components/trace.h"
#include "platform/platform.h"

namespace cfm {

template <class T>
class Library {
public:
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    virtual ~Library() {
        if (handle) {
            platform::FreeModule(handle);
            handle = nullptr;
        }
    }

    // Loads the library at path unless one is loaded already; the caller tests handle.
    void init(const wchar_t* path) {
        if (handle || !path) return;
        handle = platform::LoadModule(path);
        const std::wstring note = platform::LoadModuleNote();  // a refusal says why
        if (!handle && note.empty())
            TraceWide(1, "config/library", 43, L"Library::init %ls Err = %d!", path, platform::LastError());
        else if (!handle)
            TraceWide(1, "config/library", 43, L"Library::init %ls Err = %d! %ls", path, platform::LastError(),
                      note.c_str());
        else if (!note.empty())
            TraceWide(1, "config/library", 43, L"Library::init %ls %ls", path, note.c_str());
    }

protected:
    platform::ModuleHandle handle = nullptr;
};

}  // namespace cfm

#endif
