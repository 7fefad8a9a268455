// The main of the test programs in the Windows build. Under Wine, ExitProcess
// ends in the Unix exit(), whose loader clean-up (glibc's _dl_fini) aborts
// with "Inconsistency detected by ld.so" when the list of loaded Unix
// libraries changes while it runs; now and then, under load, that
// failed a program whose tests had all passed. (A thread a test joined can
// still be ending on the Unix side then.) TerminateProcess on the process
// itself, once the output is flushed, leaves that clean-up out: Wine ends the
// process with _exit, and the exit status is still the tests' result.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;  // not reached
}
