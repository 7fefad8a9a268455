// The fleet: hosts, the distinct items seen on any of them, and which host
// holds which item as of its latest push. Every count is computed by the
// database from the host-item rows.
#ifndef MEROVIN_TOOL_FLEET_FLEET_STORE_H
#define MEROVIN_TOOL_FLEET_FLEET_STORE_H

#include "fleet_db.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fleet {

constexpr int kSchemaVersion = 2;

// TerminalInfo (slot 0) describes the workstation itself; it is counted in
// reports but is not one of the learned items that outliers, baselines and
// drift are about.
constexpr int kTerminalInfoIndex = 0;

struct HostRow {
    std::string name;
    std::string group;
    std::string source;  // "study" or "bundle"
    std::int64_t pushedAt = 0;
    std::vector<std::int64_t> perTable;  // items per table, slot order
};

struct ItemRow {
    std::int64_t itemId = 0;
    int table = 0;
    std::string content;  // compact JSON without id
    std::int64_t hosts = 0;
    std::vector<std::string> hostNames;  // outliers only
};

struct PushResult {
    std::int64_t items = 0;
    bool newHost = false;
};

// One transaction; rolled back unless committed. A read transaction sees
// the store as of one moment.
class Transaction {
public:
    Transaction(FleetDb& db, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    FleetDb& db_;
    bool open_ = true;
};

// An empty group means every host.
class FleetStore {
public:
    // Opens the store; kWrite makes its schema in a new database. A database
    // that holds other tables and no fleet tables is refused either way;
    // read, a new one is an empty fleet.
    FleetStore(std::unique_ptr<FleetDb> db, Access access);

    const std::string& name() const { return db_->name(); }
    FleetDb& db() { return *db_; }

    // Replaces the host's snapshot in one transaction, run again (saying so
    // on standard error) when it meets another push in a deadlock. group
    // null: a new host gets "", a known one keeps its group. Each item shows
    // the content of the latest push among the hosts that hold it.
    PushResult Push(const std::string& host, const std::string* group, const std::string& source,
                    std::int64_t pushedAt, const std::vector<StagedItem>& items);

    std::vector<HostRow> Hosts(const std::string& group);
    std::int64_t HostCount(const std::string& group);
    bool FindHost(const std::string& host, HostRow* row);

    // Every distinct item held by a host of the group, most common first;
    // table < 0: all tables.
    std::vector<ItemRow> Report(int table, const std::string& group);
    // Learned items held by 1..maxHosts hosts of the group, with those hosts.
    std::vector<ItemRow> Outliers(std::int64_t maxHosts, const std::string& group);
    // Learned items held by at least minHosts hosts of the group.
    std::vector<ItemRow> Baseline(std::int64_t minHosts, const std::string& group);
    // The learned items of one host, in slot then content order.
    std::vector<ItemRow> HostItems(const std::string& host);
    // The same of every host of the group, by host name, without their
    // contents (the report of the group holds them) and in no order.
    std::map<std::string, std::vector<ItemRow>> GroupHostItems(const std::string& group);

private:
    void EnsureSchema(Access access);
    int FoundSchema();
    void RequireSchema(int found);
    void RequireOwnSqliteSchema();
    PushResult PushOnce(const std::string& host, const std::string* group, const std::string& source,
                        std::int64_t pushedAt, const std::vector<StagedItem>& items);
    // Throws unless every staged item found its row by column.
    void RequireMatched(const std::string& column, const std::string& what);
    // The learned items of the hosts that where (" AND ... = ") with value
    // picks, or of every host when where is empty.
    std::map<std::string, std::vector<ItemRow>> HeldItems(const std::string& where, Param value, bool withContent);
    std::vector<ItemRow> Counted(const std::string& having, std::int64_t bound, int table, bool learnedOnly,
                                 const std::string& group, bool withHolders);

    std::unique_ptr<FleetDb> db_;
    bool empty_ = false;  // read from a database that has no fleet tables yet
};

// The fewest hosts out of total that make at least share of them.
std::int64_t HostsForShare(double share, std::int64_t total);

}  // namespace fleet

#endif
