// Runs a routine when the library is attached to a process. On POSIX this is
// an ELF constructor; a Windows build turns it into DllMain's
// DLL_PROCESS_ATTACH branch. Nothing runs at detach.
#ifndef MEROVIN_PLATFORM_ATTACH_H
#define MEROVIN_PLATFORM_ATTACH_H

#define MEROVIN_ON_PROCESS_ATTACH(routine)                                  \
    __attribute__((constructor)) static void MerovinProcessAttach() { routine(); }

#endif
