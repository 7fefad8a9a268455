// A signed bundle names its study and its export time under the MAC, so that
// import refuses one replayed (older than the last one the study imported) or
// another study's, unless told that is meant; bundles signed before keep
// importing, with a warning.
#include "tool_runner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace tooltest {
namespace {

namespace fs = std::filesystem;

// Runs the merovin tool's export and import as whole commands and checks which signed bundles an
// import accepts, going by exit status, error text and an export of the study afterwards. Export
// times are fixed through SOURCE_DATE_EPOCH, and bundles of other shapes are built by hand and
// signed with the secret the tool is given. An import leaves a record beside the database and
// later imports are judged against it, so the order of imports within a test decides their
// outcome.
const std::string kSecret = "line3-shared-secret";
const std::string kKey = "MEROVIN_BUNDLE_KEY=" + kSecret;

// body signed as the tool signs it: "mac" last, over every byte before its comma.
std::string Signed(const std::string& body) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The body must be an object still lacking its closing brace. The MAC covers exactly those
    // bytes; the comma, the "mac" member, the brace and the newline added below stay outside it.
    HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), mac, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char byte[3];
        // Two digits and the terminator fill the three bytes. The zero padding keeps a byte such
        // as 0x0a as "0a", so SHA-256's 32 bytes give 64 digits.
        std::snprintf(byte, sizeof byte, "%02x", mac[i]);
        hex += byte;
    }
    return body + ",\"mac\":\"hmac-sha256:" + hex + "\"}\n";
}

class BundleReplayTest : public ToolTest {
protected:
    // A signed export of db as of the given second.
    std::string ExportAt(const std::string& db, const std::string& name, int second) {
        // The environment text holds two assignments parted by a space: the key makes the export a
        // signed one, and SOURCE_DATE_EPOCH stands in for the clock.
        Outcome run = Merovin({"--db", db, "export", file(name)}, {kKey + " SOURCE_DATE_EPOCH=" + std::to_string(second)});
        EXPECT_EQ(run.status, 0) << run.err;
        return file(name);
    }
    Outcome Import(const std::string& db, const std::string& bundle, std::vector<std::string> options = {}) {
        std::vector<std::string> words{"--db", db, "import", bundle};
        words.insert(words.end(), options.begin(), options.end());
        return Merovin(words, {kKey});
    }
    // A study of its own: one WhiteProcess item and no TerminalInfo "onlyid".
    std::string StudyWithoutOnlyId(const std::string& name) {
        const std::string doc = file(name + ".item.json");
        testsupport::WriteFile(doc, R"({"study_whiteprocess":[{"processname":"C:\\x.exe","size":1,"md5":"aa"}]})");
        Outcome add = Merovin({"--db", file(name), "add", "WhiteProcess", doc});
        EXPECT_EQ(add.status, 0) << add.err;
        return file(name);
    }
};

