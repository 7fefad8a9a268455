// A host that adds one batch inside a transaction and then waits to be killed.
//   hardening_batch_child LIBRARY_DIR DATABASE ITEMS [STOP_AT]
// Prints "begun" after BeginTransaction, "committing" before CommitTransaction
// and "committed" once it has answered 1, each on its own line and flushed at
// once, so that the test killing it knows how far it got. Exit status 2-4 says
// what failed.
// With STOP_AT it stops at that named point, says "stopped at STOP_AT" and
// waits there for the kill:
//   opened          the store open, before BeginTransaction
//   begun           after BeginTransaction, nothing added
//   half-added      half of the batch added
//   added           all of it added, before CommitTransaction
//   commit-journal  inside CommitTransaction: SQLite is about to delete the
//                   rollback journal (the store's pages written, not yet committed)
//   commit-done     inside CommitTransaction: the journal deleted (committed),
//                   before CommitTransaction returns
//   committed       after CommitTransaction answered
// The two commit points are reached through a VFS over SQLite's default one,
// so only where this program shares the SQLite the library uses (not on
// Windows, where SQLite is linked into the DLL); there it says so and exits 5.
//   hardening_batch_child LIBRARY_DIR DATABASE ITEMS hold
// says "holding" instead of committing and keeps the transaction open until killed: an agent in
// the middle of a batch (with a small ROWKEEPER_CACHE_KIB, one that has spilled into the file).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "merovin/merovin.h"
#include "platform/platform.h"
#include "support/test_os.h"

#ifndef _WIN32
#include <sqlite3.h>
#endif

namespace {

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

void Say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string stopAt;

[[noreturn]] void StopForever(const std::string& point) {
    Say("stopped at " + point);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void Point(const std::string& point) {
    if (point == stopAt) StopForever(point);
}

#ifndef _WIN32
// Deleting the rollback journal is the moment a commit takes effect.
bool committing = false;
sqlite3_vfs* base = nullptr;
sqlite3_vfs shim;

int DeleteJournal(sqlite3_vfs*, const char* name, int syncDir) {
    const size_t n = std::strlen(name);
    const bool journal = committing && n > 8 && std::strcmp(name + n - 8, "-journal") == 0;
    if (journal) Point("commit-journal");
    const int rc = base->xDelete(base, name, syncDir);
    if (journal && rc == SQLITE_OK) Point("commit-done");
    return rc;
}

bool InstallCommitPoints() {
    base = sqlite3_vfs_find(nullptr);
    if (!base) return false;
    shim = *base;
    shim.zName = "batch-child";
    shim.xDelete = DeleteJournal;
    return sqlite3_vfs_register(&shim, 1) == SQLITE_OK;
}
#else
bool committing = false;
bool InstallCommitPoints() { return false; }
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s LIBRARY_DIR DATABASE ITEMS [STOP_AT | hold]\n", argv[0]);
        return 2;
    }
    const bool hold = argc == 5 && std::string(argv[4]) == "hold";
    if (argc == 5 && !hold) stopAt = argv[4];
    if (stopAt.rfind("commit-", 0) == 0 && !InstallCommitPoints()) {
        std::fprintf(stderr, "%s cannot be reached here: this program does not share the library's SQLite\n",
                     stopAt.c_str());
        return 5;
    }
    const std::string library = std::string(argv[1]) + testsupport::kPathSeparator + testsupport::LibraryFile("merovin");
    const long items = std::strtol(argv[3], nullptr, 10);
    platform::ModuleHandle handle = platform::LoadModule(Widen(library));
    auto factory = reinterpret_cast<CreateStudyInterfaceFn>(platform::FindExport(handle, MEROVIN_FACTORY_NAME));
    IMerovinCfg* study = factory ? factory() : nullptr;
    if (!study || !study->OpenStore(Widen(argv[2]).c_str())) {
        std::fprintf(stderr, "cannot open %s through %s\n", argv[2], library.c_str());
        return 3;
    }
    Point("opened");
    study->BeginTransaction();
    Say("begun");
    Point("begun");
    const long kPerCall = 1000;
    for (long first = 0; first < items; first += kPerCall) {
        if (first >= items / 2 && first < items / 2 + kPerCall) Point("half-added");
        std::string document = "{\"study_terminal_info\":[";
        for (long i = first; i < first + kPerCall && i < items; ++i)
            document += std::string(i > first ? "," : "") + "{\"os\":\"batch " + std::to_string(i) +
                        "\",\"time\":" + std::to_string(i) + "}";
        document += "]}";
        if (study->AddTerminalInfoList(document.c_str(), 0) != STUDY_OK) {
            std::fprintf(stderr, "adding items %ld and on failed\n", first);
            return 4;
        }
    }
    Point("added");
    if (hold) {
        Say("holding");
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    Say("committing");
    committing = true;
    if (study->CommitTransaction() != 1) {
        std::fprintf(stderr, "the commit failed\n");
        return 4;
    }
    committing = false;
    Say("committed");
    Point("committed");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the test kills us; a normal end is not part of the test
}
