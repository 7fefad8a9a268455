// The smallest useful host: loads the library, opens (or creates) a study,
// writes one process whitelist entry and reads the table back.
//   sample_host STUDY_FILE
// Windows: merovin.dll is loaded with LoadLibraryW from the exe's own folder.
// Linux: libmerovin.so is loaded with dlopen from where the package lies.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <merovin/merovin.h>

#ifdef _WIN32
#include <windows.h>

namespace {
HMODULE library = nullptr;

CreateStudyInterfaceFn LoadFactory() {
    wchar_t exe[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return nullptr;
    std::wstring path(exe, length);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"merovin.dll";
    library = LoadLibraryW(path.c_str());
    if (!library) {
        std::fprintf(stderr, "sample_host: cannot load merovin.dll beside the exe (error %lu)\n", GetLastError());
        return nullptr;
    }
    return reinterpret_cast<CreateStudyInterfaceFn>(
        reinterpret_cast<void*>(GetProcAddress(library, MEROVIN_FACTORY_NAME)));
}

void Unload() { FreeLibrary(library); }
}  // namespace
#define MEROVIN_SAMPLE_WIDE_MAIN  // wmain: the study's name as the system has it, any script
#else
#include <dlfcn.h>

namespace {
void* library = nullptr;

CreateStudyInterfaceFn LoadFactory() {
    library = dlopen(MEROVIN_LIBRARY_PATH, RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "sample_host: cannot load %s: %s\n", MEROVIN_LIBRARY_PATH, dlerror());
        return nullptr;
    }
    return reinterpret_cast<CreateStudyInterfaceFn>(dlsym(library, MEROVIN_FACTORY_NAME));
}

void Unload() { dlclose(library); }

// OpenStore takes the path as wide text (UTF-32 here); the argument is in the
// locale's encoding.
std::wstring StudyPath(const char* argument) {
    std::setlocale(LC_CTYPE, "");
    std::size_t n = std::mbstowcs(nullptr, argument, 0);
    if (n == static_cast<std::size_t>(-1)) return std::wstring();
    std::wstring wide(n + 1, L'\0');
    std::mbstowcs(&wide[0], argument, n + 1);
    wide.resize(n);
    return wide;
}
}  // namespace
#endif

namespace {
int Run(const std::wstring& path) {
    CreateStudyInterfaceFn create = LoadFactory();
    IMerovinCfg* study = create ? create() : nullptr;
    if (!study) {
        std::fprintf(stderr, "sample_host: the library gave no store object\n");
        return 1;
    }
    int status = 1;
    char* json = nullptr;
    int length = 0;
    if (!study->OpenStore(path.c_str())) {
        std::fprintf(stderr, "sample_host: cannot open the study %ls (the log says why)\n", path.c_str());
    } else if (study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"C:\\\\Tools\\\\agent.exe\","
                                      "\"size\":4096,\"md5\":\"0123456789abcdef0123456789abcdef\"}}",
                                      0) != STUDY_OK) {
        std::fprintf(stderr, "sample_host: the entry was not stored\n");
    } else if (study->GetWhiteProcessList(&json, &length) != STUDY_OK) {
        std::fprintf(stderr, "sample_host: the table could not be read\n");
    } else {
        std::printf("%.*s", length, json);
        study->FreeBuffer(json);
        status = 0;
    }
    study->Release();
    Unload();
    return status;
}
}  // namespace

#ifdef MEROVIN_SAMPLE_WIDE_MAIN
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample_host STUDY_FILE\n");
        return 2;
    }
    return Run(argv[1]);
}
#else
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample_host STUDY_FILE\n");
        return 2;
    }
    return Run(StudyPath(argv[1]));
}
#endif
