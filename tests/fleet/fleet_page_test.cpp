// merovin fleet page, rendered by a real Chromium (headless, with no network
// when the test runs as root): its DOM against the fleet's --json answers,
// item texts that try to be markup, the requests the page makes (none), and
// a 1,000-station fleet's screenshot.
#include "fleet_fixture.h"
#include "support/skip.h"

#include "fleet_store.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fleettest {
namespace {

// An item text that would run, load or shape the page were it markup.
const char kHostileProcess[] =
    R"({"processname":"C:\\<script>document.title='PWNED'</script><img src=http://127.0.0.1:9/x.png>\"'&amp;.exe",)"
    R"("size":1,"md5":"bb"})";

bool HaveChromium() { return testsupport::RunCommand("command -v chromium >/dev/null 2>&1") == 0; }

// Skips (fails under CI) where Debian's chromium is not installed.
#define REQUIRE_CHROMIUM()                                                                                  \
    do {                                                                                                    \
        if (!HaveChromium() && std::getenv("CI")) FAIL() << "chromium is not installed; scripts/setup installs it"; \
        if (!HaveChromium()) MEROVIN_SKIP() << "chromium is not installed; scripts/setup installs it";      \
    } while (0)

// Chromium on url with a fresh profile, no extensions, no background
// services; as root without its sandbox (it refuses to start otherwise) and
// in a network namespace of its own. Returns its exit status.
int Chromium(const testsupport::TempDir& dir, const std::string& flags, const std::string& url, std::string* out) {
    const bool root = ::geteuid() == 0;
    const std::string profile = dir.file("profile-" + std::to_string(std::rand()));
    std::string command = std::string(root ? "unshare -n " : "") +
                          "env DBUS_SESSION_BUS_ADDRESS=disabled: timeout 120 chromium --headless --disable-gpu "
                          "--no-first-run --disable-background-networking --disable-component-update --disable-sync "
                          "--disable-extensions --user-data-dir=" +
                          tooltest::Quote(profile) + (root ? " --no-sandbox " : " ") + flags + " " +
                          tooltest::Quote(url) + " 2>/dev/null";
    return testsupport::RunCommand(command, out);
}

struct Shot {
    double wall = 0;
    double cpu = 0;  // of Chromium and its helper processes, user and system
};

double ChildrenCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Shot Screenshot(const testsupport::TempDir& dir, const std::string& page, const std::string& png) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ChildrenCpu();
    EXPECT_EQ(Chromium(dir, "--window-size=1400,2000 --screenshot=" + tooltest::Quote(png), "file://" + page, nullptr), 0);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), ChildrenCpu() - cpu};
}

using FleetPage = FleetTest;

