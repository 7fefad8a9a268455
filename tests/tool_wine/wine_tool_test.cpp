// merovin.exe (the Windows build, under Wine) against the Linux tool: the same
// command lines on the same studies give the same output, bundles signed by
// one are verified by the other, and the Windows tool's own system paths
// (wide arguments, UTF-8 file names, the DLL loader, the log capture) work.
#include "damaged_study.h"
#include "tool_runner.h"
#include "support/skip.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
// GCC 12's <regex> warns about its own std::function members when built with
// the sanitizers (-Wmaybe-uninitialized inside the library's headers).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace tooltest {
namespace {

// The Windows build's output folder: MEROVIN_WINDOWS_BIN in the environment,
// else the one this build was configured with.
std::string WindowsBin() {
    // A variable that is set but empty counts as not set, and the configured folder is used.
    const char* given = std::getenv("MEROVIN_WINDOWS_BIN");
    return given && *given ? given : MEROVIN_WINDOWS_BIN;
}

// The last lines of text, at most count of them.
std::string LastLines(const std::string& text, size_t count) {
    size_t from = text.size();
    for (size_t lines = 0; from > 0; --from)
        if (text[from - 1] == '\n' && from != text.size() && ++lines == count) break;
    return text.substr(from);
}

// merovin.exe in exeDir under Wine, with Wine's own diagnostics kept off
// standard error. A run that fails without a word is run once more with
// Wine's account of exceptions, loaded modules and processes, and the end of
// that account is printed with the test's output, so that such a failure
// says why.
Outcome WindowsIn(const std::string& exeDir, const std::vector<std::string>& args, const RunOptions& options = {}) {
    const std::string wine = Quote(MEROVIN_WINE_LOADER) + " " + Quote(exeDir + "/merovin.exe");
    Outcome run = RunTool("WINEDEBUG=-all " + wine, args, options);
    if (run.status != 0 && run.err.empty()) {
        constexpr const char* kAccount = "WINEDEBUG=+seh,+loaddll,+process";
        const Outcome again = RunTool(std::string(kAccount) + " " + wine, args, options);
        std::string command;
        for (const auto& arg : args) command += " " + Quote(arg);
        std::fprintf(stderr,
                     "merovin.exe%s exited %d with nothing on standard error; run again with %s it exited %d, "
                     "and Wine's account ends:\n%s\n",
                     command.c_str(), run.status, kAccount, again.status, LastLines(again.err, 40).c_str());
    }
    return run;
}

Outcome Windows(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return WindowsIn(WindowsBin(), args, options);
}

// Has the same shape as Windows, so a test can hold either one as a Tool. Default arguments are
// lost through std::function, so calls through a Tool must pass the options.
Outcome Linux(const std::vector<std::string>& args, const RunOptions& options = {}) { return Merovin(args, options); }

using Tool = std::function<Outcome(const std::vector<std::string>&, const RunOptions&)>;

// Names no ASCII-only path would exercise: Latin-1, CJK and a character past
// U+FFFF (a surrogate pair in UTF-16).
const std::string kWideName = "Prüfung 组态 \xF0\x9F\x94\x92";
// This is a whole NAME=value word for RunOptions.env. RunTool puts env on the command line
// unquoted, so the value must hold no blanks or shell characters. Text appended to it makes a
// different key.
const std::string kKey = "MEROVIN_BUNDLE_KEY=Linie-3-geheim-组态";

class WineToolTest : public ToolTest {
protected:
    // Hides the base class's function of the same name, so it has to call that one itself. The
    // checks come first because a failed ASSERT returns at once: no study is filled when there is
    // no Windows build or no prefix to test with.
    static void SetUpTestSuite() {
        ASSERT_TRUE(std::filesystem::exists(WindowsBin() + "/merovin.exe"))
            << "no merovin.exe in " << WindowsBin() << ": build it with scripts/windows-build, or set "
            << "MEROVIN_WINDOWS_BIN to the folder that holds it and the DLLs";
        const char* prefix = std::getenv("WINEPREFIX");
        ASSERT_TRUE(prefix && *prefix) << "set WINEPREFIX to a Wine prefix of this run's own "
                                          "(scripts/windows-test-tool makes one)";
        ToolTest::SetUpTestSuite();
    }
};

// The library's log lines that the tool shows begin with the time they were
// written; two runs agree on everything after it.
// The log's times, and the system's own code and text for a refused file
// (each system names its own reason), are the same text on both sides.
std::string WithoutLogTimes(const std::string& text) {
    // Only the stamp behind the "library log: " label is replaced, down to the blank after the
    // milliseconds; the message itself is still compared.
    static const std::regex stamp("library log: \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} ");
    // The match runs to the first closing parenthesis and needs a colon after the number. So
    // "(Windows error 3: Path not found.)" becomes "(SYSTEM REASON)", while "(Windows error 193)"
    // stays as it is.
    static const std::regex reason("\\((Windows|system) error \\d+: [^)]*\\)");
    return std::regex_replace(std::regex_replace(text, stamp, "library log: TIME "), reason, "(SYSTEM REASON)");
}

// Standard output must match to the byte; only standard error is evened out first. The checks do
// not stop at the first mismatch, so one run shows every difference.
void ExpectSame(const Outcome& windows, const Outcome& linux, const std::string& what) {
    EXPECT_EQ(windows.status, linux.status) << what << "\n" << windows.err;
    EXPECT_EQ(windows.out, linux.out) << what;
    EXPECT_EQ(WithoutLogTimes(windows.err), WithoutLogTimes(linux.err)) << what;
}

TEST_F(WineToolTest, ReadingVerbsPrintWhatTheLinuxToolPrints) {
    struct Case {
        std::string env;
        std::vector<std::string> command;
    };
    // The cases only name their paths. The files behind those names are written below, before the
    // first run.
    const Case cases[] = {
        {"", {"--db", demo(), "tables"}},
        {"", {"--db", demo(), "count", "Script"}},
        {"", {"--db", demo(), "list", "TerminalInfo", "--pretty"}},
        {"", {"--db", demo(), "list", "Script", "--page", "2", "--page-size", "2"}},
        {"", {"--db", demo(), "count", "Tablé" + kWideName}},  // refused, the name echoed back
        {"", {"--db", demo(), "list", "Script", "--page", "0"}},
        {"", {"--db", file(kWideName + ".db"), "tables"}},  // no such study
        {"", {"tables", "--help"}},
        {"MEROVIN_BUNDLE_KEY=", {"--db", demo(), "export"}},  // set but empty: refused
        // Paths that are no study, each told apart by what it names.
        {"", {"--db", dir_.path(), "tables"}},
        {"", {"--db", file("empty.db"), "count", "Script"}},
        {"", {"--db", file("plain.db"), "tables"}},
        {"", {"--db", file("no-such-dir/" + kWideName + ".db"), "add", "Script", file("script.json")}},
        {"", {"--db", demo(), "export", dir_.path()}},
    };
    testsupport::WriteFile(file("empty.db"), "");
    // The string literal has 15 characters, and the length 16 takes in its NUL. With 4,080 zero
    // bytes the file is 4,096 bytes long. It needs only the opening bytes of a plain database, so
    // no sqlcipher shell is called for.
    testsupport::WriteFile(file("plain.db"), std::string("SQLite format 3", 16) + std::string(4080, '\0'));
    testsupport::WriteFile(file("script.json"), R"({"study_script":{"fullpath":"C:\\a.ps1"}})");
    for (const auto& c : cases) {
        std::string what = c.env;
        for (const auto& word : c.command) what += " " + word;
        // Both tools get the same words and the same environment, so messages that echo a path or
        // a table name can be compared whole.
        ExpectSame(Windows(c.command, {c.env, ""}), Linux(c.command, {c.env, ""}), what);
    }
}

TEST_F(WineToolTest, ExportWritesIntoADeviceWithoutReplacingIt) {
    // NUL is the Windows null device. It can be written to but is no file in a folder, so an
    // export has to write into it directly.
    Outcome toNul = Windows({"--db", demo(), "export", "NUL"});
    EXPECT_EQ(toNul.status, 0) << toNul.err;
    // No key is set for this run, which is why the bundle is reported as unsigned.
    EXPECT_EQ(toNul.out, "exported " + std::to_string(TotalExampleItems()) + " items to NUL (unsigned)\n");
}

TEST_F(WineToolTest, ExportWritesTheLinuxToolsBundleByteForByte) {
    // A signed bundle carries its export time: every export of the same second.
    for (const std::string& env : {std::string(), std::string(kKey) + " SOURCE_DATE_EPOCH=1500000000"}) {
        const std::string linux = Export(demo(), env);
        ASSERT_FALSE(linux.empty());
        Outcome toStdout = Windows({"--db", demo(), "export"}, {env, ""});
        EXPECT_EQ(toStdout.status, 0) << toStdout.err;
        EXPECT_EQ(toStdout.out, linux) << "standard output carries the bytes unchanged (" << env << ")";

        const std::string target = file(kWideName + ".bundle.json");
        Outcome toFile = Windows({"--db", demo(), "export", target}, {env, ""});
        EXPECT_EQ(toFile.status, 0) << toFile.err;
        EXPECT_EQ(toFile.out, Linux({"--db", demo(), "export", target}, {env, ""}).out);
        EXPECT_EQ(testsupport::ReadFile(target), linux) << env;
        EXPECT_FALSE(testsupport::FileExists(target + ".merovin-partial"));
    }
}

TEST_F(WineToolTest, SignedBundlesCrossBetweenTheSystemsBothWays) {
    struct Direction {
        const char* name;
        Tool exporter;
        Tool importer;
    };
    const Direction directions[] = {{"Linux to Windows", Linux, Windows}, {"Windows to Linux", Windows, Linux}};
    for (const auto& direction : directions) {
        SCOPED_TRACE(direction.name);
        // The direction is part of both names, so the second round cannot find the files of the
        // first.
        const std::string bundle = file(std::string(direction.name) + " " + kWideName + ".json");
        const std::string study = file(std::string(direction.name) + " " + kWideName + ".db");
        Outcome exported = direction.exporter({"--db", demo(), "export", bundle}, {kKey, ""});
        ASSERT_EQ(exported.status, 0) << exported.err;

        // The wrong key is tried first, while the study does not exist yet. After a good import
        // the check that no study was made would mean nothing.
        Outcome otherKey = direction.importer({"--db", study, "import", bundle}, {kKey + "-other", ""});
        EXPECT_EQ(otherKey.status, 1);
        EXPECT_NE(otherKey.err.find("does not match its MAC"), std::string::npos) << otherKey.err;
        EXPECT_FALSE(testsupport::FileExists(study)) << "a refused bundle makes no study";

        // The same bundle and the same study path now succeed, so the refusal above came from the
        // key alone.
        Outcome imported = direction.importer({"--db", study, "import", bundle}, {kKey, ""});
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_NE(imported.out.find("(bundle MAC verified)"), std::string::npos) << imported.out;
        EXPECT_EQ(imported.err, "") << "no progress bar when standard error is not a console";
        // Both exports are made by the Linux tool without a key, so equal text means equal content
        // whichever tool did the import.
        EXPECT_EQ(Export(study), Export(demo()));
    }
}

TEST_F(WineToolTest, AddReadsFilesWithWideNamesIntoAStudyWithAWideName) {
    const std::string study = file(kWideName + ".db");
    for (const auto& table : testsupport::StudyTables()) {
        const std::string example = testsupport::ExampleFile(table);
        if (example.empty()) continue;
        const std::string document = file(std::string(table.key) + " " + kWideName + ".json");
        testsupport::WriteFile(document, testsupport::ReadFile(example));
        Outcome added = Windows({"--db", study, "add", table.key, document});
        EXPECT_EQ(added.status, 0) << table.key << ": " << added.err;
    }
    EXPECT_EQ(Windows({"--db", study, "tables"}).out, Linux({"--db", demo(), "tables"}).out);
    EXPECT_EQ(Export(study), Export(demo())) << "the same items, the same text, the same numbering";

    const std::string piped = file("piped.db");
    Outcome fromStdin = Windows({"--db", piped, "add", "Driver", "-"},
                                {"", std::string(testsupport::kSourceDir) + "/examples/Driver.json"});
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(Linux({"--db", piped, "count", "Driver"}).out, std::to_string(ExampleItems("Driver")) + "\n");
}

TEST_F(WineToolTest, DiffReportsWhatTheLinuxToolReports) {
    const std::string changed = file(kWideName + " changed.db");
    std::filesystem::copy_file(demo(), changed);
    // The changes are made once, by the Linux tool, before either diff runs, so both tools compare
    // the very same two files.
    ASSERT_EQ(Linux({"--db", changed, "delete", "NetRule", "1"}).status, 0);
    testsupport::WriteFile(file("one.json"), R"({"study_driver":{"fullpath":"C:\\Treiber\\groß.sys","size":7}})");
    ASSERT_EQ(Linux({"--db", changed, "add", "Driver", file("one.json")}).status, 0);
    // The cases are the differences in full, the same pair the other way round, and a study
    // against itself, where there is nothing to report. Items 1 and 3 of each command are the two
    // studies' paths, which label a failure.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--db", demo(), "diff", changed, "--verbose"},
          std::vector<std::string>{"--db", changed, "diff", demo()},
          std::vector<std::string>{"--db", demo(), "diff", demo()}})
        ExpectSame(Windows(command), Linux(command), command[1] + " diff " + command[3]);
}

