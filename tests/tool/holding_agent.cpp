// An agent host in the middle of a batch: it begins a transaction, adds one
// TerminalInfo item and ITEMS WhiteProcess items, says "holding" and keeps the
// transaction open until it is killed.
//   tool_holding_agent LIBRARY_DIR DATABASE ITEMS
// With a small ROWKEEPER_CACHE_KIB the batch spills into the database file,
// and the agent holds the file's exclusive lock; otherwise only its write lock.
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
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY_DIR DATABASE ITEMS\n", argv[0]);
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
    if (study->AddTerminalInfo("{\"study_terminal_info\":{\"os\":\"held batch\"}}", 0) != STUDY_OK) return 4;
    const long kPerCall = 1000;
    for (long first = 0; first < items; first += kPerCall) {
        std::string document = "{\"study_whiteprocess\":[";
        for (long i = first; i < first + kPerCall && i < items; ++i)
            document += std::string(i > first ? "," : "") + "{\"processname\":\"C:\\\\held\\\\" + std::to_string(i) +
                        ".exe\",\"size\":" + std::to_string(i) + ",\"md5\":\"00\"}";
        document += "]}";
        if (study->AddWhiteProcessList(document.c_str(), 0) != STUDY_OK) return 4;
    }
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the test kills us with the batch open
}
