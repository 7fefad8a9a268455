// Paths given with --db (and diff's other study) that are not encrypted study
// files: reading verbs leave them untouched, and each says what it is.
#include "tool_runner.h"

#include "support/library_host.h"
#include "support/skip.h"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace tooltest {
namespace {

using ToolStorePathTest = ToolTest;

// Another program's database, as the sqlcipher shell writes it without a key.
void MakePlainDatabase(const std::string& path) {
    // A failed ASSERT returns only from this helper, so the calling test runs on with the failure
    // recorded. out is printed when the shell command does not exit with 0.
    std::string out;
    ASSERT_EQ(testsupport::RunCommand("sqlcipher " + Quote(path) +
                                          " 'CREATE TABLE users(name TEXT); INSERT INTO users VALUES(\"ada\");'",
                                      &out, true),
              0)
        << out;
    // The explicit length of 16 keeps the zero byte that ends SQLite's header; taken as a plain
    // literal the string would stop at 15. rfind from position 0 can match only at the start, so
    // this proves the file was written without a key.
    ASSERT_EQ(testsupport::ReadFile(path).rfind(std::string("SQLite format 3\0", 16), 0), 0u);
}

TEST_F(ToolStorePathTest, ReadingVerbsLeaveEmptyAndPlainFilesAsTheyAre) {
    const std::string empty = file("empty.db");
    testsupport::WriteFile(empty, "");
    const std::string plain = file("plain.db");
    MakePlainDatabase(plain);
    struct Kind {
        std::string path;
        const char* says;
    };
    // says begins with a space because it is joined straight onto the path when the message is
    // looked for.
    const Kind kinds[] = {
        {empty, " is an empty file, not a study"},
        {plain, " is a plain (unencrypted) SQLite database, not an encrypted study"},
    };
    for (const auto& kind : kinds) {
        // Read once, before the first run on this file, so a change made by one run also shows in
        // the runs after it.
        const std::string bytes = testsupport::ReadFile(kind.path);
        // The verb is the third word in every row, which is why args[2] names it in the failure
        // messages. The last two rows put the file on either side of diff, with the demo study on
        // the other.
        const std::vector<std::vector<std::string>> runs = {
            {"--db", kind.path, "tables"},
            {"--db", kind.path, "count", "Script"},
            {"--db", kind.path, "list", "Script"},
            {"--db", kind.path, "export"},
            {"--db", kind.path, "diff", demo()},
            {"--db", demo(), "diff", kind.path},
        };
        for (const auto& args : runs) {
            Outcome run = Merovin(args);
            EXPECT_EQ(run.status, 1) << args[2] << " " << kind.path;
            EXPECT_NE(run.err.find(kind.path + kind.says), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("a writing verb (add, import, clear, delete) would"), std::string::npos) << run.err;
            EXPECT_EQ(testsupport::ReadFile(kind.path), bytes) << args[2] << " changed " << kind.path;
        }
    }
}

TEST_F(ToolStorePathTest, EachPathThatIsNoStudySaysWhatItIs) {
    const std::string item = file("item.json");
    testsupport::WriteFile(item, R"({"study_script":{"fullpath":"C:\\a.cmd"}})");
    const std::string directory = file("folder");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    const std::string fifo = file("pipe");
    // Opening a FIFO to read normally blocks until a writer comes, so a tool that opened it before
    // looking at its type would hang here rather than fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string dangling = file("dangling.db");
    // The target is relative, so it resolves in the link's own folder. The message expected below
    // quotes it as stored, gone.db, not as a full path.
    ASSERT_EQ(symlink("gone.db", dangling.c_str()), 0);
    // A plain database whose pages after the first are overwritten.
    const std::string damaged = file("damaged.db");
    MakePlainDatabase(damaged);
    std::string bytes = testsupport::ReadFile(damaged);
    // The first 4,096 bytes stay, so the file still begins as a plain database. Beyond them byte i
    // becomes the low 8 bits of i * 131: offset 4096 gives 0, 4097 gives 131 and 4098 gives 6.
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131);
    testsupport::WriteFile(damaged, bytes);

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Reading and writing verbs are mixed on purpose: a directory must be refused by both, and the
    // damaged database matters only to add, which tries to turn a plain database into a study.
    const Case cases[] = {
        {{"--db", directory, "tables"}, directory + " is a directory, not a study file"},
        {{"--db", directory, "add", "Script", item}, directory + " is a directory, not a study file"},
        {{"--db", fifo, "add", "Script", item}, fifo + " is a FIFO (named pipe), not a study file"},
        {{"--db", demo(), "diff", fifo}, fifo + " is a FIFO (named pipe), not a study file"},
        {{"--db", dangling, "count", "Script"},
         "no study at " + dangling + ": it is a symbolic link to gone.db, which does not exist"},
        {{"--db", file("nowhere/new.db"), "add", "Script", item},
         "the directory " + file("nowhere") + " does not exist"},
        {{"--db", damaged, "add", "Script", item},
         "it is a plain (unencrypted) SQLite database that could not be made a study"},
    };
    for (const auto& c : cases) {
        Outcome run = Merovin(c.args);
        EXPECT_EQ(run.status, 1) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // None of these paths fails because of its key, so a message that mentions one would
        // mislead the user.
        EXPECT_EQ(run.err.find("wrong key"), std::string::npos) << run.err;
    }
    // bytes holds the damaged content written above, so the failed add must have put back or left
    // alone whatever it touched.
    EXPECT_EQ(testsupport::ReadFile(damaged), bytes);
    EXPECT_FALSE(testsupport::FileExists(file("gone.db"))) << "a reading verb made the link's target";
}