TEST_F(WineToolTest, LoaderFailuresCarryTheWindowsReason) {
    testsupport::TempDir empty;
    Outcome missing = Windows({"--lib", empty.path(), "--db", demo(), "tables"});
    EXPECT_EQ(missing.status, 1);
    // The path is expected with a backslash before the DLL's name although the folder was given
    // with slashes: the tool adds its own separator and leaves the rest as it was given.
    EXPECT_NE(missing.err.find("cannot find merovin.dll; looked for\n  " + empty.path() + "\\merovin.dll"),
              std::string::npos)
        << missing.err;

    testsupport::TempDir junk;
    // The file has the right name but no executable format, so the search succeeds and it is the
    // loading that fails.
    testsupport::WriteFile(junk.file("merovin.dll"), "not a DLL");
    Outcome notADll = Windows({"--lib", junk.path(), "--db", demo(), "tables"});
    EXPECT_EQ(notADll.status, 1);
    EXPECT_NE(notADll.err.find("cannot load " + junk.path() + "\\merovin.dll: "), std::string::npos) << notADll.err;
    EXPECT_NE(notADll.err.find("(Windows error 193)"), std::string::npos) << notADll.err;
    // The system's text for error 193 holds the placeholder %1 where the file's name belongs. If
    // it were printed as it comes, the user would see the placeholder.
    EXPECT_EQ(notADll.err.find("%1"), std::string::npos) << "the insert is filled in: " << notADll.err;

    testsupport::TempDir alone;  // the library without its database executor
    std::filesystem::copy_file(WindowsBin() + "/merovin.dll", alone.file("merovin.dll"));
    // tracesink.dll is copied too, so that rowkeeper.dll is the one library file left out of the
    // folder.
    std::filesystem::copy_file(WindowsBin() + "/tracesink.dll", alone.file("tracesink.dll"));
    Outcome lonely = Windows({"--lib", alone.path(), "--db", demo(), "tables"});
    EXPECT_EQ(lonely.status, 1);
    EXPECT_NE(lonely.err.find("rowkeeper.dll must lie beside"), std::string::npos) << lonely.err;
    // The library's log lines come from the tool's private log file, so they
    // carry the tool's prefix.
    EXPECT_NE(lonely.err.find("library log: "), std::string::npos) << lonely.err;
    // 126 is the Windows code for a module that was not found. The line is the library's own,
    // passed on beside the tool's advice.
    EXPECT_NE(lonely.err.find("rowkeeper.dll Err = 126!"), std::string::npos) << lonely.err;
}

