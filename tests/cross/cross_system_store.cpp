// Writes and reads a store through the built library, so that a store written
// on one system can be read on the other (scripts/windows-cross-check runs it
// on Linux and under Wine).
//   cross_system_store write DB EXAMPLES_DIR   every table's example document, and a UTF-8 item
//   cross_system_store dump DB OUT             every table's list document into OUT
//   cross_system_store schema OUT              the thirteen CREATE statements as SQLite keeps them
//   cross_system_store create DB               a new, empty study; prints "created" once it is on disk
// The documents are UTF-8 on both systems. Exit status 0 done, 1 failed, 2 usage.
#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

#include "support/study_tables.h"
#include "support/library_host.h"
#include "support/table_api.h"
#include "support/test_support.h"

namespace {

using testsupport::AllTableApis;

int Fail(const std::string& why) {
    std::fprintf(stderr, "cross_system_store: %s\n", why.c_str());
    return 1;
}

int Write(IMerovinCfg* study, const std::string& examples) {
    int found = 0;
    for (const auto& api : AllTableApis()) {
        const std::string document = testsupport::ReadFile(examples + "/" + api.key + ".json");
        if (document.empty()) continue;  // a table without examples stays empty
        ++found;
        if ((study->*api.addList)(document.c_str(), 0) != STUDY_OK)
            return Fail(std::string("the example document of ") + api.key + " was refused");
    }
    if (found == 0) return Fail("no example document in " + examples);
    // Text beyond ASCII, a character past U+FFFF (a UTF-16 pair on Windows) included.
    const char* item = "{\"study_driver\":{\"fullpath\":\"C:\\\\\xE9\xA9\xB1\xE5\x8A\xA8\\\\caf\xC3\xA9-\xF0\x9D\x84\x9E.sys\"}}";
    if (study->AddDriver(item, 0) != STUDY_OK) return Fail("the UTF-8 driver item was refused");
    return 0;
}

int Dump(IMerovinCfg* study, const std::string& out) {
    std::string all;
    for (const auto& api : AllTableApis()) {
        int result = 0;
        const std::string list = testsupport::ListText(study, api, &result);
        if (result != STUDY_OK) return Fail(std::string("the list of ") + api.key + " failed");
        all += std::string(api.key) + "\n" + list + "\n";
    }
    testsupport::WriteFile(out, all);
    return 0;
}

int Schema(const std::string& out) {
    std::string all;
    for (const auto& table : testsupport::StudyTables()) {
        std::string text = table.create;
        text.replace(0, std::string("CREATE TABLE IF NOT EXISTS").size(), "CREATE TABLE");
        all += text + "\n";
    }
    testsupport::WriteFile(out, all);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (!((verb == "write" || verb == "dump") && argc == 4) && !((verb == "schema" || verb == "create") && argc == 3)) {
        std::fprintf(stderr, "usage: %s write DB EXAMPLES_DIR | dump DB OUT | schema OUT | create DB\n", argv[0]);
        return 2;
    }
    try {
        if (verb == "schema") return Schema(argv[2]);
        testsupport::ScopedEnv utf8("MEROVIN_CODEPAGE", "UTF-8");
        testsupport::LibraryHost host;
        testsupport::OpenedStudy s(host, argv[2]);
        if (!s.opened) return Fail(std::string("cannot open ") + argv[2] + "; the log says:\n" + host.Log());
        if (verb == "create") {  // a new, empty study; said once it is on disk
            std::printf("created\n");
            std::fflush(stdout);
            return 0;
        }
        return verb == "write" ? Write(s.study, argv[3]) : Dump(s.study, argv[3]);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