TEST_F(ToolStorePathTest, ANewStudyInADirectoryThatCannotBeWrittenSaysSo) {
    // Root may write anywhere: as root the tool runs as nobody. Nobody may not
    // reach the build tree, so it runs a copy of the tool and its libraries
    // made in this test's folder, laid out as an install is (bin/, lib/).
    const bool root = geteuid() == 0;
    // Another user needs search permission on this folder to reach anything inside it.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    // asUser stays empty when the test is not run as root, so the same RunTool call serves both
    // cases.
    std::string tool = Quote(MerovinPath()), asUser;
    if (root) {
        // Root's supplementary groups are dropped too, since one of them could still grant access
        // that nobody lacks.
        asUser = "exec setpriv --reuid=65534 --regid=65534 --clear-groups";
        std::filesystem::create_directories(file("tool/bin"));
        std::filesystem::create_directories(file("tool/lib"));
        std::filesystem::copy_file(MerovinPath(), file("tool/bin/merovin"));
        testsupport::CopyBuiltLibraries(file("tool/lib"), testsupport::kAllLibraries);
        // The modes of newly made directories depend on the umask, so they are set outright.
        for (const char* folder : {"tool", "tool/bin", "tool/lib"}) ASSERT_EQ(chmod(file(folder).c_str(), 0755), 0);
        tool = Quote(file("tool/bin/merovin"));
        // A trial run tells a machine where nobody cannot start the copy from a real failure.
        // Without it the add below would fail for a reason that has nothing to do with the locked
        // directory.
        const Outcome help = RunTool(tool, {"--help"}, {"", "", asUser});
        if (help.status != 0)
            MEROVIN_SKIP() << "uid 65534 (nobody) cannot run the tool's copy in " << file("tool")
                         << ": every folder above it must be searchable by all users (its error: " << help.err << ")";
    }
    const std::string locked = file("locked");
    // Mode 0555 lets the user enter and list the directory but not create a file in it.
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    const std::string item = file("item.json");
    testsupport::WriteFile(item, R"({"study_script":{"fullpath":"C:\\a.cmd"}})");
    // The item must be readable by nobody, or add could fail on its input before it comes to the
    // directory.
    ASSERT_EQ(chmod(item.c_str(), 0644), 0);

    Outcome run = RunTool(tool, {"--db", locked + "/new.db", "add", "Script", item}, {"", "", asUser});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("a new study cannot be made in " + locked + ": the directory is not writable"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace tooltest
