#include "fleet_store.h"

#include "base/errors.h"

#include <merovin/merovin_tables.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <thread>

namespace fleet {
namespace {

std::int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Items and contents are indexed by the SHA-256 of their bytes (an identity
// or a content of any length fits the index) and matched on the bytes too.
// An item shows the content of the latest push among the hosts that hold it
// now (body_id); each host's own content of it stays with its row.
const char* const kPostgresSchema[] = {
    "CREATE TABLE fleet_hosts (host_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
    "name text NOT NULL UNIQUE, grp text NOT NULL, source text NOT NULL, pushed_at bigint NOT NULL, "
    "push_seq bigint NOT NULL)",
    "CREATE SEQUENCE fleet_push_seq",
    "CREATE TABLE fleet_items (item_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
    "tbl smallint NOT NULL, digest bytea NOT NULL, ident bytea NOT NULL, body_id integer, UNIQUE (tbl, digest))",
    "CREATE TABLE fleet_bodies (body_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
    "item_id integer NOT NULL, digest bytea NOT NULL, body bytea NOT NULL, UNIQUE (item_id, digest))",
    "CREATE TABLE fleet_host_items (host_id integer NOT NULL REFERENCES fleet_hosts ON DELETE CASCADE, "
    "item_id integer NOT NULL, body_id integer NOT NULL, PRIMARY KEY (host_id, item_id))",
    "CREATE INDEX fleet_host_items_by_item ON fleet_host_items (item_id)",  // the holders of an item
    "CREATE INDEX fleet_hosts_by_group ON fleet_hosts (grp)",
};

const char* const kSchemaTable = "CREATE TABLE fleet_schema (version integer NOT NULL)";

const char* const kSqliteSchema[] = {
    "CREATE TABLE fleet_hosts (host_id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, grp TEXT NOT NULL, "
    "source TEXT NOT NULL, pushed_at INTEGER NOT NULL, push_seq INTEGER NOT NULL)",
    "CREATE TABLE fleet_items (item_id INTEGER PRIMARY KEY, tbl INTEGER NOT NULL, digest BLOB NOT NULL, "
    "ident BLOB NOT NULL, body_id INTEGER, UNIQUE (tbl, digest))",
    "CREATE TABLE fleet_bodies (body_id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL, digest BLOB NOT NULL, "
    "body BLOB NOT NULL, UNIQUE (item_id, digest))",
    "CREATE TABLE fleet_host_items (host_id INTEGER NOT NULL REFERENCES fleet_hosts ON DELETE CASCADE, "
    "item_id INTEGER NOT NULL, body_id INTEGER NOT NULL, PRIMARY KEY (host_id, item_id)) WITHOUT ROWID",
    "CREATE INDEX fleet_host_items_by_item ON fleet_host_items (item_id)",
    "CREATE INDEX fleet_hosts_by_group ON fleet_hosts (grp)",
};

// A push that meets another push's locks in a deadlock is run again whole,
// up to this many times in all.
constexpr int kPushAttempts = 5;

// Placeholders numbered in the order the text uses them.
class SqlBuilder {
public:
    SqlBuilder& operator<<(const std::string& text) {
        sql_ += text;
        return *this;
    }
    SqlBuilder& Bind(Param param) {
        params_.push_back(std::move(param));
        sql_ += "$" + std::to_string(params_.size());
        return *this;
    }
    const std::string& sql() const { return sql_; }
    const Params& params() const { return params_; }

private:
    std::string sql_;
    Params params_;
};

}  // namespace

Transaction::Transaction(FleetDb& db, bool write) : db_(db) {
    if (db.dialect() == Dialect::kPostgres)
        db.Execute(write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    else
        db.Execute(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.Execute("ROLLBACK");
        } catch (const std::exception&) {
            // The connection is gone: the server has rolled back already.
        }
    }
}

void Transaction::Commit() {
    db_.Execute("COMMIT");
    open_ = false;
}

std::int64_t HostsForShare(double share, std::int64_t total) {
    // A small allowance, so that 0.3 of 10 hosts asks for 3, not 4.
    auto hosts = static_cast<std::int64_t>(std::ceil(share * static_cast<double>(total) - 1e-9));
    return std::max<std::int64_t>(hosts, 1);
}

FleetStore::FleetStore(std::unique_ptr<FleetDb> db, Access access) : db_(std::move(db)) { EnsureSchema(access); }

// The schema's version, 0 in a database without tables, kForeign in one
// that holds tables but no fleet tables. Read from the catalog tables with
// the statement's snapshot, so that a store another tool has just made is
// seen.
constexpr int kForeign = -1;

int FleetStore::FoundSchema() {
    bool postgres = db_->dialect() == Dialect::kPostgres;
    Row found = db_->Query(postgres ? "SELECT count(*) FILTER (WHERE tablename = 'fleet_schema'), count(*) "
                                      "FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"
                                    : "SELECT count(*) FILTER (WHERE name = 'fleet_schema'), count(*) "
                                      "FROM sqlite_master WHERE type = 'table'")
                    .at(0);
    if (Number(found.at(0)) == 0) return Number(found.at(1)) == 0 ? 0 : kForeign;
    Rows rows = db_->Query("SELECT max(version) FROM fleet_schema");
    return rows.empty() || rows[0][0].empty() ? kForeign : static_cast<int>(Number(rows[0][0]));
}

void FleetStore::RequireSchema(int found) {
    if (found == kForeign)
        throw tool::ToolError(name() + " is not a fleet store: it holds tables of its own and no fleet tables",
                              "it was left as it is; give the path or URL of a fleet store, or of a new file or "
                              "database, where push makes one");
    if (found > kSchemaVersion)
        throw tool::ToolError("the fleet store " + name() + " has schema version " + std::to_string(found) +
                                  "; this merovin knows versions up to " + std::to_string(kSchemaVersion),
                              "use the newer merovin that wrote it");
    if (found > 0 && found < kSchemaVersion)
        throw tool::ToolError("the fleet store " + name() + " has schema version " + std::to_string(found) +
                                  ", from an earlier merovin that indexed items in a way this one does not read",
                              "push every host again into a new store; the old one was left as it is");
}

// An SQLite store is a file anyone who could write it may have changed: every
// entry of its schema must be one this merovin makes, in the very words it
// makes it with (SQLite keeps each statement's text), or an index SQLite made
// for one of its tables' UNIQUE rules.
void FleetStore::RequireOwnSqliteSchema() {
    std::vector<std::string> own{kSchemaTable};
    own.insert(own.end(), std::begin(kSqliteSchema), std::end(kSqliteSchema));
    auto ownTable = [&](const std::string& name) {
        const std::string opening = "CREATE TABLE " + name + " (";
        return std::any_of(own.begin(), own.end(), [&](const std::string& sql) { return sql.rfind(opening, 0) == 0; });
    };
    for (const Row& entry : db_->Query("SELECT type, name, tbl_name, sql IS NULL, sql FROM sqlite_master")) {
        const std::string& type = entry.at(0);
        const std::string& entryName = entry.at(1);
        if (entry.at(3) == "1") {
            if (type == "index" && entryName.rfind("sqlite_autoindex_" + entry.at(2) + "_", 0) == 0 && ownTable(entry.at(2)))
                continue;
        } else if (std::find(own.begin(), own.end(), entry.at(4)) != own.end()) {
            continue;
        }
        const bool changed = type == "table" && ownTable(entryName);
        throw ForeignSchemaError(name(), "the " + type + " '" + entryName + "'" + (changed ? " as defined there" : ""));
    }
}

void FleetStore::EnsureSchema(Access access) {
    int found = FoundSchema();
    RequireSchema(found);
    if (found == kSchemaVersion) {
        if (db_->dialect() == Dialect::kSqlite) RequireOwnSqliteSchema();
        return;
    }
    if (access == Access::kRead) {
        empty_ = true;  // a new database: an empty fleet, and nothing is written to it
        return;
    }
    bool postgres = db_->dialect() == Dialect::kPostgres;
    Transaction transaction(*db_, true);
    if (postgres) db_->Execute("SELECT pg_advisory_xact_lock(7301120)");  // one creator at a time
    found = FoundSchema();  // another push may have made it meanwhile
    RequireSchema(found);
    if (found == 0) {
        db_->Execute(kSchemaTable);
        if (postgres)
            for (const char* statement : kPostgresSchema) db_->Execute(statement);
        else
            for (const char* statement : kSqliteSchema) db_->Execute(statement);
        db_->Execute("INSERT INTO fleet_schema (version) VALUES ($1)", {Param::Int(kSchemaVersion)});
    }
    transaction.Commit();
}

PushResult FleetStore::Push(const std::string& host, const std::string* group, const std::string& source,
                            std::int64_t pushedAt, const std::vector<StagedItem>& items) {
    for (int attempt = 1;; ++attempt) {
        try {
            return PushOnce(host, group, source, pushedAt, items);
        } catch (const ConflictError& error) {
            if (attempt == kPushAttempts) throw;
            std::string reason = error.what();
            std::fprintf(stderr, "merovin: push of host %s met another push (%s); trying again, attempt %d of %d\n",
                         host.c_str(), reason.substr(0, reason.find('\n')).c_str(), attempt + 1, kPushAttempts);
            // A pause of a random length, so that the pushes that met do not
            // meet again at once.
            std::uniform_int_distribution<int> pause(20, 200);
            std::random_device seed;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(seed) * attempt));
        }
    }
}

