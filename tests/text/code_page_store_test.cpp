// The code page setting as a host meets it: texts stored through the library
// and read back, and the log line of a setting that names no code page or
// one that cannot carry text.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "platform/platform.h"
#include "support/library_host.h"

namespace {

using testsupport::LibraryHost;
using testsupport::OpenedStudy;
using testsupport::ScopedEnv;

// The process names of run_win_whiteprocess_table (unique names) after adding
// one item for each of names.
std::vector<std::string> StoreAndReadBack(const std::vector<std::string>& names) {
    LibraryHost host;
    OpenedStudy s(host, host.dir().file("study.db"));
    EXPECT_TRUE(s.opened);
    std::vector<std::string> stored;
    if (!s.opened) return stored;
    std::string document = "{\"study_whiteprocess\":[";
    for (size_t i = 0; i < names.size(); ++i)
        document += (i ? ",{\"processname\":\"" : "{\"processname\":\"") + names[i] + "\",\"size\":1}";
    document += "]}";
    EXPECT_EQ(s.study->AddRunWinWhiteProcessList(document.c_str(), 0), STUDY_OK);
    char* json = nullptr;
    int length = 0;
    EXPECT_EQ(s.study->GetRunWinWhiteProcessList(&json, &length), STUDY_OK);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(json && reader->parse(json, json + length, &root, &errors)) << errors;
    s.study->FreeBuffer(json);
    for (const Json::Value& item : root["study_whiteprocess"]) stored.push_back(item["processname"].asString());
    return stored;
}

// Names through a real store and back, byte for byte, in the code pages where
// a converter is most likely to merge or lose bytes.
TEST(CodePageStore, NamesRoundTripByteForByte) {
    const struct {
        const char* codePage;
        const char* why;
        std::vector<std::string> names;
    } cases[] = {
        {"CP1252", "bytes that differ only where iconv lacks a mapping stay apart",
         {"a\x81.exe", "a\x8d.exe", "a\x8f.exe", "a\x90.exe", "a\x9d.exe"}},
        {"936", "the user-defined area of CP936", {"\xfe\xfe.exe", "\xaa\xa1\xd6\xd0.exe", "\xa1\x40\xff.exe"}},
    };
    for (const auto& c : cases) {
        ScopedEnv codePage("MEROVIN_CODEPAGE", c.codePage);
        EXPECT_EQ(StoreAndReadBack(c.names), c.names) << c.codePage << ": " << c.why;
    }
}

TEST(CodePageStore, AnUnknownCodePageIsReportedAtEveryAttach) {
    ScopedEnv codePage("MEROVIN_CODEPAGE", "NOSUCH-CP");
    const std::string line = std::string("Merovin:60 MEROVIN_CODEPAGE \"NOSUCH-CP\" names no code page known "
                                         "here; converting with ") + platform::kDefaultCodePageName + " instead.";
    for (int attach = 0; attach < 2; ++attach) {
        LibraryHost host;  // a fresh copy of the library: attached anew, on its first object
        host.Create()->Release();
        EXPECT_NE(host.Log().find(line), std::string::npos) << "attach " << attach << ": " << host.Log();
    }
    ScopedEnv known("MEROVIN_CODEPAGE", "CP1252");
    LibraryHost host;
    host.Create()->Release();
    EXPECT_EQ(host.Log().find("MEROVIN_CODEPAGE"), std::string::npos) << host.Log();
}

// A wide encoding writes every ASCII character with a zero byte: taken as the
// code page, each text would end after its first character.
TEST(CodePageStore, AWideEncodingIsRefusedAndTextsKeepTheDefault) {
    for (const char* name : {"UTF-16", "UTF-16LE", "UTF-32", "UCS-2", "UCS-4"}) {
        SCOPED_TRACE(name);
        ScopedEnv codePage("MEROVIN_CODEPAGE", name);
        LibraryHost host;
        host.Create()->Release();
        const std::string given = std::string("Merovin:60 MEROVIN_CODEPAGE \"") + name + "\" names ";
        const bool unfit = host.Log().find(given + "an encoding that writes text with zero bytes") != std::string::npos;
#ifdef _WIN32
        // Windows knows these encodings by no code page name: refused as unknown.
        EXPECT_TRUE(unfit || host.Log().find(given + "no code page known here") != std::string::npos) << host.Log();
#else
        EXPECT_TRUE(unfit) << host.Log();
#endif
        const std::vector<std::string> names = {"Cad.exe", "\xe4\xb8\xad.exe"};
        EXPECT_EQ(StoreAndReadBack(names), names);
    }
}

}  // namespace
