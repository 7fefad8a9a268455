// What push takes from a file: the reading verbs' refusals (the file and the
// host's snapshot left as they were), a study told from a bundle by what the
// two cannot share, items with U+0000 refused, and equal items resolved as
// import resolves them.
#include "fleet_fixture.h"

namespace fleettest {
namespace {

class FleetPushInput : public FleetTest {
protected:
    // The host's snapshot as report shows it, and the hosts but for push times.
    std::string State() const {
        Json::Value hosts = FleetJson({"hosts"});
        for (auto& host : hosts["hosts"]) {
            host.removeMember("pushed_at");
            host.removeMember("last_push");
        }
        return Compact(hosts) + Compact(FleetJson({"report"}));
    }

    // The first line of what merovin said on standard error.
    static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    std::string Plain(const std::string& name) const {
        std::string out;
        EXPECT_EQ(testsupport::RunCommand("sqlcipher " + tooltest::Quote(file(name)) +
                                              " 'CREATE TABLE users(name TEXT); INSERT INTO users VALUES(\"ada\");'",
                                          &out, true),
                  0)
            << out;
        return file(name);
    }
};

TEST_P(FleetPushInput, RefusesWhatCountRefusesAndChangesNothing) {
    Outcome first = Fleet({"push", DemoStudy("a.db"), "--host", "HA"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string before = State();

    testsupport::WriteFile(file("empty.db"), "");
    testsupport::WriteFile(file("notes.txt"), "meeting at ten; bring the keys\n");
    std::string binary(8192, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919u) >> 3);
    testsupport::WriteFile(file("image.bin"), binary);
    for (const std::string& path : {file("empty.db"), Plain("plain.db"), file("notes.txt"), file("image.bin")}) {
        const std::string bytes = testsupport::ReadFile(path);
        Outcome count = tooltest::Merovin({"--db", path, "count", "Script"});
        ASSERT_EQ(count.status, 1) << path << "\n" << count.err;
        Outcome push = Fleet({"push", path, "--host", "HA"});
        EXPECT_EQ(push.status, 1) << path << "\n" << push.out;
        EXPECT_EQ(FirstLine(push.err), FirstLine(count.err)) << path;
        EXPECT_EQ(testsupport::ReadFile(path), bytes) << path;
        // Without --host, and with no TerminalInfo to name one, the file is
        // still refused first and left as it is.
        Outcome unnamed = Fleet({"push", path});
        EXPECT_EQ(FirstLine(unnamed.err), FirstLine(count.err)) << path;
        EXPECT_EQ(testsupport::ReadFile(path), bytes) << path;
        EXPECT_EQ(State(), before) << path;
    }
}

TEST_P(FleetPushInput, AStudyWhoseFirstByteIsABraceIsReadAsAStudy) {
    // An encrypted study starts with its random salt; this one, found by
    // making studies until a salt began with '{', holds one Script item.
    const std::string study = file("brace.db");
    const std::string bytes =
        testsupport::ReadFile(std::string(testsupport::kSourceDir) + "/tests/fleet/data/brace_study.db");
    ASSERT_EQ(bytes.substr(0, 1), "{");
    testsupport::WriteFile(study, bytes);
    Outcome push = Fleet({"push", study, "--host", "HB"});
    ASSERT_EQ(push.status, 0) << push.err;
    EXPECT_NE(push.out.find("pushed 1 item of study"), std::string::npos) << push.out;
    Counts counts = Report();
    EXPECT_EQ(counts, (Counts{{R"(Script {"fullpath":"C:\\Scripts\\brace.bat","md5":"","reserve":0,"size":1,"type":0})",
                               1}}));
    EXPECT_EQ(testsupport::ReadFile(study), bytes);

    // And a bundle with blanks before its brace is still a bundle.
    std::string bundle = file("spaced.json");
    testsupport::WriteFile(bundle, " \r\n\t{\"format\":\"merovin-study\",\"version\":1,\"tables\":{}}");
    Outcome spaced = Fleet({"push", bundle, "--host", "HB"});
    EXPECT_EQ(spaced.status, 0) << spaced.err;
    EXPECT_NE(spaced.out.find("pushed 0 items of bundle"), std::string::npos) << spaced.out;

    // So is one that a Windows editor saved with a byte-order mark.
    const std::string marked_bundle = WriteBundle("marked.json", R"({"Script":[{"fullpath":"C:\\marked.bat"}]})");
    testsupport::WriteFile(marked_bundle, "\xEF\xBB\xBF" + testsupport::ReadFile(marked_bundle));
    Outcome marked = Fleet({"push", marked_bundle, "--host", "HC"});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_NE(marked.out.find("pushed 1 item of bundle"), std::string::npos) << marked.out;
}

TEST_P(FleetPushInput, AnItemWithUPlus0000IsRefusedWithItsPlace) {
    Outcome first = Fleet({"push", DemoStudy("a.db"), "--host", "HA"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string before = State();
    std::string bundle = WriteBundle(
        "zero.json", R"({"Script":[{"fullpath":"C:\\ok.bat"},{"fullpath":"C:\\a\u0000b.bat"},{"fullpath":"C:\\c.bat"}]})");
    Outcome push = Fleet({"push", bundle, "--host", "HA"});
    EXPECT_EQ(push.status, 1) << push.out;
    EXPECT_NE(push.err.find("Script item 2 holds U+0000 in \"fullpath\""), std::string::npos) << push.err;
    EXPECT_EQ(State(), before);
}

TEST_P(FleetPushInput, EqualItemsInOneFileResolveAsImportResolvesThem) {
    // One identity under RunWinWhiteProcess's rule (the name, letter case
    // ignored): import keeps the later item.
    std::string bundle = WriteBundle("twice.json", R"({"RunWinWhiteProcess":[
        {"processname":"C:\\X\\tool.exe","md5":"first"},
        {"processname":"c:\\x\\TOOL.EXE","md5":"second"}]})");
    std::string study = file("imported.db");
    Outcome import = tooltest::Merovin({"--db", study, "import", bundle});
    ASSERT_EQ(import.status, 0) << import.err;
    Outcome listed = tooltest::Merovin({"--db", study, "export"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_NE(listed.out.find("second"), std::string::npos) << listed.out;
    ASSERT_EQ(listed.out.find("first"), std::string::npos) << listed.out;

    for (const std::string& source : {bundle, study}) {
        Outcome push = Fleet({"push", source, "--host", "HA"});
        ASSERT_EQ(push.status, 0) << push.err;
        Counts counts = Report();
        ASSERT_EQ(counts.size(), 1u) << source;
        EXPECT_NE(counts.begin()->first.find("\"md5\":\"second\""), std::string::npos) << counts.begin()->first;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetPushInput, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace fleettest