TEST_F(WineToolTest, FindsTheLibraryBesideItselfInAFolderPastMaxPath) {
    std::string folder = file(kWideName);
    while (folder.size() <= 300) folder += "/" + kWideName + " Ordner";  // longer than MAX_PATH (260)
    std::filesystem::create_directories(folder);
    // The program and its three DLLs move together and the command has no --lib, so the tool has
    // to work out its own folder to find the library.
    for (const char* name : {"merovin.exe", "merovin.dll", "tracesink.dll", "rowkeeper.dll"})
        std::filesystem::copy_file(WindowsBin() + "/" + name, folder + "/" + name);
    const std::vector<std::string> command = {"--db", demo(), "count", "Script"};
    Outcome deep = WindowsIn(folder, command);
    // The Linux tool serves as the reference here too: an added warning about the long path would
    // fail the comparison.
    ExpectSame(deep, Linux(command), folder);
}

// What a terminal showed of a Windows program under Wine's console: its
// control sequences (which also stand for the blanks) and blanks taken out.
std::string ConsoleText(const std::string& terminal) {
    std::string text;
    for (size_t i = 0; i < terminal.size(); ++i) {
        // A control sequence is ESC, an opening bracket, parameters and a closing letter. For
        // ESC[2Kab, i goes to the 2, the inner loop stops on the K, and the outer loop steps past
        // it to a.
        if (terminal[i] == '\x1b' && i + 1 < terminal.size() && terminal[i + 1] == '[') {
            i += 2;
            while (i < terminal.size() && !std::isalpha(static_cast<unsigned char>(terminal[i]))) ++i;
            continue;
        }
        // Newlines are kept, so lines still do not run together. Blanks go because the console may
        // draw them as cursor moves, which means the texts searched for must be written without
        // blanks as well.
        if (terminal[i] != ' ' && terminal[i] != '\r') text += terminal[i];
    }
    return text;
}

