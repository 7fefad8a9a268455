// A host that adds one batch inside a transaction and then waits to be killed.
//   hardening_batch_child LIBRARY_DIR DATABASE ITEMS
// Prints "begun" after BeginTransaction, "committing" before CommitTransaction
// and "committed" once it has answered 1, each on its own line and flushed at once, so that the test
// killing it knows how far it got. Exit status 2-4 says what failed.
//   hardening_batch_child LIBRARY_DIR DATABASE ITEMS hold
// says "holding" instead of committing and keeps the transaction open until killed: an agent in
// the middle of a batch (with a small ROWKEEPER_CACHE_KIB, one that has spilled into the file).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "merovin/merovin.h"
#include "platform/platform.h"
#include "support/test_os.h"

namespace {

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

void Say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bool hold = argc == 5 && std::string(argv[4]) == "hold";
    if (argc != 4 && !hold) {
        std::fprintf(stderr, "usage: %s LIBRARY_DIR DATABASE ITEMS [hold]\n", argv[0]);
        return 2;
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
    study->BeginTransaction();
    Say("begun");
    const long kPerCall = 1000;
    for (long first = 0; first < items; first += kPerCall) {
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
    if (hold) {
        Say("holding");
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    Say("committing");
    if (study->CommitTransaction() != 1) {
        std::fprintf(stderr, "the commit failed\n");
        return 4;
    }
    Say("committed");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the test kills us; a normal end is not part of the test
}