PushResult FleetStore::PushOnce(const std::string& host, const std::string* group, const std::string& source,
                                std::int64_t pushedAt, const std::vector<StagedItem>& items) {
    const bool postgres = db_->dialect() == Dialect::kPostgres;
    PushResult result;
    Transaction transaction(*db_, true);
    const std::string sequence =
        postgres ? "nextval('fleet_push_seq')" : "(SELECT coalesce(max(push_seq), 0) + 1 FROM fleet_hosts)";
    // Insert-or-find in one step, so that two first pushes of one host at
    // once cannot both insert it.
    Rows made = db_->Query(
        "INSERT INTO fleet_hosts (name, grp, source, pushed_at, push_seq) VALUES ($1, $2, $3, $4, " + sequence +
            ") ON CONFLICT (name) DO NOTHING RETURNING host_id",
        {Param::Text(host), Param::Text(group ? *group : ""), Param::Text(source), Param::Int(pushedAt)});
    result.newHost = !made.empty();
    std::int64_t hostId = 0;
    if (result.newHost) {
        hostId = Number(made[0][0]);
    } else {
        hostId = Number(db_->Query("SELECT host_id FROM fleet_hosts WHERE name = $1", {Param::Text(host)}).at(0).at(0));
        if (group)
            db_->Execute("UPDATE fleet_hosts SET grp = $1 WHERE host_id = $2", {Param::Text(*group), Param::Int(hostId)});
        db_->Execute("UPDATE fleet_hosts SET source = $1, pushed_at = $2, push_seq = " + sequence +
                         " WHERE host_id = $3",
                     {Param::Text(source), Param::Int(pushedAt), Param::Int(hostId)});
    }
    db_->Stage(items);
    // New items and contents go in one order, by table and digest, on every
    // push: two pushes that bring the same new items wait for one another
    // instead of each holding what the other needs.
    db_->Execute(
        "INSERT INTO fleet_items (tbl, digest, ident) SELECT tbl, digest, ident FROM fleet_stage "
        "ORDER BY tbl, digest ON CONFLICT (tbl, digest) DO NOTHING");
    db_->Execute(
        "UPDATE fleet_stage SET item_id = i.item_id FROM fleet_items i "
        "WHERE i.tbl = fleet_stage.tbl AND i.digest = fleet_stage.digest AND i.ident = fleet_stage.ident");
    RequireMatched("item_id", "identity");
    db_->Execute(
        "INSERT INTO fleet_bodies (item_id, digest, body) SELECT item_id, body_digest, body FROM fleet_stage "
        "ORDER BY item_id, body_digest ON CONFLICT (item_id, digest) DO NOTHING");
    db_->Execute(
        "UPDATE fleet_stage SET body_id = b.body_id FROM fleet_bodies b "
        "WHERE b.item_id = fleet_stage.item_id AND b.digest = fleet_stage.body_digest AND b.body = fleet_stage.body");
    RequireMatched("body_id", "content");

    // The items the host held before and holds no longer.
    db_->Execute("CREATE TEMP TABLE IF NOT EXISTS fleet_gone (item_id integer NOT NULL)");
    db_->Execute("DELETE FROM fleet_gone");
    db_->Execute(
        "INSERT INTO fleet_gone (item_id) SELECT item_id FROM fleet_host_items WHERE host_id = $1 "
        "AND item_id NOT IN (SELECT item_id FROM fleet_stage)",
        {Param::Int(hostId)});
    db_->Execute("DELETE FROM fleet_host_items WHERE host_id = $1", {Param::Int(hostId)});
    db_->Execute("INSERT INTO fleet_host_items (host_id, item_id, body_id) SELECT $1, item_id, body_id FROM fleet_stage",
                 {Param::Int(hostId)});

    // What each item shows: this push's content of what it carries (it is the
    // latest push), and for what the host gave up, the latest push's among
    // those who still hold it. On the server the rows to change are locked
    // first, in one order.
    if (postgres)
        db_->Execute(
            "SELECT j.item_id FROM fleet_items j WHERE j.item_id IN (SELECT s.item_id FROM fleet_stage s "
            "JOIN fleet_items k ON k.item_id = s.item_id WHERE k.body_id IS DISTINCT FROM s.body_id "
            "UNION SELECT item_id FROM fleet_gone) ORDER BY j.item_id FOR UPDATE");
    db_->Execute(
        "UPDATE fleet_items SET body_id = s.body_id FROM fleet_stage s "
        "WHERE fleet_items.item_id = s.item_id AND fleet_items.body_id IS DISTINCT FROM s.body_id");
    db_->Execute(
        "UPDATE fleet_items SET body_id = (SELECT hi.body_id FROM fleet_host_items hi "
        "JOIN fleet_hosts h ON h.host_id = hi.host_id WHERE hi.item_id = fleet_items.item_id "
        "ORDER BY h.push_seq DESC LIMIT 1) WHERE item_id IN (SELECT item_id FROM fleet_gone)");
    transaction.Commit();
    result.items = static_cast<std::int64_t>(items.size());
    return result;
}

