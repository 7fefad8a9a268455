// The smallest host: loads the installed library, opens a study, stores and counts one item.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <merovin/merovin.h>

// tiny_host STUDY [LIBRARY]: LIBRARY (default: the installed library's path)
// is the library to load.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const char* libraryPath = argc == 3 ? argv[2] : MEROVIN_LIBRARY_PATH;
    void* library = dlopen(libraryPath, RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "host: cannot load %s: %s\n", libraryPath, dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateStudyInterfaceFn>(dlsym(library, MEROVIN_FACTORY_NAME));
    IMerovinCfg* study = create ? create() : nullptr;
    if (!study) return 1;
    std::string path(argv[1]);
    std::wstring widePath(path.begin(), path.end());
    int count = -1;
    bool ok = study->OpenStore(widePath.c_str()) &&
              study->AddScript("{\"study_script\":{\"fullpath\":\"C:\\\\start.bat\"}}", 0) == STUDY_OK &&
              study->GetScriptCount(&count) == STUDY_OK && count == 1;
    study->Release();
    std::printf(ok ? "host: ok\n" : "host: failed (count %d)\n", count);
    return ok ? 0 : 1;
}