TEST_F(WineToolTest, OnAConsoleImportDrawsProgressAndAddWantsAFile) {
    if (testsupport::RunCommand("command -v script >/dev/null") != 0) MEROVIN_SKIP() << "no script(1) for a terminal";
    testsupport::WriteFile(file("demo.bundle.json"), Export(demo()));
    const std::string windows = "env -u MEROVIN_BUNDLE_KEY -u TRACESINK_LOG WINEDEBUG=-all " +
                                Quote(MEROVIN_WINE_LOADER) + " " + Quote(WindowsBin() + "/merovin.exe");
    auto onConsole = [](const std::string& command) {
        std::string terminal;
        // A tool that took the console for a pipe would wait for input for ever.
        testsupport::RunCommand("timeout 60 script -qec " + Quote(command) + " /dev/null </dev/null", &terminal);
        return ConsoleText(terminal);
    };
    const std::string total = std::to_string(TotalExampleItems());
    std::string import = onConsole(windows + " --db " + Quote(file("b.db")) + " import " + Quote(file("demo.bundle.json")));
    EXPECT_NE(import.find("importing[" + std::string(30, '#') + "]" + total + "/" + total + "items"), std::string::npos)
        << import;
    std::string add = onConsole(windows + " --db " + Quote(file("b.db")) + " add Script");
    EXPECT_NE(add.find("addreadsfromstandardinput,whichisaterminal"), std::string::npos) << add;
}

