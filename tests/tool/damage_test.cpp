// check and salvage on studies with one flipped byte: what check says, and
// which rows salvage brings back, against the rows the page map says were
// on the damaged page; the damaged study unchanged after both.
#include "damaged_study.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace tooltest {
namespace {

// The line of the table in a verb's per-table report.
std::string LineOf(const std::string& out, const std::string& key) {
    // The blank after the key is part of the match, so a key that is only the beginning of a
    // longer word does not match. A table missing from the report gives an empty string, on which
    // the searches of the callers then fail.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, key.size() + 1, key + " ") == 0) return line;
    return "";
}

// The damaged_study fixture is static and shared by all tests of the suite, while scratch_ belongs
// to one test object. Tests must therefore leave fixture_->study() as it is and work on copies in
// scratch_, where names such as new.db can be used again by another test.
class DamageTest : public ::testing::Test {
protected:
    // Building the study takes two runs of the tool and one of the sqlcipher shell, so it is done
    // once for the suite and not for each test.
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir;
        fixture_ = new DamageFixture(dir_->path());
    }
    static void TearDownTestSuite() {
        // The study lies inside dir_, so the directory is let go after the fixture that refers to
        // it.
        delete fixture_;
        delete dir_;
    }
    static testsupport::TempDir* dir_;
    static DamageFixture* fixture_;
    testsupport::TempDir scratch_;
};
testsupport::TempDir* DamageTest::dir_ = nullptr;
DamageFixture* DamageTest::fixture_ = nullptr;

TEST_F(DamageTest, EachDamagedPageCostsOnlyItsOwnRows) {
    const DamageFixture& f = *fixture_;
    const std::vector<int> leaves = f.LeavesInRowOrder("script_table");
    ASSERT_GT(leaves.size(), 40u);
    const size_t n = leaves.size();
    struct Case {
        const char* what;
        std::set<int> pages;
    } cases[] = {
        {"a leaf of the Script table", {f.LeafOf("script_table")}},
        {"the interior page of Script's first rows", {f.InteriorBelowRoot("script_table", true)}},
        {"an interior page of Script between two others", {f.InteriorBelowRoot("script_table", false)}},
        {"the root of the Script table", {f.Root("script_table")}},
        {"a leaf of the Driver table", {f.LeafOf("driver_table")}},
        {"a page of Script's unique index", {f.LeafOf("sqlite_autoindex_script_table_1")}},
        {"the last page", {f.pages().count()}},
        // No readable row below the first lost one, or above the last.
        {"Script's first and last leaves", {leaves.front(), leaves.back()}},
        // Readable runs hundreds of ids wide between lost pages, found by sampling.
        {"five leaves of Script far apart", {leaves[n / 8], leaves[n / 3], leaves[n / 2], leaves[n * 2 / 3], leaves[n - 3]}},
        {"Script's first, middle and last leaves, with two next to each other",
         {leaves.front(), leaves[n / 2], leaves[n / 2 + 1], leaves.back()}},
    };
    struct Table {
        const char* key;
        const char* sqlTable;
        const char* rootKey;
        const char* index;
        int rows;
    } tables[] = {{"Script", "script_table", "study_script", "sqlite_autoindex_script_table_1", kScriptRows},
                  {"Driver", "driver_table", "study_driver", "sqlite_autoindex_driver_table_1", kDriverRows}};
    int number = 0;
    for (const auto& c : cases) {
        std::string pages;
        for (int page : c.pages) pages += (pages.empty() ? "" : ", ") + std::to_string(page);
        SCOPED_TRACE(std::string(c.what) + ", pages " + pages);
        for (int page : c.pages) ASSERT_GT(page, 1);
        const std::string damaged = scratch_.file(std::to_string(++number) + ".db");
        const std::string salvaged = scratch_.file(std::to_string(number) + "-new.db");
        f.DamagedCopy(c.pages, damaged);
        const std::string before = testsupport::ReadFile(damaged);

        Outcome check = Merovin({"--db", damaged, "check"});
        Outcome salvage = Merovin({"--db", damaged, "salvage", "--to", salvaged});
        EXPECT_EQ(check.status, 1) << check.out << check.err;
        EXPECT_EQ(testsupport::ReadFile(damaged), before) << "the damaged study was written";

        bool lostAny = false;
        for (const auto& table : tables) {
            SCOPED_TRACE(table.key);
            std::set<std::int64_t> lost;
            bool indexPage = false;
            for (int page : c.pages) {
                const std::set<std::int64_t> rows = f.LostWith(page, table.sqlTable);
                lost.insert(rows.begin(), rows.end());
                indexPage = indexPage || (f.pages().pages().count(page) && f.pages().pages().at(page).tree == table.index);
            }
            lostAny = lostAny || !lost.empty();
            const std::string checkLine = LineOf(check.out, table.key);
            if (!lost.empty()) {
                EXPECT_NE(checkLine.find("cannot be read"), std::string::npos) << checkLine;
            }
            if (indexPage) {
                EXPECT_NE(checkLine.find("index " + std::string(table.index) + " cannot be read"), std::string::npos)
                    << checkLine;
            }
            if (lost.empty() && !indexPage) {
                EXPECT_NE(checkLine.find(" sound, "), std::string::npos) << checkLine;
            }

            // Every row but those beneath the page, and the report names exactly those as lost.
            Outcome listed = Merovin({"--db", salvaged, "list", table.key});
            ASSERT_EQ(listed.status, 0) << listed.err;
            const std::set<std::int64_t> kept = IdsOfItems(listed.out, table.rootKey);
            EXPECT_EQ(kept.size() + lost.size(), static_cast<size_t>(table.rows));
            const std::string salvageLine = LineOf(salvage.out, table.key);
            EXPECT_NE(salvageLine.find(std::to_string(kept.size()) + " rows"), std::string::npos) << salvageLine;
            for (std::int64_t id = 1; id <= table.rows; ++id) {
                EXPECT_EQ(kept.count(id) == 0, lost.count(id) == 1) << "id " << id;
                EXPECT_EQ(InLostRanges(salvageLine, id), lost.count(id) == 1) << "id " << id << ": " << salvageLine;
                EXPECT_EQ(InLostRanges(checkLine, id), lost.count(id) == 1) << "id " << id << ": " << checkLine;
            }
        }
        EXPECT_EQ(salvage.status, lostAny ? 1 : 0) << salvage.out << salvage.err;
        Outcome checkNew = Merovin({"--db", salvaged, "check"});
        EXPECT_EQ(checkNew.status, 0) << checkNew.out << checkNew.err;
    }
}

