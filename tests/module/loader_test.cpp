// Loading the library beside (or without) its companions, as a host does.
#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "support/library_host.h"

namespace {

using testsupport::LibraryHost;

// Lays a stand-in built from this folder in as the executor library.
void PutStandInExecutor(const LibraryHost& host, const std::string& standIn) {
    std::filesystem::copy_file(std::string(testsupport::kLibDir) + "/" + standIn,
                               host.Library("librowkeeper.so"));
}

TEST(Loader, WithoutTheLogLibraryTheFactoryStillWorks) {
    LibraryHost host({"libmerovin.so", "librowkeeper.so"});
    IMerovinCfg* study = host.Create();
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->Init(), 1);
    EXPECT_TRUE(study->OpenStore(testsupport::Widen(host.dir().file("s.db")).c_str()));
    study->Release();
}

TEST(Loader, WithoutTheExecutorLibraryTheFactoryLogsTwoLinesAndGivesNothing) {
    LibraryHost host({"libmerovin.so", "libtracesink.so"});
    EXPECT_EQ(host.Create(), nullptr);
    const std::string log = host.Log();
    const std::string first = "config/library:43 Library::init " + host.Library("librowkeeper.so") + " Err = 2!";
    const size_t a = log.find(first);
    const size_t b = log.find("Merovin:145 CMerovinCfg Get CreateRowKeeper Err = ");
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    EXPECT_LT(a, b);
}

TEST(Loader, AnExecutorLibraryWithoutItsExportIsUnloadedAgain) {
    LibraryHost host({"libmerovin.so", "libtracesink.so"});
    PutStandInExecutor(host, "libno_export_rowkeeper.so");
    EXPECT_EQ(host.Create(), nullptr);
    // The code of a missing export, not one left by an earlier call.
    EXPECT_NE(host.Log().find("Merovin:145 CMerovinCfg Get CreateRowKeeper Err = " + std::to_string(ENOSYS) + "!"),
              std::string::npos) << host.Log();
    EXPECT_EQ(host.Log().find(":43 "), std::string::npos);
    EXPECT_FALSE(host.IsLoaded("librowkeeper.so"));
}

TEST(Loader, AnExecutorLibraryThatGivesNoExecutorIsUnloadedAgain) {
    LibraryHost host({"libmerovin.so", "libtracesink.so"});
    PutStandInExecutor(host, "libnull_rowkeeper.so");
    EXPECT_EQ(host.Create(), nullptr);
    EXPECT_NE(host.Log().find("Merovin:139 CMerovinCfg CreateRowKeeper() Err = "), std::string::npos);
    EXPECT_FALSE(host.IsLoaded("librowkeeper.so"));
}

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
    EXPECT_TRUE(host.IsLoaded("librowkeeper.so"));
    b->Release();
}

}  // namespace

namespace {

TEST(Loader, OnlyTheFactoryIsExported) {
    std::string symbols;
    ASSERT_EQ(testsupport::RunCommand("nm -D --defined-only '" + std::string(testsupport::kLibDir) +
                                      "/libmerovin.so' | awk '{print $3}'", &symbols),
              0);
    EXPECT_EQ(symbols, "CreateStudy_Interface\n");
}

}  // namespace
