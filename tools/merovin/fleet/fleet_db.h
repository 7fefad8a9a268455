// The fleet store's database, whichever server holds it: statements with
// typed parameters, rows back as bytes, and one bulk path that fills the
// connection's staging table. Both back ends run the same SQL text
// (placeholders $1, $2 ... numbered in order of first use).
#ifndef MEROVIN_TOOL_FLEET_FLEET_DB_H
#define MEROVIN_TOOL_FLEET_FLEET_DB_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fleet {

struct Param {
    enum class Kind { kInt, kReal, kText, kBytes };
    Kind kind;
    std::string data;  // the text or bytes; for numbers, their decimal form

    static Param Int(std::int64_t value) { return {Kind::kInt, std::to_string(value)}; }
    static Param Real(double value);
    static Param Text(std::string value) { return {Kind::kText, std::move(value)}; }
    static Param Bytes(std::string value) { return {Kind::kBytes, std::move(value)}; }
};
using Params = std::vector<Param>;

// A result: each value as its bytes (numbers in decimal, NULL as "").
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// One item of a push: its table (index in slot order), its identity under the
// table's uniqueness rule and its content without id.
struct StagedItem {
    int table;
    std::string ident;
    std::string body;
};

enum class Dialect { kPostgres, kSqlite };

class FleetDb {
public:
    virtual ~FleetDb() = default;
    virtual Dialect dialect() const = 0;
    // The store as messages name it, with any password masked.
    virtual const std::string& name() const = 0;

    virtual void Execute(const std::string& sql, const Params& params = {}) = 0;
    virtual Rows Query(const std::string& sql, const Params& params = {}) = 0;

    // Empties the temporary table fleet_stage(tbl, ident, body) of this
    // connection, creating it when missing, and loads items into it in bulk.
    virtual void Stage(const std::vector<StagedItem>& items) = 0;
};

// A postgresql:// (or postgres://) URL opens the server, anything else is the
// path of an SQLite file (created when missing). Throws tool::ToolError.
std::unique_ptr<FleetDb> OpenFleetDb(const std::string& target);

bool IsPostgresUrl(const std::string& target);

// The URL with the password of its user part and any password= parameter
// replaced by "***".
std::string RedactUrl(const std::string& url);

std::unique_ptr<FleetDb> OpenPostgres(const std::string& url);
std::unique_ptr<FleetDb> OpenSqlite(const std::string& path);

}  // namespace fleet

#endif
