// Loading the library beside (or without) its companions, as a host does.
#include <gtest/gtest.h>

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
    EXPECT_NE(host.Log().find("Merovin:145 CMerovinCfg Get CreateRowKeeper Err = "), std::string::npos);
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