TEST_P(FleetPage, ShowsEveryAnswerAsTextAndAsksForNothing) {
    REQUIRE_CHROMIUM();
    const std::string a = DemoStudy("a.db"), b = DemoStudy("b.db"), c = DemoStudy("c.db"), d = DemoStudy("d.db");
    AddItem(b, "WhiteProcess", kHostileProcess);
    AddItem(c, "Script", R"({"fullpath":"C:\\only-c.bat"})");
    ASSERT_TRUE(Exits(Fleet({"push", a, "--host", "ENG-WS-03", "--group", "line 3"}), 0));
    ASSERT_TRUE(Exits(Fleet({"push", b, "--host", "HMI<b>03A", "--group", "line 3"}), 0));
    ASSERT_TRUE(Exits(Fleet({"push", c, "--host", "HMI-03B", "--group", "line 3"}), 0));
    ASSERT_TRUE(Exits(Fleet({"push", d, "--host", "LONER"}), 0));  // no group
    // A text that is not UTF-8 inside an item reaches the page as --json shows it.
    ASSERT_TRUE(Exits(Fleet({"push", WriteBundle("odd.json", std::string("{\"UsbStorage\":[{\"hardwareid\":\"X\","
                                                                         "\"n\":{\"k\xff\":\"\xfe\"}}]}")),
                             "--host", "ODD"}),
                      0));

    const std::string page = file("fleet page.html");
    Outcome written = Fleet({"page", "--out", page});
    ASSERT_TRUE(Exits(written, 0));
    EXPECT_NE(written.out.find("page of 5 hosts"), std::string::npos) << written.out;

    Json::Value answers;
    answers["hosts"] = FleetJson({"hosts"});
    answers["report"] = FleetJson({"report"});
    answers["outliers"] = FleetJson({"outliers"});
    for (const auto& host : answers["hosts"]["hosts"]) answers["drift"].append(FleetJson({"drift", host["host"].asString()}));
    testsupport::WriteFile(file("answers.json"), Compact(answers));

    std::string dom;
    ASSERT_EQ(Chromium(dir_, "--log-net-log=" + tooltest::Quote(file("net.json")) + " --dump-dom",
                       "file://" + page, &dom),
              0);
    testsupport::WriteFile(file("dom.html"), dom);
    // The script ran: it put a filter box above each sortable table.
    EXPECT_NE(dom.find("<input type=\"search\""), std::string::npos);
    EXPECT_EQ(dom.find("PWNED</title>"), std::string::npos);
    std::string checked;
    EXPECT_EQ(testsupport::RunCommand("python3 " + tooltest::Quote(std::string(testsupport::kSourceDir) +
                                                                   "/tests/fleet/page_check.py") +
                                          " " + tooltest::Quote(file("dom.html")) + " " +
                                          tooltest::Quote(file("answers.json")) + " " + tooltest::Quote(file("net.json")),
                                      &checked, true),
              0)
        << checked;
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetPage, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

// A fleet of 1,000 stations in four groups, made through the store itself
// (a push per station through the tool would take minutes): 80 common
// learned items, each station lacking a few and some holding a rare one.
void MakeLargeFleet(const std::string& path) {
    fleet::FleetStore store(fleet::OpenFleetDb(path, fleet::Access::kWrite), fleet::Access::kWrite);
    for (int station = 0; station < 1000; ++station) {
        std::vector<fleet::StagedItem> items;
        auto add = [&](int table, const std::string& body) { items.push_back({table, body, body}); };
        add(0, "{\"onlyid\":\"WS-" + std::to_string(station) + "\"}");
        for (int common = 0; common < 80; ++common)
            if ((station * 7 + common) % 41 != 0)
                add(1 + common % 12, "{\"processname\":\"C:\\\\Apps\\\\tool" + std::to_string(common) + ".exe\"}");
        if (station % 37 == 0) add(1, "{\"processname\":\"C:\\\\Temp\\\\rare" + std::to_string(station) + ".exe\"}");
        const std::string group = "line" + std::to_string(station % 4);
        store.Push("WS-" + std::to_string(station), &group, "bundle", 1767225600 + station, items);
    }
}

TEST(FleetPageLarge, AThousandStationsArePaintedWithinFiveSeconds) {
    REQUIRE_CHROMIUM();
    testsupport::TempDir dir;
    const std::string store = dir.file("fleet.db"), page = dir.file("page.html");
    MakeLargeFleet(store);
    Outcome written = tooltest::Merovin({"fleet", "page", "--fleet", store, "--out", page});
    ASSERT_TRUE(Exits(written, 0));
    const auto size = std::filesystem::file_size(page);
    EXPECT_LT(size, 1024u * 1024u) << "a few hundred KB for 1,000 stations";

    // Chromium's own start, then the same with the page. What the page costs
    // is the difference in processor time of Chromium and its helpers; on a
    // loaded machine their wall-clock time grows with the load, not the page.
    testsupport::WriteFile(dir.file("blank.html"), "<!DOCTYPE html><title>blank</title>");
    const Shot blank = Screenshot(dir, dir.file("blank.html"), dir.file("blank.png"));
    const Shot painted = Screenshot(dir, page, dir.file("page.png"));
    const std::string png = testsupport::ReadFile(dir.file("page.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::printf("page of 1,000 stations: %llu bytes; screenshot %.2f s (%.2f s of processor time), of a blank page "
                "%.2f s (%.2f s)\n",
                static_cast<unsigned long long>(size), painted.wall, painted.cpu, blank.wall, blank.cpu);
    EXPECT_LT(painted.cpu - blank.cpu, 5.0) << "processor time " << painted.cpu << " s, blank page " << blank.cpu;
}

}  // namespace
}  // namespace fleettest
