// An executor library whose CreateRowKeeper hands out no executor.
#include <cerrno>

extern "C" __attribute__((visibility("default"))) void* CreateRowKeeper() {
    errno = ENOMEM;
    return nullptr;
}
