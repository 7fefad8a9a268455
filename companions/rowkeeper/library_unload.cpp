#include "library_unload.h"

#ifdef _WIN32
#include <sqlite3.h>
#endif

namespace rowkeeper {

std::atomic<int>& LiveKeeper::count() {
    static std::atomic<int> alive{0};
    return alive;
}

}  // namespace rowkeeper

#ifdef _WIN32
// DllMain's own signature without <windows.h>: 0 is DLL_PROCESS_DETACH, a null
// reserved argument a FreeLibrary (not the process's end, when SQLite's state
// goes with the process anyway). Under the loader lock: sqlite3_shutdown only
// frees what this library's SQLite holds and waits for no other thread.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {
    if (reason == 0 && !reserved && rowkeeper::LiveKeeper::count().load() == 0) sqlite3_shutdown();
    return 1;
}
#endif