TEST_F(WineToolTest, ImportsOnlySystemDllsNoRuntimeNorOpenSsl) {
    std::string dump;
    ASSERT_EQ(testsupport::RunCommand("x86_64-w64-mingw32-objdump -p " + Quote(WindowsBin() + "/merovin.exe"), &dump), 0);
    // The comparison is exact, capitals included, so the names must be spelled as the program's
    // import table spells them.
    const std::vector<std::string> allowed = {"ADVAPI32.dll", "bcrypt.dll", "KERNEL32.dll", "msvcrt.dll",
                                              "SHELL32.dll"};
    int imports = 0;
    const std::string label = "DLL Name: ";
    for (size_t at = dump.find(label); at != std::string::npos; at = dump.find(label, at + 1)) {
        // The name runs from the end of the label to the end of the line. In "DLL Name:
        // bcrypt.dll" the newline is 20 past the label's start, and 20 less the label's 10 leaves
        // the 10 characters of the name.
        std::string name = dump.substr(at + label.size(), dump.find('\n', at) - at - label.size());
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << "merovin.exe imports " << name;
        ++imports;
    }
    // Without this, a dump whose wording had changed would give no names, and the loop would pass
    // without checking one.
    EXPECT_GT(imports, 0) << dump;
}

// The tool's private log files in the Wine prefix's temporary folders.
int LogFilesInTemp() {
    int count = 0;
    std::error_code error;
    const std::filesystem::path users = std::filesystem::path(std::getenv("WINEPREFIX")) / "drive_c" / "users";
    // The error_code overloads give an empty range where the plain ones would throw, so a user
    // folder without a Temp folder adds nothing to the count. WINEPREFIX is known to be set, as
    // SetUpTestSuite asserts it.
    for (const auto& user : std::filesystem::directory_iterator(users, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(user.path() / "Temp", error))
            if (entry.path().filename().string().rfind("merovin-log-", 0) == 0) ++count;
    }
    return count;
}