// Page 1 of an SQLite database holds the file header and the root of the schema table. Without it
// no table can be found, so both verbs have to give up and not report table by table.
TEST_F(DamageTest, WithPageOneDamagedNothingCanBeReadAndNothingIsMade) {
    const std::string damaged = scratch_.file("first.db");
    fixture_->DamagedCopy(1, damaged);
    const std::string before = testsupport::ReadFile(damaged);
    Outcome check = Merovin({"--db", damaged, "check"});
    Outcome salvage = Merovin({"--db", damaged, "salvage", "--to", scratch_.file("new.db")});
    for (const Outcome* run : {&check, &salvage}) {
        EXPECT_EQ(run->status, 1) << run->out << run->err;
        EXPECT_NE(run->err.find("nothing of " + damaged + " can be read"), std::string::npos) << run->err;
    }
    // A failed salvage must not leave an empty or half-made study behind under the new name.
    EXPECT_FALSE(testsupport::FileExists(scratch_.file("new.db")));
    EXPECT_EQ(testsupport::ReadFile(damaged), before);
}

TEST_F(DamageTest, ASoundStudyChecksSoundAndSalvagesWhole) {
    // The private copies go under TMPDIR and must be gone afterwards.
    const std::string temp = scratch_.file("temp");
    // The directory starts empty and both runs below use it, so one look at the end covers check
    // and salvage.
    std::filesystem::create_directory(temp);
    const RunOptions inTemp("TMPDIR=" + Quote(temp));
    Outcome check = Merovin({"--db", fixture_->study(), "check"}, inTemp);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("integrity check: ok"), std::string::npos) << check.out;
    // The run of blanks is part of the expected text, so a change of the column width in the
    // report fails here.
    EXPECT_NE(check.out.find("Script                  sound, " + std::to_string(kScriptRows) + " rows"),
              std::string::npos)
        << check.out;
    const std::string made = scratch_.file("whole.db");
    Outcome salvage = Merovin({"--db", fixture_->study(), "salvage", "--to", made}, inTemp);
    EXPECT_EQ(salvage.status, 0) << salvage.out << salvage.err;
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "a copy of the study was left in the temporary directory";
    // The exports are compared and not the files, because a study written anew need not match the
    // old one byte for byte.
    Outcome original = Merovin({"--db", fixture_->study(), "export"});
    Outcome copy = Merovin({"--db", made, "export"});
    EXPECT_EQ(copy.out, original.out) << "the same items, ids included";
}

