#include "fleet_fixture.h"
#include "support/skip.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fleettest {

testsupport::TempDir* FleetTest::master_ = nullptr;
std::unique_ptr<PostgresServer> FleetTest::server_;

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::kPostgres ? "Postgres" : "Sqlite";
}

std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

namespace {

// The offset of the first byte that is not part of a well-formed UTF-8
// sequence (Unicode's table 3-7), or npos.
size_t FirstBadUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        if (length == 0 || at + length > text.size()) return at;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return at;
        }
        at += length;
    }
    return std::string::npos;
}

}  // namespace

Json::Value StrictJson(const std::string& text) {
    const size_t bad = FirstBadUtf8(text);
    EXPECT_EQ(bad, std::string::npos) << "not UTF-8 at byte " << bad << ": " << text;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string error;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &error)) << error << "\n" << text;
    return root;
}

::testing::AssertionResult Exits(const Outcome& run, int expected) {
    if (run.status == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the tool exited " << run.status << ", not " << expected
                                         << "\n--- its standard error:\n" << run.err
                                         << "\n--- its standard output:\n" << run.out;
}

void FleetTest::SetUpTestSuite() {
    master_ = new testsupport::TempDir;
    for (const auto& table : testsupport::StudyTables()) {
        const std::string example = testsupport::ExampleFile(table);
        if (example.empty()) continue;
        Outcome run = tooltest::Merovin({"--db", master_->file("demo.db"), "add", table.key, example});
        ASSERT_TRUE(Exits(run, 0));
    }
}

void FleetTest::TearDownTestSuite() {
    server_.reset();
    delete master_;
    master_ = nullptr;
}

void FleetTest::SetUp() {
    ASSERT_NE(master_, nullptr);
    if (!postgres()) {
        store_ = dir_.file("fleet.db");
        return;
    }
    // Under CI a missing server is a failure: a skip would read as green.
    if (!PostgresServer::Available() && std::getenv("CI"))
        FAIL() << "PostgreSQL 15 server binaries are not installed (/usr/lib/postgresql/15/bin) and CI is set; "
                  "scripts/setup installs postgresql-15";
    if (!PostgresServer::Available())
        MEROVIN_SKIP() << "PostgreSQL 15 server binaries are not installed (/usr/lib/postgresql/15/bin); "
                        "scripts/setup installs postgresql-15";
    if (!server_) server_ = PostgresServer::Start();
    ASSERT_TRUE(server_) << "no PostgreSQL server";
    database_ = server_->CreateDatabase();
    store_ = "postgresql://merovin@/" + database_ + "?host=" + server_->socketDir();
}

std::string FleetTest::env() const {
    return server_ && postgres() ? "PGPASSWORD=" + tooltest::Quote(server_->password()) : "";
}

Outcome FleetTest::Fleet(const std::vector<std::string>& args, const std::string& extraEnv) const {
    std::vector<std::string> words{"fleet"};
    words.insert(words.end(), args.begin(), args.end());
    words.push_back("--fleet");
    words.push_back(store_);
    return tooltest::Merovin(words, {env() + " " + extraEnv, ""});
}

Json::Value FleetTest::FleetJson(const std::vector<std::string>& args) const {
    std::vector<std::string> words = args;
    words.push_back("--json");
    Outcome run = Fleet(words);
    EXPECT_TRUE(Exits(run, 0));
    return StrictJson(run.out);
}

Counts FleetTest::Report(const std::vector<std::string>& extra) const {
    std::vector<std::string> args{"report"};
    args.insert(args.end(), extra.begin(), extra.end());
    Json::Value report = FleetJson(args);
    // The share's denominator comes from the host listing of the same group, not
    // from the report's own total, so a report that counts its hosts wrongly fails.
    std::vector<std::string> listing{"hosts"};
    for (size_t i = 0; i + 1 < extra.size(); ++i)
        if (extra[i] == "--group") listing.insert(listing.end(), {"--group", extra[i + 1]});
    const auto hosts = static_cast<long long>(FleetJson(listing)["hosts"].size());
    EXPECT_EQ(report["hosts"].asInt64(), hosts) << "hosts in the report of group \"" << report["group"].asString() << "\"";
    Counts counts;
    for (const auto& item : report["items"]) {
        std::string key = item["table"].asString() + " " + Compact(item["item"]);
        EXPECT_EQ(counts.count(key), 0u) << "listed twice: " << key;
        counts[key] = item["hosts"].asInt64();
        EXPECT_GE(counts[key], 1) << key;
        EXPECT_LE(counts[key], hosts) << key;
        if (hosts > 0) {
            EXPECT_DOUBLE_EQ(item["share"].asDouble(), static_cast<double>(counts[key]) / static_cast<double>(hosts))
                << key;
        }
    }
    return counts;
}

std::string FleetTest::DemoStudy(const std::string& name) const {
    std::filesystem::copy_file(master_->file("demo.db"), file(name));
    return file(name);
}

void FleetTest::AddItem(const std::string& db, const std::string& table, const std::string& itemJson) const {
    std::string rootKey;
    for (const auto& t : testsupport::StudyTables())
        if (table == t.key) rootKey = t.rootKey;
    std::string input = file("item.json");
    testsupport::WriteFile(input, "{\"" + rootKey + "\":" + itemJson + "}");
    Outcome run = tooltest::Merovin({"--db", db, "add", table, input});
    ASSERT_TRUE(Exits(run, 0));
}

std::string FleetTest::WriteBundle(const std::string& name, const std::string& tablesJson) const {
    testsupport::WriteFile(file(name), "{\"format\":\"merovin-study\",\"version\":1,\"tables\":" + tablesJson + "}\n");
    return file(name);
}

}  // namespace fleettest