TEST_F(WineToolTest, LeavesOnlyTheLastRunsLogFileBehind) {
    // The library keeps its log open until the process ends, and Windows
    // deletes no open file: each run removes the files of the runs before.
    for (int run = 0; run < 3; ++run) EXPECT_EQ(Windows({"--db", demo(), "count", "Script"}).status, 0);
    // The last run cannot remove its own open file, so one is left, and not none. Another program
    // using the same prefix would disturb the count, which is why the prefix has to be this run's
    // own.
    EXPECT_EQ(LogFilesInTemp(), 1);
}

}  // namespace
}  // namespace tooltest

namespace tooltest {
namespace {

// Uses no fixture class, so neither the demo study nor the checks in WineToolTest are set up for
// it. It builds its own study in its own folder.
TEST(WineDamageTest, CheckAndSalvageSayWhatTheLinuxToolSaysAndLeaveTheStudyAlone) {
    testsupport::TempDir dir;
    DamageFixture fixture(dir.path());
    const int page = fixture.LeafOf("script_table");
    const std::set<std::int64_t> lost = fixture.LostWith(page, "script_table");
    // With no rows lost, the checks on what salvage kept would prove nothing.
    ASSERT_FALSE(lost.empty());
    const std::string damaged = dir.file("damaged.db");
    const std::string made = dir.file("new.db");
    fixture.DamagedCopy(page, damaged);
    // Taken after the damage and before any tool runs, so it is the state that both check and
    // salvage must leave alone.
    const std::string before = testsupport::ReadFile(damaged);

    // The same report, but for the integrity check's words, which are each SQLite's own.
    Outcome check = Windows({"--db", damaged, "check"});
    Outcome linuxCheck = Linux({"--db", damaged, "check"}, {});
    // Matches one whole line that names the damaged page, in upper or lower case. The two tools
    // may word it differently, but both must name the page.
    const std::regex integrity("integrity check: [^\n]*page " + std::to_string(page) + ": [^\n]*\n",
                               std::regex::icase);
    // The pointers let the loop edit both outcomes in place. The line is asserted before it is
    // removed, or a tool that never reported the page would pass the comparison below.
    for (Outcome* run : {&check, &linuxCheck}) {
        EXPECT_TRUE(std::regex_search(run->out, integrity)) << run->out;
        run->out = std::regex_replace(run->out, integrity, "");
    }
    ExpectSame(check, linuxCheck, "check");
    EXPECT_EQ(check.status, 1);
    Outcome salvage = Windows({"--db", damaged, "salvage", "--to", made});
    // The status is 1 although a new study was written, so a script can tell that rows are missing
    // from it.
    EXPECT_EQ(salvage.status, 1) << salvage.err;
    EXPECT_EQ(testsupport::ReadFile(damaged), before) << "the damaged study was written";

    Outcome listed = Linux({"--db", made, "list", "Script"}, {});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::set<std::int64_t> kept = IdsOfItems(listed.out, "study_script");
    // The counts add up to the whole table, and the loop below shows that no lost id was kept.
    // Together they leave no row unaccounted for.
    EXPECT_EQ(kept.size() + lost.size(), static_cast<size_t>(kScriptRows));
    for (std::int64_t id : lost) EXPECT_EQ(kept.count(id), 0u) << id;
    // The second salvage writes to the same name, so that messages naming it agree. The first
    // result is removed so that both tools start with no file there.
    std::filesystem::remove(made);
    ExpectSame(salvage, Linux({"--db", damaged, "salvage", "--to", made}, {}), "salvage");
}

}  // namespace
}  // namespace tooltest