// check and salvage read a copy of the study, taken again while the study
// changes under it. Here two writers put the study back and forth between two
// sound versions of its Script leaves (the same rows, other md5 texts), each
// time in one write of every page but the first: the file holds some leaves
// of one version and some of the other at any moment, which is sound too,
// but a copy that catches a leaf half written is not. Each run says the study
// kept changing (and salvage makes nothing), or reads a copy that stood still
// and finds it sound; a torn copy is never reported as damage.
TEST_F(DamageTest, AStudyWrittenWhileItIsCopiedKeepsChangingAndIsNeverCalledDamaged) {
    const std::string study = scratch_.file("written.db"), other = scratch_.file("other.db");
    std::filesystem::copy_file(fixture_->study(), study);
    std::filesystem::copy_file(fixture_->study(), other);
    testsupport::WriteFile(scratch_.file("other.sql"),
                           "PRAGMA key='pudo7364';\nUPDATE script_table SET md5 = '" + std::string(32, 'f') + "';\n");
    ASSERT_EQ(testsupport::RunCommand("sqlcipher -batch " + Quote(other) + " < " + Quote(scratch_.file("other.sql")) +
                                      " >/dev/null 2>&1"),
              0);
    const std::string a = testsupport::ReadFile(study), b = testsupport::ReadFile(other);
    ASSERT_EQ(a.size(), b.size());
    int leaves = 0;
    for (size_t page = 2; page <= a.size() / 1024; ++page) {
        if (a.compare((page - 1) * 1024, 1024, b, (page - 1) * 1024, 1024) == 0) continue;
        const auto& map = fixture_->pages().pages();
        const auto found = map.find(static_cast<int>(page));
        ASSERT_TRUE(found != map.end() && found->second.tree == "script_table" && found->second.type == 13)
            << "page " << page << " changed, and it is no leaf of Script";
        ++leaves;
    }
    ASSERT_GT(leaves, 100);
    const std::string versions[] = {a.substr(1024), b.substr(1024)};

    std::atomic<bool> stop{false};
    auto writer = [&] {
        const int fd = open(study.c_str(), O_WRONLY);
        for (long i = 0; fd >= 0 && !stop; ++i) {
            const std::string& version = versions[i % 2];
            if (pwrite(fd, version.data(), version.size(), 1024) != static_cast<ssize_t>(version.size())) break;
        }
        if (fd >= 0) close(fd);
    };
    std::thread one(writer), two(writer);
    int changing = 0;
    constexpr int kRuns = 10;
    for (int run = 0; run < kRuns; ++run) {
        const std::string made = scratch_.file("made-" + std::to_string(run) + ".db");
        const char* verb = run % 2 ? "salvage" : "check";
        Outcome outcome = run % 2 ? Merovin({"--db", study, "salvage", "--to", made}) : Merovin({"--db", study, "check"});
        if (outcome.err.find("kept changing while it was copied") != std::string::npos) {
            ++changing;
            EXPECT_EQ(outcome.status, 1) << verb;
            EXPECT_FALSE(testsupport::FileExists(made)) << verb;
            continue;
        }
        EXPECT_EQ(outcome.status, 0) << verb << " reported damage in a study that is sound at every moment\n"
                                     << outcome.out << outcome.err;
        EXPECT_EQ(outcome.out.find("cannot be read"), std::string::npos) << verb << "\n" << outcome.out;
    }
    stop = true;
    one.join();
    two.join();
    std::printf("of %d runs beside the writers, %d said the study kept changing\n", kRuns, changing);
}

