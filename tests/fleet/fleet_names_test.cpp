// What the fleet lets out: names checked alike on both back ends and never
// read as two, --json that is always UTF-8 JSON, and no password in any
// message.
#include "fleet_fixture.h"

namespace fleettest {
namespace {

using FleetNames = FleetTest;

TEST_P(FleetNames, NamesAreCheckedAlikeBeforeAnyBackEndSeesThem) {
    std::string bundle = WriteBundle("one.json", R"({"Script":[{"fullpath":"C:\\a.bat"}]})");
    ASSERT_EQ(Fleet({"push", bundle, "--host", "HA", "--group", "G"}).status, 0);
    const std::string bad[] = {"",         " ",          " lead",         "trail ",     "nel\xc2\x85",
                               "c\xc2\x9b" "1",          "line\xe2\x80\xa8" "sep", "tab\there", "\xff\xfe",
                               "\xed\xa0\x80"};
    for (const auto& name : bad) {
        const std::vector<std::vector<std::string>> runs = {{"push", bundle, "--host", name},
                                                            {"push", bundle, "--host", "HB", "--group", name},
                                                            {"hosts", "--group", name},
                                                            {"report", "--group", name},
                                                            {"drift", name}};
        for (const auto& args : runs) {
            if (name.empty() && args[args.size() - 2] == "--group") continue;  // an empty group is every host
            Outcome run = Fleet(args);
            EXPECT_EQ(run.status, 2) << args[0] << " '" << name << "'\n" << run.err;
            EXPECT_NE(run.err.find("must be 1 to 255 bytes of UTF-8 text, every character printable, without white "
                                   "space at either end"),
                      std::string::npos)
                << run.err;
        }
    }
    EXPECT_EQ(FleetJson({"hosts"})["hosts"].size(), 1u);
}

TEST_P(FleetNames, TextOutputNeverLetsANameReadAsTwo) {
    std::string shared = WriteBundle("shared.json", R"({"Script":[{"fullpath":"C:\\shared.bat"}]})");
    for (const char* host : {"HA,HB", "HC", "my host"})
        ASSERT_EQ(Fleet({"push", shared, "--host", host, "--group", "site one"}).status, 0);
    Outcome outliers = Fleet({"outliers", "--max-hosts", "3"});
    ASSERT_EQ(outliers.status, 0) << outliers.err;
    EXPECT_NE(outliers.out.find(" \"HA,HB\",HC,\"my host\" "), std::string::npos) << outliers.out;
    Outcome hosts = Fleet({"hosts", "--group", "site one"});
    ASSERT_EQ(hosts.status, 0) << hosts.err;
    EXPECT_NE(hosts.out.find("\n\"my host\"  \"site one\" "), std::string::npos) << hosts.out;
    EXPECT_NE(hosts.out.find("3 hosts in group \"site one\""), std::string::npos) << hosts.out;
}

// Python's own parser, strict about UTF-8, takes what --json writes.
void ExpectUtf8Json(const std::string& text, const std::string& dir) {
    const std::string path = dir + "/out.json";
    testsupport::WriteFile(path, text);
    std::string out;
    int status = testsupport::RunCommand(
        "python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\"))' " +
            tooltest::Quote(path),
        &out, true);
    EXPECT_EQ(status, 0) << out << "\n" << text;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST_P(FleetNames, JsonIsUtf8AndCarriesOtherBytesInHex) {
    // The stations' texts in their ANSI code page, and an encoded surrogate.
    const std::string ansi = "C:\\Programme\\\xff\xfe" "b\xe4r.exe";
    const std::string surrogate = "C:\\\xed\xa0\x80.exe";
    std::string odd = WriteBundle("odd.json", "{\"WhiteProcess\":[{\"processname\":\"C:\\\\Programme\\\\\xff\xfe"
                                              "b\xe4r.exe\",\"size\":1,\"md5\":\"aa\"}],\"Script\":[{\"fullpath\":\"C:"
                                              "\\\\\xed\xa0\x80.exe\"}]}");
    ASSERT_EQ(Fleet({"push", odd, "--host", "HA"}).status, 0);
    ASSERT_EQ(Fleet({"push", WriteBundle("plain.json", "{}"), "--host", "HB"}).status, 0);
    const std::vector<std::vector<std::string>> verbs = {
        {"hosts"}, {"report"}, {"outliers"}, {"drift", "HA", "--min-share", "1"}};
    std::map<std::string, std::string> carried;
    for (const auto& verb : verbs) {
        std::vector<std::string> args = verb;
        args.push_back("--json");
        Outcome run = Fleet(args);
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectUtf8Json(run.out, dir_.path());
        Json::Value root = tooltest::ParseJson(run.out);
        const Json::Value& items = verb[0] == "drift" ? root["extra"] : root["items"];
        for (const auto& item : items) {
            const std::string member = item["table"] == "Script" ? "fullpath" : "processname";
            const std::string shown = item["item"][member].asString();
            EXPECT_NE(shown.find("\xef\xbf\xbd"), std::string::npos) << shown;  // U+FFFD in place
            carried[verb[0] + " " + item["table"].asString()] = FromHex(item["bytes"][member].asString());
        }
    }
    for (const char* verb : {"report", "outliers", "drift"}) {
        EXPECT_EQ(carried[std::string(verb) + " WhiteProcess"], ansi) << verb;
        EXPECT_EQ(carried[std::string(verb) + " Script"], surrogate) << verb;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetNames, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

// Every form of a URL's password stays out of every message; no server is
// needed, as the socket folder does not exist.
TEST(FleetUrls, NoPasswordInAnyMessage) {
    testsupport::TempDir dir;
    const std::string host = "?host=" + dir.file("no-server");
    struct Case {
        std::string url;
        const char* says;
    };
    const Case cases[] = {
        {"postgresql://merovin:S3c/retB@/fleet" + host, "percent-encoded"},  // libpq would read S3c as a port
        {"postgresql://merovin:S3c@retB@/fleet" + host, "percent-encoded"},
        {"postgresql://merovin:S3c?retB@/fleet" + host, "cannot connect to the fleet store postgresql://merovin:***@"},
        {"postgresql://merovin:S3c:retB@/fleet" + host, "cannot connect"},
        {"postgres://merovin:S3c%2F%40retB@/fleet" + host, "cannot connect"},
        {"postgresql://merovin:S3c%zzretB@/fleet" + host, "does not parse"},
        {"postgresql:///fleet" + host + "&user=merovin&password=S3c%26retB", "postgresql://merovin:***@/fleet"},
        {"postgresql:///fleet?password=S3cretB&" + host.substr(1), "postgresql://:***@/fleet"},
        {"postgresql://merovin@/fleet" + host + "&sslpassword=S3cretB&application_name=x", "sslpassword=***"},
        // libpq's keyword/value form is a server too, never a file's name shown whole.
        {"host=" + dir.file("no-server") + " dbname=fleet user=merovin password=S3cretB",
         "cannot connect to the fleet store postgresql://merovin:***@/fleet"},
    };
    for (const auto& testCase : cases) {
        Outcome run = tooltest::Merovin({"fleet", "hosts", "--fleet", testCase.url});
        EXPECT_EQ(run.status, 1) << testCase.url << "\n" << run.err;
        EXPECT_NE(run.err.find(testCase.says), std::string::npos) << testCase.url << "\n" << run.err;
        for (const char* piece : {"S3c", "retB"})
            EXPECT_EQ((run.out + run.err).find(piece), std::string::npos) << testCase.url << "\n" << run.err;
    }
}

}  // namespace
}  // namespace fleettest