void FleetStore::RequireMatched(const std::string& column, const std::string& what) {
    Rows unmatched = db_->Query("SELECT count(*) FROM fleet_stage WHERE " + column + " IS NULL");
    if (Number(unmatched.at(0).at(0)) != 0)
        throw tool::ToolError("the fleet store " + name() + " holds another " + what +
                                  " under the digest of one of this push's items: nothing was pushed",
                              "two different byte strings share a SHA-256 digest; keep this push's file and "
                              "report it");
}

std::vector<HostRow> FleetStore::Hosts(const std::string& group) {
    if (empty_) return {};
    SqlBuilder query;
    // Counted by host id and table alone, then joined to the hosts: the sort
    // that groups the rows carries two numbers instead of the host's texts.
    query << "SELECT h.name, h.grp, h.source, h.pushed_at, c.tbl, c.n FROM fleet_hosts h "
             "LEFT JOIN (SELECT hi.host_id, i.tbl, count(*) AS n FROM fleet_host_items hi "
             "JOIN fleet_items i ON i.item_id = hi.item_id GROUP BY hi.host_id, i.tbl) c ON c.host_id = h.host_id";
    if (!group.empty()) query << " WHERE h.grp = ", query.Bind(Param::Text(group));
    std::map<std::string, HostRow> byName;  // byte order of the names, the same on every back end
    db_->ForEachRow(query.sql(), query.params(), [&](const Row& row) {
        HostRow& host = byName[row[0]];
        if (host.perTable.empty()) {
            host = HostRow{row[0], row[1], row[2], Number(row[3]), {}};
            host.perTable.assign(std::size(kMerovinTables), 0);
        }
        if (!row[4].empty()) host.perTable.at(Number(row[4])) = Number(row[5]);
    });
    std::vector<HostRow> hosts;
    for (auto& entry : byName) hosts.push_back(std::move(entry.second));
    return hosts;
}