TEST_F(DamageTest, AWriteCutShortByAPowerLossIsRolledBackInTheCopyOnly) {
    // The stock shell deletes rows in a transaction with a tiny page cache, so
    // that changed pages reach the file, and is killed before its commit:
    // the study is left with a hot journal, as after a power loss.
    const std::string study = scratch_.file("cut.db");
    // The shell is about to damage the file, so it gets a copy and the shared study stays whole.
    std::filesystem::copy_file(fixture_->study(), study);
    const std::string script = scratch_.file("cut.sql");
    // .system starts a shell whose parent is the sqlcipher process, so $PPID names the process to
    // kill. Being killed, it can neither commit nor roll back. The delete covers 4900 of the 5000
    // rows, far more pages than a cache of two can hold, which forces changed pages out to the
    // file early.
    testsupport::WriteFile(script, "PRAGMA key='pudo7364';\nPRAGMA cache_size=2;\nBEGIN;\n"
                                   "delete from script_table where id > 100;\n.system kill -9 $PPID\n");
    // The exit status is ignored because the killed shell cannot end well; the two assertions that
    // follow check that the wanted state was reached.
    testsupport::RunCommand("sqlcipher -batch " + Quote(study) + " < " + Quote(script) + " >/dev/null 2>&1");
    ASSERT_TRUE(testsupport::FileExists(study + "-journal"));
    // Had nothing spilled, the file would still hold all the rows by itself and the test would
    // pass without any rollback.
    ASSERT_NE(testsupport::ReadFile(study), testsupport::ReadFile(fixture_->study())) << "no page reached the file";
    // Opening this study in place would make SQLite play the journal back into the file and then
    // remove it. That both files keep their bytes shows that the rollback took place elsewhere.
    const std::string before = testsupport::ReadFile(study), journal = testsupport::ReadFile(study + "-journal");

    Outcome check = Merovin({"--db", study, "check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // The full count is only right if the journal was used: the file alone has lost part of its
    // rows.
    EXPECT_NE(LineOf(check.out, "Script").find("sound, " + std::to_string(kScriptRows) + " rows"), std::string::npos)
        << check.out;
    Outcome salvage = Merovin({"--db", study, "salvage", "--to", scratch_.file("new.db")});
    EXPECT_EQ(salvage.status, 0) << salvage.out << salvage.err;
    EXPECT_NE(LineOf(salvage.out, "Script").find(std::to_string(kScriptRows) + " rows"), std::string::npos)
        << salvage.out;
    EXPECT_EQ(testsupport::ReadFile(study), before);
    EXPECT_EQ(testsupport::ReadFile(study + "-journal"), journal);
}

// Status 2 stands for a wrongly formed command line, 1 for a command that was understood but could
// not be carried out.
TEST_F(DamageTest, SalvageWritesOnlyANewStudy) {
    const std::string existing = scratch_.file("existing.db");
    testsupport::WriteFile(existing, "keep me");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--db", fixture_->study(), "salvage"}, 2, "salvage needs --to NEW"},
        {{"--db", fixture_->study(), "salvage", "--to", existing}, 1, "already exists"},
        {{"--db", scratch_.file("missing.db"), "salvage", "--to", scratch_.file("new.db")}, 1, "does not exist"},
        {{"--db", fixture_->study(), "check", "--to", existing}, 2, "check does not take --to"},
    };
    for (const auto& c : cases) {
        Outcome run = Merovin(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(testsupport::ReadFile(existing), "keep me");
    // The case with the missing source names new.db as its target, so this shows that the refusal
    // came before anything was created.
    EXPECT_FALSE(testsupport::FileExists(scratch_.file("new.db")));
}

}  // namespace
}  // namespace tooltest
