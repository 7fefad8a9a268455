// A host as an MSVC-built agent is one: compiled for the MSVC ABI (x64, or x86
// where virtuals are called with thiscall), no C runtime, only KERNEL32. It
// loads merovin.dll from beside itself and calls it through the host header's
// class, reaching slots at the start, in the middle and at the end of the table.
#include <merovin/merovin.h>

// The Windows types and functions are declared by hand, so each must match KERNEL32's own
// signature. On x86 a __stdcall function removes its arguments from the stack itself, and a wrong
// parameter list would unbalance it.
typedef void* HANDLE;
extern "C" {
__declspec(dllimport) HANDLE __stdcall LoadLibraryW(const wchar_t* name);
__declspec(dllimport) void* __stdcall GetProcAddress(HANDLE module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(HANDLE module);
__declspec(dllimport) int __stdcall DeleteFileW(const wchar_t* name);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);
}

namespace {

// Stands in for strlen, as there is no C runtime to link. The result has the type WriteFile takes
// for its size.
unsigned long Length(const char* text) {
    unsigned long n = 0;
    while (text[n]) ++n;
    return n;
}

void Say(const char* text) {
    unsigned long written = 0;
    // With no overlapped structure, WriteFile requires a place for the written count, even though
    // it is not read here.
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, Length(text), &written, nullptr);
}

// Bounded by length rather than by a terminating NUL. With length 5 and a part of 3, i runs from 0
// to 2; a part longer than the text never enters the loop and gives false.
bool Contains(const char* text, int length, const char* part) {
    const int n = static_cast<int>(Length(part));
    for (int i = 0; i + n <= length; ++i) {
        int j = 0;
        while (j < n && text[i + j] == part[j]) ++j;
        if (j == n) return true;
    }
    return false;
}

// Each step's failure names the step, so a wrong slot shows where it is.
bool Check(bool ok, const char* step) {
    if (!ok) {
        Say("msvc host: failed at ");
        Say(step);
        Say("\n");
    }
    return ok;
}

// The steps build on one another, and the || chains stop at the first failure, so just one step is
// named.
bool Exercise(IMerovinCfg* study) {
    const wchar_t* path = L"msvc_abi_host.db";
    // The counts below expect an empty store, so a file left by an earlier run has to go. The
    // result is ignored because there may be none.
    DeleteFileW(path);
    if (!Check(study->Init() == 1, "Init (slot 0)") || !Check(study->OpenStore(path), "OpenStore (slot 3)"))
        return false;
    // Escaped twice: four backslashes here are two in the JSON and one in the stored path.
    const char* item = "{\"study_whiteprocess\":{\"processname\":\"C:\\\\a\\\\agent.exe\",\"size\":7,\"md5\":\"ab\"}}";
    int count = -1;
    if (!Check(study->AddWhiteProcess(item, 0) == STUDY_OK, "AddWhiteProcess (slot 14)") ||
        !Check(study->GetWhiteProcessCount(&count) == STUDY_OK && count == 1, "GetWhiteProcessCount (slot 11)"))
        return false;
    char* json = nullptr;
    int length = 0;
    if (!Check(study->GetWhiteProcessPage(&json, &length, 1, 10) == STUDY_OK &&
               Contains(json, length, "agent.exe"), "GetWhiteProcessPage (slot 12)"))
        return false;
    // The buffer came from the library and goes back through it; this program has no heap
    // functions of its own to free it with.
    study->FreeBuffer(json);
    // Pages count from 1, so page 0 must be refused. The script is added inside a transaction and
    // counted after the commit, then deleted by id 1 to bring the count back to 0.
    if (!Check(study->GetWhiteProcessPage(&json, &length, 0, 10) == STUDY_ERR_PAGE, "page 0 (slot 12)") ||
        !Check(study->BeginTransaction() == 1, "BeginTransaction (slot 74)") ||
        !Check(study->AddScript("{\"study_script\":{\"fullpath\":\"C:\\\\s.bat\"}}", 0) == STUDY_OK, "AddScript (slot 92)") ||
        !Check(study->CommitTransaction() == 1, "CommitTransaction (slot 75)") ||
        !Check(study->GetScriptCount(&count) == STUDY_OK && count == 1, "GetScriptCount (slot 89)") ||
        !Check(study->DeleteScript(1) == STUDY_OK, "DeleteScript (slot 96)") ||
        !Check(study->GetScriptCount(&count) == STUDY_OK && count == 0, "GetScriptCount after DeleteScript"))
        return false;
    return Check(study->GetTerminalInfoCount(&count) == STUDY_OK && count == 0, "GetTerminalInfoCount (slot 5)");
}

}  // namespace

// The entry point itself, with no runtime beneath it to return to, so every path ends in
// ExitProcess.
extern "C" void start() {
    HANDLE library = LoadLibraryW(L"merovin.dll");
    if (!Check(library != nullptr, "LoadLibraryW(merovin.dll)")) ExitProcess(1);
    CreateStudyInterfaceFn create = reinterpret_cast<CreateStudyInterfaceFn>(GetProcAddress(library, MEROVIN_FACTORY_NAME));
    // A missing export and a factory that returns null both end as a null study, reported by the
    // one check below.
    IMerovinCfg* study = create ? create() : nullptr;
    if (!Check(study != nullptr, MEROVIN_FACTORY_NAME)) ExitProcess(1);
    // The result is kept so that a failed step still releases the object. Release comes before
    // FreeLibrary because its code lies in the library.
    const bool ok = Exercise(study);
    study->Release();
    FreeLibrary(library);
    if (ok) Say("msvc host: ok\n");
    ExitProcess(ok ? 0 : 1);
}
