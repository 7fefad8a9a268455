// Loading the library beside (or without) its companions, as a host does.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/library_host.h"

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

// The log lines carry the executor's whole path and the loader's own error
// code for a missing file (ENOENT, or 126 on Windows).
TEST(Loader, WithoutTheExecutorLibraryTheFactoryLogsTwoLinesAndGivesNothing) {
    LibraryHost host({kMerovin, kTraceSink});
    EXPECT_EQ(host.Create(), nullptr);
    const std::string log = host.Log();
    const std::string code = std::to_string(testsupport::kErrorMissingFile);
    const std::string first = "config/library:43 Library::init " + host.Library(kRowKeeper) + " Err = " + code + "!";
    const size_t a = log.find(first);
    const size_t b = log.find("Merovin:145 CMerovinCfg Get CreateRowKeeper Err = " + code + "!");
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    EXPECT_LT(a, b);
}

TEST(Loader, AnExecutorLibraryWithoutItsExportIsUnloadedAgain) {
    LibraryHost host({kMerovin, kTraceSink});
    PutStandInExecutor(host, "no_export_rowkeeper");
    EXPECT_EQ(host.Create(), nullptr);
    const std::string line = "Merovin:145 CMerovinCfg Get CreateRowKeeper Err = " +
                             std::to_string(testsupport::kErrorMissingExport) + "!";
    EXPECT_NE(host.Log().find(line), std::string::npos) << host.Log();
    EXPECT_EQ(host.Log().find(":43 "), std::string::npos);
    EXPECT_FALSE(host.IsLoaded(kRowKeeper));
}

TEST(Loader, AnExecutorLibraryThatGivesNoExecutorIsUnloadedAgain) {
    LibraryHost host({kMerovin, kTraceSink});
    PutStandInExecutor(host, "null_rowkeeper");
    EXPECT_EQ(host.Create(), nullptr);
    EXPECT_NE(host.Log().find("Merovin:139 CMerovinCfg CreateRowKeeper() Err = "), std::string::npos);
    EXPECT_FALSE(host.IsLoaded(kRowKeeper));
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
    GTEST_SKIP() << "an ELF check (nm -D); the DLL's export table is checked with objdump";
#endif
    std::string symbols;
    ASSERT_EQ(testsupport::RunCommand("nm -D --defined-only '" + std::string(testsupport::kLibDir) +
                                      "/libmerovin.so' | awk '{print $3}'", &symbols),
              0);
    EXPECT_EQ(symbols, "CreateStudy_Interface\n");
}

}  // namespace
