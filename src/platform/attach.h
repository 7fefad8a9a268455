// Runs a routine when the library is attached to a process: on POSIX an ELF
// constructor, on Windows DllMain's DLL_PROCESS_ATTACH branch. The routine is
// given the library's module handle (null on POSIX) and must do nothing but
// record it: Windows runs DllMain under the loader lock, where loading another
// library or writing a file can deadlock. Nothing runs at detach.
#ifndef MEROVIN_PLATFORM_ATTACH_H
#define MEROVIN_PLATFORM_ATTACH_H

#ifdef _WIN32
// DllMain's own signature, spelt without <windows.h> so that the file using
// the macro includes no system header: HINSTANCE, DWORD, LPVOID; 1 is
// DLL_PROCESS_ATTACH and TRUE.
#define MEROVIN_ON_PROCESS_ATTACH(routine)                                        \
    extern "C" int __stdcall DllMain(void* module, unsigned long reason, void*) { \
        if (reason == 1) routine(module);                                         \
        return 1;                                                                 \
    }
#else
#define MEROVIN_ON_PROCESS_ATTACH(routine)                                  \
    __attribute__((constructor)) static void MerovinProcessAttach() { routine(nullptr); }
#endif

#endif