std::int64_t FleetStore::HostCount(const std::string& group) {
    if (empty_) return 0;
    SqlBuilder query;
    query << "SELECT count(*) FROM fleet_hosts";
    if (!group.empty()) query << " WHERE grp = ", query.Bind(Param::Text(group));
    return Number(db_->Query(query.sql(), query.params()).at(0).at(0));
}

bool FleetStore::FindHost(const std::string& host, HostRow* row) {
    if (empty_) return false;
    Rows rows = db_->Query("SELECT name, grp, source, pushed_at FROM fleet_hosts WHERE name = $1",
                           {Param::Text(host)});
    if (rows.empty()) return false;
    *row = HostRow{rows[0][0], rows[0][1], rows[0][2], Number(rows[0][3]), {}};
    return true;
}

std::vector<ItemRow> FleetStore::Counted(const std::string& having, std::int64_t bound, int table,
                                         bool learnedOnly, const std::string& group, bool withHolders) {
    // Counted once per item over the host-item rows; with holders, the rows of
    // the items that pass are joined back to name their hosts.
    SqlBuilder query;
    if (empty_) return {};
    query << "SELECT c.item_id, i.tbl, b.body, c.n" << (withHolders ? ", h.name" : "")
          << " FROM (SELECT hi.item_id, count(*) AS n FROM fleet_host_items hi";
    if (!group.empty())
        query << " JOIN fleet_hosts h ON h.host_id = hi.host_id WHERE h.grp = ", query.Bind(Param::Text(group));
    query << " GROUP BY hi.item_id";
    if (!having.empty()) query << " HAVING count(*) " << having << " ", query.Bind(Param::Int(bound));
    query << ") c JOIN fleet_items i ON i.item_id = c.item_id JOIN fleet_bodies b ON b.body_id = i.body_id";
    if (withHolders)
        query << " JOIN fleet_host_items hh ON hh.item_id = c.item_id JOIN fleet_hosts h ON h.host_id = hh.host_id";
    query << " WHERE " << (learnedOnly ? "i.tbl <> " + std::to_string(kTerminalInfoIndex) : "true");
    if (table >= 0) query << " AND i.tbl = ", query.Bind(Param::Int(table));
    if (withHolders && !group.empty()) query << " AND h.grp = ", query.Bind(Param::Text(group));
    query << (withHolders ? " ORDER BY c.n, i.tbl, b.body, c.item_id" : " ORDER BY c.n DESC, i.tbl, b.body");
    std::vector<ItemRow> items;
    for (const auto& row : db_->Query(query.sql(), query.params())) {
        std::int64_t id = Number(row[0]);
        if (items.empty() || items.back().itemId != id || !withHolders)
            items.push_back({id, static_cast<int>(Number(row[1])), row[2], Number(row[3]), {}});
        if (withHolders) items.back().hostNames.push_back(row[4]);
    }
    for (auto& item : items) std::sort(item.hostNames.begin(), item.hostNames.end());  // byte order
    return items;
}

