// The fleet tests run the built merovin against each back end: an SQLite
// file, and a real PostgreSQL server started by the test program itself.
#ifndef MEROVIN_TESTS_FLEET_FLEET_FIXTURE_H
#define MEROVIN_TESTS_FLEET_FLEET_FIXTURE_H

#include "postgres_server.h"
#include "tool/tool_runner.h"

#include <json/value.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fleettest {

using tooltest::Outcome;

enum class Backend { kSqlite, kPostgres };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

// "TABLE {compact item}" -> the number of hosts holding it, from report --json.
using Counts = std::map<std::string, long long>;

class FleetTest : public ::testing::TestWithParam<Backend> {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    bool postgres() const { return GetParam() == Backend::kPostgres; }
    const std::string& store() const { return store_; }
    const std::string& database() const { return database_; }  // on the server
    std::string file(const std::string& name) const { return dir_.file(name); }
    // The settings every run gets: the server's password.
    std::string env() const;
    PostgresServer* server() const { return server_.get(); }

    // merovin fleet VERB ARGS --fleet STORE.
    Outcome Fleet(const std::vector<std::string>& args, const std::string& extraEnv = "") const;
    // The same with --json, parsed by StrictJson; fails the test unless it
    // exits 0.
    Json::Value FleetJson(const std::vector<std::string>& args) const;
    Counts Report(const std::vector<std::string>& extra = {}) const;

    // A copy of the demo study filled from examples/.
    std::string DemoStudy(const std::string& name) const;
    // Adds one item document {"ROOT":{...}} to a study table.
    void AddItem(const std::string& db, const std::string& table, const std::string& itemJson) const;
    // A bundle file of the given "tables" member text.
    std::string WriteBundle(const std::string& name, const std::string& tablesJson) const;

    testsupport::TempDir dir_;

private:
    std::string store_;
    std::string database_;
    static testsupport::TempDir* master_;
    static std::unique_ptr<PostgresServer> server_;
};

std::string Compact(const Json::Value& value);

// A --json answer parsed as a strict reader would take it: the whole text
// well-formed UTF-8 (no overlong form, surrogate or stray byte, at any depth:
// member names too), JsonCpp's strict mode (one object or array, no comments,
// no duplicate member names, nothing after it). Fails the test otherwise.
Json::Value StrictJson(const std::string& text);

// Holds when the run ended with the expected status; when not, the failure
// shows what the tool printed on both streams.
::testing::AssertionResult Exits(const Outcome& run, int expected);

}  // namespace fleettest

#endif