TEST_F(BundleReplayTest, AnOlderOrAnotherStudysSignedBundleIsRefusedUnlessAllowed) {
    const std::string older = ExportAt(demo(), "older.json", 1000000000);
    const std::string newer = ExportAt(demo(), "newer.json", 1000000100);
    // Second 1000000000 is 2001-09-09T01:46:40 UTC, so 100 seconds later reads 01:48:20.
    EXPECT_NE(testsupport::ReadFile(newer).find("\"exported\":\"2001-09-09T01:48:20.000Z\""), std::string::npos);
    const std::string other = ExportAt(StudyWithoutOnlyId("other.db"), "other.json", 1000000200);
    const std::string station = file("station.db");
    // The copy still counts as the demo study: the next import takes the demo's bundle without
    // --allow-other-study.
    fs::copy_file(demo(), station);
    // This import writes the record, with the newer bundle's time, that the cases below are
    // measured against.
    ASSERT_EQ(Import(station, newer, {"--replace"}).status, 0);
    struct stat record {};
    ASSERT_EQ(stat((station + ".merovin-imports").c_str(), &record), 0);
    // The mask drops the file type bits, so the permissions must be read and write for the owner
    // and nothing else, special bits included.
    EXPECT_EQ(record.st_mode & 07777, 0600u);

    // The cases share one station and must run in this order. The last refuses the bundle of
    // second 1000000100 because the case before it imported one of second 1000000200.
    const struct {
        const char* what;
        std::string bundle;
        std::vector<std::string> options;
        const char* refusal;  // "" when imported
    } cases[] = {
        {"an older bundle of the study", older, {"--replace"}, "it would roll the study back; refused"},
        {"an older bundle, without --replace", older, {}, "it would roll the study back; refused"},
        {"another study's bundle", other, {"--replace"}, "is a bundle of the study '"},
        {"an older bundle, allowed", older, {"--replace", "--allow-older"}, ""},
        {"the last bundle again", newer, {"--replace"}, ""},
        {"another study's, allowed", other, {"--allow-other-study"}, ""},
        // The other study's bundle was exported later: the study's own is older now.
        {"the study's own bundle after a later one", newer, {"--replace"}, "it would roll the study back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Export(station);
        Outcome run = Import(station, c.bundle, c.options);
        if (*c.refusal) {
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
            EXPECT_EQ(Export(station), before) << "a refused bundle changed the study";
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
        }
    }
    // The header is under the MAC: a later time written in is a changed bundle.
    const std::string moved = file("moved.json");
    std::string text = testsupport::ReadFile(older);
    // Both times have 19 characters, so the text stays valid JSON of the same length. A time in
    // 2099 passes for newer than the last import, which leaves the MAC as the ground for refusal.
    text.replace(text.find("2001-09-09T01:46:40"), 19, "2099-01-01T00:00:00");
    testsupport::WriteFile(moved, text);
    Outcome forged = Import(station, moved, {"--replace"});
    EXPECT_EQ(forged.status, 1);
    EXPECT_NE(forged.err.find("does not match its MAC"), std::string::npos) << forged.err;
}

TEST_F(BundleReplayTest, BundlesSignedBeforeAndBundlesOfNoOneStudyImport) {
    const std::string station = file("station.db");
    fs::copy_file(demo(), station);
    // Second 1500000000 falls in July 2017. The baselines below rely on it: 2020 is later and
    // imports, 2010 is earlier and is refused.
    ASSERT_EQ(Import(station, ExportAt(demo(), "now.json", 1500000000)).status, 0);
    // Closes the "tables" object but not the bundle around it, as Signed adds the outer brace.
    const std::string tables = "\"tables\":{\n\"Script\":[\n{\"fullpath\":\"C:\\\\old.ps1\",\"md5\":\"aa\"}\n]\n}";
    const std::string earlier = file("earlier.json");
    testsupport::WriteFile(earlier, Signed("{\"format\":\"merovin-study\",\"version\":1," + tables));
    Outcome run = Import(station, earlier);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("was signed by an earlier merovin: it names neither its study nor its export time"),
              std::string::npos)
        << run.err;
    // A fleet baseline names no study: only its age is checked.
    const struct {
        const char* exported;
        int status;
    } baselines[] = {{"2020-01-01T00:00:00.000Z", 0}, {"2010-01-01T00:00:00.000Z", 1}};
    for (const auto& baseline : baselines) {
        const std::string path = file("baseline.json");
        testsupport::WriteFile(path, Signed("{\"format\":\"merovin-study\",\"version\":1,\"exported\":\"" +
                                            std::string(baseline.exported) + "\"," + tables));
        Outcome imported = Import(station, path);
        EXPECT_EQ(imported.status, baseline.status) << baseline.exported << ": " << imported.err;
    }
    // Unsigned bundles carry no header: nothing would vouch for it.
    Outcome plain = Merovin({"--db", demo(), "export"});
    // Searching backwards from position 0 can match only at the start, so this demands that
    // "tables" follow "version" directly.
    EXPECT_EQ(plain.out.rfind("{\"format\":\"merovin-study\",\"version\":1,\"tables\":{\n", 0), 0u) << plain.out.substr(0, 200);
}

TEST_F(BundleReplayTest, ARecordThatMerovinDidNotWriteIsRefused) {
    const std::string station = file("station.db");
    fs::copy_file(demo(), station);
    const std::string bundle = ExportAt(demo(), "now.json", 1500000000);
    const std::string record = station + ".merovin-imports";
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* refusal;
    };
    std::vector<Case> cases = {
        {"a link", [&] { fs::create_symlink(file("elsewhere"), record); }, "is not a regular file"},
        {"not a record", [&] { testsupport::WriteFile(record, "{\"last_import\":7}"); },
         "does not read as an import record"},
    };
    // Giving a file to another user takes root's rights, so the case is added only when the test
    // runs as root.
    if (geteuid() == 0)
        cases.push_back({"another user's",
                         [&] {
                             // Both members are strings here, unlike the number in the case above,
                             // so that the owner is what the import objects to.
                             testsupport::WriteFile(record, "{\"last_import\":\"\",\"study\":\"\"}");
                             EXPECT_EQ(chown(record.c_str(), 65534, 65534), 0);
                         },
                         "belongs to another user"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the last case planted, or the link itself and not its target; in the first
        // round there is nothing to remove.
        fs::remove(record);
        c.plant();
        Outcome run = Import(station, bundle);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find("the import record " + record + " " + c.refusal), std::string::npos) << run.err;
    }
    // The planted link dangles, so a file here would mean that the tool had written its record
    // through the link.
    EXPECT_FALSE(fs::exists(file("elsewhere")));
}

}  // namespace
}  // namespace tooltest