std::vector<ItemRow> FleetStore::Report(int table, const std::string& group) {
    return Counted("", 0, table, false, group, false);
}

std::vector<ItemRow> FleetStore::Baseline(std::int64_t minHosts, const std::string& group) {
    return Counted(">=", minHosts, -1, true, group, false);
}

std::vector<ItemRow> FleetStore::Outliers(std::int64_t maxHosts, const std::string& group) {
    return Counted("<=", maxHosts, -1, true, group, true);
}

std::vector<ItemRow> FleetStore::HostItems(const std::string& host) {
    std::vector<ItemRow> items;
    for (auto& [name, held] : HeldItems(" AND h.name = ", Param::Text(host), true)) items = std::move(held);
    return items;
}

std::map<std::string, std::vector<ItemRow>> FleetStore::GroupHostItems(const std::string& group) {
    if (group.empty()) return HeldItems("", Param::Int(0), false);
    return HeldItems(" AND h.grp = ", Param::Text(group), false);
}

std::map<std::string, std::vector<ItemRow>> FleetStore::HeldItems(const std::string& where, Param value,
                                                                   bool withContent) {
    if (empty_) return {};
    SqlBuilder query;
    query << "SELECT h.name, i.item_id, i.tbl" << (withContent ? ", b.body" : "")
          << " FROM fleet_host_items hi JOIN fleet_hosts h ON h.host_id = hi.host_id "
             "JOIN fleet_items i ON i.item_id = hi.item_id"
          << (withContent ? " JOIN fleet_bodies b ON b.body_id = i.body_id" : "") << " WHERE i.tbl <> "
          << std::to_string(kTerminalInfoIndex);
    if (!where.empty()) query << where, query.Bind(std::move(value));
    if (withContent) query << " ORDER BY i.tbl, b.body";
    std::map<std::string, std::vector<ItemRow>> held;
    std::vector<ItemRow>* last = nullptr;  // the rows of one host mostly come together
    const std::string* lastName = nullptr;
    db_->ForEachRow(query.sql(), query.params(), [&](const Row& row) {
        if (!last || *lastName != row[0]) {
            auto entry = held.try_emplace(row[0]).first;
            last = &entry->second;
            lastName = &entry->first;
        }
        last->push_back({Number(row[1]), static_cast<int>(Number(row[2])), withContent ? row[3] : std::string(), 1, {}});
    });
    return held;
}

}  // namespace fleet
