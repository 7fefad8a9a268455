// Loads the libraries as a host does, stores an item, unloads them, and then
// loses one block of its own on purpose. Under LeakSanitizer exactly that
// block must be reported (the test passes on the report, see CMakeLists.txt):
// the loader's own blocks (the libraries' thread-local storage among them)
// are not, and a leak of ours still is.
#include <cstdio>
#include <cstring>

#include "support/library_host.h"

namespace {

// Kept out of line so that its name is in the report's stack.
__attribute__((noinline)) void LeakOnPurpose() {
    static char* volatile lost;
    lost = new char[24];
    std::memset(lost, 1, 24);
    lost = nullptr;
}

}  // namespace

int main() {
    {
        testsupport::LibraryHost host;
        IMerovinCfg* study = host.Create();
        if (!study || !study->OpenStore(testsupport::Widen(host.dir().file("canary.db")).c_str())) {
            std::fprintf(stderr, "leak_canary: the store did not open\n");
            return 2;
        }
        int stored = study->AddUsbStorage("{\"study_usb_storage\":{\"hardwareid\":\"USB\\\\VID_0781\"}}", 0);
        study->Release();
        if (stored != STUDY_OK) {
            std::fprintf(stderr, "leak_canary: the item was not stored (%d)\n", stored);
            return 2;
        }
    }
    LeakOnPurpose();
    std::puts("leak_canary: one block of 24 bytes lost on purpose");
    return 0;
}
