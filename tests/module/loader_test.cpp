// Loading the library beside (or without) its companions, as a host does.
#include <gtest/gtest.h>

#include <cerrno>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <filesystem>
#include <thread>
#include <vector>

#include "support/library_host.h"
#include "support/skip.h"

namespace {

using testsupport::LibraryFile;
using testsupport::LibraryHost;

const std::string kMerovin = LibraryFile("merovin");
const std::string kTraceSink = LibraryFile("tracesink");
const std::string kRowKeeper = LibraryFile("rowkeeper");

// Lays a stand-in built from this folder in as the executor library.
void PutStandInExecutor(const LibraryHost& host, const std::string& standIn) {
    std::filesystem::copy_file(std::string(testsupport::kLibDir) + "/" + LibraryFile(standIn),
                               host.Library(kRowKeeper));
}

TEST(Loader, WithoutTheLogLibraryTheFactoryStillWorks) {
    LibraryHost host({kMerovin, kRowKeeper});
    IMerovinCfg* study = host.Create();
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->Init(), 1);
    EXPECT_TRUE(study->OpenStore(testsupport::Widen(host.dir().file("s.db")).c_str()));
    study->Release();
}

// Without a usable executor the factory gives nothing, logs why, and leaves no
// executor library loaded. A missing file is told by the loader's own error
// code (ENOENT, or 126 on Windows) with the executor's whole path, before the
// factory's own line; a library that loads but is unusable gets no loader line.
TEST(Loader, WithoutAUsableExecutorTheFactoryLogsWhyAndGivesNothing) {
    const std::string missing = std::to_string(testsupport::kErrorMissingFile);
    const std::string noExport = std::to_string(testsupport::kErrorMissingExport);
    const struct {
        const char* name;
        const char* standIn;  // nullptr: no executor library at all
        // Lines that must stand in the log in this order; "{path}" is the executor's path.
        std::vector<std::string> lines;
    } cases[] = {
        {"missing", nullptr,
         {"config/library:43 Library::init {path} Err = " + missing + "!",
          "Merovin:145 CMerovinCfg Get CreateRowKeeper Err = " + missing + "!"}},
        {"without its export", "no_export_rowkeeper",
         {"Merovin:145 CMerovinCfg Get CreateRowKeeper Err = " + noExport + "!"}},
        {"giving no executor", "null_rowkeeper", {"Merovin:139 CMerovinCfg CreateRowKeeper() Err = "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryHost host({kMerovin, kTraceSink});
        if (c.standIn) PutStandInExecutor(host, c.standIn);
        EXPECT_EQ(host.Create(), nullptr);
        const std::string log = host.Log();
        size_t from = 0;
        for (std::string line : c.lines) {
            const size_t path = line.find("{path}");
            if (path != std::string::npos) line.replace(path, 6, host.Library(kRowKeeper));
            const size_t at = log.find(line, from);
            ASSERT_NE(at, std::string::npos) << line << " (in order) in:\n" << log;
            from = at + line.size();
        }
        if (c.standIn) {
            EXPECT_EQ(log.find(":43 "), std::string::npos) << log;
            EXPECT_FALSE(host.IsLoaded(kRowKeeper));
        }
    }
}

// POSIX only: GetModuleFileNameW always gives Windows' loader an absolute
// path, so the fault this guards against has no Windows form.
#ifndef _WIN32
// A host that loads the library by a relative path and then changes its
// working directory: the executor still comes from beside the library, never
// from the same relative path under the new directory, where a planted one
// (here one that hands out nothing) lies in wait.
TEST(Loader, ARelativeLoadKeepsItsCompanionsAfterTheWorkingDirectoryChanges) {
    testsupport::TempDir home, elsewhere;
    std::filesystem::create_directories(home.file("lib/real"));
    std::filesystem::create_directories(elsewhere.file("lib/real"));
    testsupport::CopyBuiltLibraries(home.file("lib/real"), testsupport::kAllLibraries);
    std::filesystem::copy_file(std::string(testsupport::kLibDir) + "/libnull_rowkeeper.so",
                               elsewhere.file("lib/real/librowkeeper.so"));
    testsupport::ScopedEnv log("TRACESINK_LOG", home.file("trace.log").c_str());
    const std::filesystem::path start = std::filesystem::current_path();

    std::filesystem::current_path(home.path());
    void* library = dlopen("lib/real/libmerovin.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto factory = reinterpret_cast<CreateStudyInterfaceFn>(dlsym(library, MEROVIN_FACTORY_NAME));
    ASSERT_NE(factory, nullptr);
    for (const std::string& directory : {elsewhere.path(), std::string("/")}) {
        SCOPED_TRACE(directory);
        std::filesystem::current_path(directory);
        IMerovinCfg* study = factory();
        ASSERT_NE(study, nullptr) << testsupport::ReadFile(home.file("trace.log"));
        EXPECT_TRUE(study->OpenStore(testsupport::Widen(home.file("s.db")).c_str()));
        study->Release();
    }
    std::filesystem::current_path(start);
    dlclose(library);
    EXPECT_EQ(testsupport::ReadFile(home.file("trace.log")), "");
}
#endif

// The executor is found beside the library wherever that is: in a folder
// named beyond ASCII, and at a path longer than the 260 characters of a
// Windows path buffer (the library's own path is taken whole).
TEST(Loader, TheExecutorIsFoundBesideTheLibraryWhereverItLies) {
    std::string deep;
    for (int i = 0; i < 6; ++i) deep += std::string(i ? "/" : "") + std::string(48, static_cast<char>('a' + i));
    const struct {
        const char* what;
        std::string folder;
        size_t longerThan;  // the executor's whole path is longer than this
    } cases[] = {
        {"a folder named beyond ASCII", "d\xC3\xA9p\xC3\xB4t-\xE5\xB7\xA5\xE7\xA8\x8B", 0},
        {"a path longer than 260 characters", deep, 260},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryHost host(testsupport::kAllLibraries, c.folder);
        ASSERT_GT(host.Library(kRowKeeper).size(), c.longerThan);
        IMerovinCfg* study = host.Create();
        ASSERT_NE(study, nullptr) << host.Log();
        EXPECT_TRUE(study->OpenStore(testsupport::Widen(host.Library("s.db")).c_str())) << host.Log();
        study->Release();
        EXPECT_EQ(host.Log().find(":43 "), std::string::npos) << host.Log();
    }
}

// Loading the library only records where it lies (Windows runs attach under
// the loader lock, where loading another library can deadlock): the log
// component comes with the first object, once, however many threads ask at once.
TEST(Loader, TheLogComponentIsLoadedWithTheFirstObjectOnce) {
    LibraryHost host;
    EXPECT_FALSE(host.IsLoaded(kTraceSink));
    EXPECT_EQ(host.Log(), "");
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            IMerovinCfg* study = host.Create();
            EXPECT_NE(study, nullptr);
            if (!study) return;
            EXPECT_FALSE(study->OpenStore(testsupport::Widen(host.dir().file("missing/s.db")).c_str()));
            study->Release();
        });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(host.IsLoaded(kTraceSink));
    const std::string log = host.Log();
    size_t lines = 0;
    for (size_t at = log.find("CMerovinCfg OpenStore Err"); at != std::string::npos;
         at = log.find("CMerovinCfg OpenStore Err", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << log;
}

// The log component stays loaded when the library goes (nothing unloads it):
// a library loaded again hears the TRACESINK_LOG of its own time, and goes
// on in the first file when the setting is the same.
TEST(Loader, ALibraryLoadedAgainFollowsANewTraceSinkLog) {
    LibraryHost host;
    const auto failAnOpen = [&] {
        IMerovinCfg* study = host.Create();
        ASSERT_NE(study, nullptr);
        EXPECT_FALSE(study->OpenStore(testsupport::Widen(host.dir().file("missing/s.db")).c_str()));
        study->Release();
    };
    const std::string line = "CMerovinCfg OpenStore Err";
    failAnOpen();
    host.Unload();
    const std::string second = host.dir().file("second.log");
    {
        testsupport::ScopedEnv moved("TRACESINK_LOG", second.c_str());
        host.Load();
        failAnOpen();
        host.Unload();
    }
    EXPECT_NE(testsupport::ReadFile(second).find(line), std::string::npos) << "the new setting went unheard";
    host.Load();  // TRACESINK_LOG names the first file again
    failAnOpen();
    const std::string first = host.Log();
    const size_t at = first.find(line);
    ASSERT_NE(at, std::string::npos) << first;
    EXPECT_NE(first.find(line, at + 1), std::string::npos) << "the load with the first setting again: " << first;
    EXPECT_EQ(testsupport::ReadFile(second).find(line, testsupport::ReadFile(second).find(line) + 1),
              std::string::npos)
        << "a line of a later load went to the file of an earlier one";
}

// With neither companion beside it the library still leaves a trace: the
// debugger output (on Windows the debugger channel by default; here a file)
// names the log component it could not load and the executor that is missing.
TEST(Loader, AloneTheLibraryTellsTheDebuggerOutputWhatIsMissing) {
    testsupport::TempDir out;
    const std::string echo = out.file("debug.txt");
    testsupport::ScopedEnv debugOutput("MEROVIN_DEBUG_OUTPUT", echo.c_str());
    LibraryHost host({kMerovin});
    EXPECT_EQ(host.Create(), nullptr);
    const std::string text = testsupport::ReadFile(echo);
    for (const std::string& name : {kTraceSink, kRowKeeper})
        EXPECT_NE(text.find(host.Library(name)), std::string::npos) << name << " is not named: " << text;
    EXPECT_NE(text.find("CreateRowKeeper"), std::string::npos) << text;
}

// An operation that finds no open store tries the last OpenStore path once
// more: a study that could not be opened (its folder missing here; held
// without sharing on Windows) opens at the first call after the cause has gone.
TEST(Loader, ACallAfterAFailedOpenTriesThePathOnceMore) {
    LibraryHost host;
    IMerovinCfg* study = host.Create();
    ASSERT_NE(study, nullptr);
    const std::string folder = host.dir().file("later");
    EXPECT_FALSE(study->OpenStore(testsupport::Widen(folder + "/s.db").c_str()));
    int count = -1;
    EXPECT_NE(study->GetWhiteProcessCount(&count), STUDY_OK);  // still missing: tried, and failed
    std::filesystem::create_directory(std::filesystem::u8path(folder));
    EXPECT_EQ(study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"a.exe\"}}", 0), STUDY_OK)
        << host.Log();
    EXPECT_EQ(study->GetWhiteProcessCount(&count), STUDY_OK);
    EXPECT_EQ(count, 1);
    study->Release();
    const std::string log = host.Log();
    size_t failures = 0;
    for (size_t at = log.find("CMerovinCfg OpenStore Err"); at != std::string::npos;
         at = log.find("CMerovinCfg OpenStore Err", at + 1))
        ++failures;
    EXPECT_EQ(failures, 2u) << "the open and one retry fail, the next retry opens: " << log;
}

// A store the system refuses to open: the log line carries the system's own
// code and text beside SQLite's generic one.
TEST(Loader, AnOpenTheSystemRefusesLogsTheSystemsReason) {
    LibraryHost host;
    IMerovinCfg* study = host.Create();
    ASSERT_NE(study, nullptr);
    EXPECT_FALSE(study->OpenStore(testsupport::Widen(host.dir().file("missing/s.db")).c_str()));
    study->Release();
#ifdef _WIN32
    const std::string reason = "unable to open database file (Windows error 3: ";  // ERROR_PATH_NOT_FOUND
#else
    const std::string reason = "unable to open database file (system error 2: No such file or directory)";
#endif
    EXPECT_NE(host.Log().find(reason), std::string::npos) << host.Log();
}

TEST(Loader, TwoObjectsAreIndependent) {
    LibraryHost host;
    IMerovinCfg* a = host.Create();
    IMerovinCfg* b = host.Create();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->OpenStore(testsupport::Widen(host.dir().file("a.db")).c_str()));
    ASSERT_TRUE(b->OpenStore(testsupport::Widen(host.dir().file("b.db")).c_str()));
    EXPECT_EQ(a->AddUsbStorage("{\"study_usb_storage\":{\"hardwareid\":\"USB\\\\VID_0781\"}}", 0), STUDY_OK);
    a->Release();
    int count = -1;
    EXPECT_EQ(b->GetUsbStorageCount(&count), STUDY_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(b->AddUsbStorage("{\"study_usb_storage\":{\"hardwareid\":\"x\"}}", 0), STUDY_OK);
    EXPECT_EQ(b->GetUsbStorageCount(&count), STUDY_OK);
    EXPECT_EQ(count, 1);
    b->FreeBuffer(nullptr);  // harmless
    EXPECT_TRUE(host.IsLoaded(kRowKeeper));
    b->Release();
}

}  // namespace

namespace {

// The Windows DLLs' exports and imports are checked from outside, with the
// MinGW objdump (tests/windows).
TEST(Loader, OnlyTheFactoryIsExported) {
#ifdef _WIN32
    MEROVIN_SKIP() << "an ELF check (nm -D); the DLL's export table is checked with objdump";
#endif
    std::string symbols;
    ASSERT_EQ(testsupport::RunCommand("nm -D --defined-only '" + std::string(testsupport::kLibDir) +
                                      "/libmerovin.so' | awk '{print $3}'", &symbols),
              0);
    EXPECT_EQ(symbols, "CreateStudy_Interface\n");
}

}  // namespace
