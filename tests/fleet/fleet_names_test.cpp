// What the fleet lets out: names checked alike on both back ends and never
// read as two, --json that is always UTF-8 JSON, and no password in any
// message.
#include "fleet_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <iterator>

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

// Text that is not UTF-8 in a member name, a nested value and an array
// element, and the compact content the store keeps of it.
const char kDeepItem[] = "{\"hardwareid\":\"X\",\"k\xffy\":\"v\xfe\",\"nested\":{\"z\xff\":\"\xc0\"},\"arr\":[\"\xff\",1]}";
const char kDeepContent[] = "{\"arr\":[\"\xff\",1],\"hardwareid\":\"X\",\"k\xffy\":\"v\xfe\",\"nested\":{\"z\xff\":\"\xc0\"}}";

TEST_P(FleetNames, JsonIsUtf8AtEveryDepthAndCarriesOtherBytesInHex) {
    // The stations' texts in their ANSI code page, and an encoded surrogate.
    const std::string ansi = "C:\\Programme\\\xff\xfe" "b\xe4r.exe";
    const std::string surrogate = "C:\\\xed\xa0\x80.exe";
    std::string odd = WriteBundle("odd.json", "{\"WhiteProcess\":[{\"processname\":\"C:\\\\Programme\\\\\xff\xfe"
                                              "b\xe4r.exe\",\"size\":1,\"md5\":\"aa\"}],\"Script\":[{\"fullpath\":\"C:"
                                              "\\\\\xed\xa0\x80.exe\"}],\"UsbStorage\":[" + std::string(kDeepItem) + "]}");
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
        Json::Value root = StrictJson(run.out);
        const Json::Value& items = verb[0] == "drift" ? root["extra"] : root["items"];
        for (const auto& item : items) {
            if (item["table"] == "UsbStorage") {
                // Names, nested values and array elements as U+FFFD; the
                // stored content whole in hex.
                const Json::Value& shown = item["item"];
                EXPECT_EQ(shown["k\xef\xbf\xbdy"].asString(), "v\xef\xbf\xbd") << Compact(shown);
                EXPECT_EQ(shown["nested"]["z\xef\xbf\xbd"].asString(), "\xef\xbf\xbd") << Compact(shown);
                EXPECT_EQ(shown["arr"][0].asString(), "\xef\xbf\xbd") << Compact(shown);
                EXPECT_EQ(FromHex(item["content_bytes"].asString()), kDeepContent) << verb[0];
                continue;
            }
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
        // The scheme in any letter case is the server's.
        {"POSTGRESQL://merovin:S3cretB@/fleet" + host, "cannot connect to the fleet store postgresql://merovin:***@"},
        {"Postgres://merovin:S3cretB@/fleet" + host, "cannot connect to the fleet store postgresql://merovin:***@"},
        // A misspelled URL is refused, showing nothing after its scheme.
        {"postgres:merovin:S3cretB@localhost", "starts with \"postgres:\" as a URL does"},
        {"postgresql:/merovin:S3cretB@localhost/fleet", "starts with \"postgresql:\" as a URL does"},
        {"pg+ssl:S3cretB", "starts with \"pg+ssl:\""},
        {"/srv/merovin:S3cretB@localhost", "holds '@' and ':' as a URL does"},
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

// What --fleet names as an SQLite store: a regular file or a new path; what
// reads as a URL, a device, a FIFO or a directory is refused and nothing is
// made, in the folder or beside the device.
TEST(FleetUrls, SqliteStoreIsAFileOrANewPath) {
    testsupport::TempDir dir;
    const std::string bundle = dir.file("b.json");
    testsupport::WriteFile(bundle, "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{}}\n");
    const std::string work = dir.file("work");
    std::filesystem::create_directory(work);
    ASSERT_EQ(::mkfifo((work + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(work + "/folder");
    ASSERT_FALSE(std::filesystem::exists("/dev/null-journal")) << "left by an earlier run: remove it";
    struct Case {
        std::string store;
        int status;
        const char* says;    // on standard error when refused
        const char* makes;   // the file a push makes in work, or nullptr
    };
    const Case cases[] = {
        {"fleet.db", 0, "", "fleet.db"},
        {"a=b.db", 0, "", "a=b.db"},          // '=' but no libpq keyword
        {"c:fleet.db", 0, "", "c:fleet.db"},  // one letter: a drive, not a scheme
        {"postgres:merovin:S3cretB@localhost", 1, "is neither a postgresql:// ", nullptr},
        {"merovin:S3cretB@localhost", 1, "starts with \"merovin:\"", nullptr},
        {"/dev/null", 1, "/dev/null as a fleet store: it is not a regular file", nullptr},
        {"fifo", 1, "fifo as a fleet store: it is not a regular file", nullptr},
        {"folder", 1, "folder as a fleet store: it is a directory", nullptr},
    };
    for (const auto& testCase : cases) {
        const auto before = std::distance(std::filesystem::directory_iterator(work), {});
        for (const char* verb : {"push", "hosts"}) {
            std::vector<std::string> args{"fleet", verb};
            if (std::string(verb) == "push") args.insert(args.end(), {bundle, "--host", "H"});
            args.insert(args.end(), {"--fleet", testCase.store});
            Outcome run = tooltest::Merovin(args, {"", "", "cd " + tooltest::Quote(work) + " &&"});
            EXPECT_EQ(run.status, testCase.status) << testCase.store << " " << verb << "\n" << run.err;
            EXPECT_NE(run.err.find(testCase.says), std::string::npos) << testCase.store << "\n" << run.err;
            EXPECT_EQ(run.err.find("S3cretB"), std::string::npos) << run.err;
        }
        const auto after = std::distance(std::filesystem::directory_iterator(work), {});
        EXPECT_EQ(after, before + (testCase.makes ? 1 : 0)) << testCase.store;
        if (testCase.makes) {
            EXPECT_TRUE(std::filesystem::is_regular_file(work + "/" + testCase.makes)) << testCase.store;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("/dev/null-journal"));
}

}  // namespace
}  // namespace fleettest
