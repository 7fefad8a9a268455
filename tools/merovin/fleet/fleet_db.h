// The fleet store's database, whichever server holds it: statements with
// typed parameters, rows back as bytes, and one bulk path that fills the
// connection's staging table. Both back ends run the same SQL text
// (placeholders $1, $2 ... numbered in order of first use).
#ifndef MEROVIN_TOOL_FLEET_FLEET_DB_H
#define MEROVIN_TOOL_FLEET_FLEET_DB_H

#include "base/errors.h"

#include <cstdint>
#include <functional>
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

// A deadlock or serialization failure on the server: the transaction was
// rolled back, and running it again from the start may well succeed.
class ConflictError : public tool::ToolError {
public:
    using tool::ToolError::ToolError;
};

// Reading verbs open an existing store and never change it; only push may
// make a new one.
enum class Access { kRead, kWrite };

class FleetDb {
public:
    virtual ~FleetDb() = default;
    virtual Dialect dialect() const = 0;
    // The store as messages name it, with any password masked.
    virtual const std::string& name() const = 0;

    virtual void Execute(const std::string& sql, const Params& params = {}) = 0;
    virtual Rows Query(const std::string& sql, const Params& params = {}) = 0;
    // The same rows handed to visit one at a time (each valid during its
    // call), so that a large result is never held whole where the back end
    // reads row by row.
    virtual void ForEachRow(const std::string& sql, const Params& params, const std::function<void(const Row&)>& visit) {
        for (const Row& row : Query(sql, params)) visit(row);
    }

    // Empties the temporary table fleet_stage of this connection, creating it
    // when missing, and loads items into it in bulk: (tbl, digest, ident,
    // body_digest, body), the digests those of Digest, and item_id and
    // body_id NULL for the push to fill in.
    virtual void Stage(const std::vector<StagedItem>& items) = 0;
};

// SHA-256 of the bytes: what the store indexes an identity or a content by,
// so that an item of any length fits the index of either server.
std::string Digest(const std::string& bytes);

// The refusal of a store whose schema holds what (e.g. "the view 'v'"),
// which no merovin made.
tool::ToolError ForeignSchemaError(const std::string& store, const std::string& what);

// The stage's table, the same on both back ends but for the byte type.
std::string StageTableSql(Dialect dialect);

// A postgresql:// (or postgres://) URL, its scheme in any letter case, or
// libpq's keyword/value form ("host=DIR dbname=fleet ..."), opens the server.
// Anything else that reads as a URL (a scheme-like "word:" start, or '@' with
// ':') is refused; the rest is the path of an SQLite file, which must be a
// regular file or a new path (made for kWrite only). Throws tool::ToolError.
std::unique_ptr<FleetDb> OpenFleetDb(const std::string& target, Access access);

// The URL as libpq reads it, for messages: its parts and parameters with the
// values of password and sslpassword replaced by "***". Throws
// tool::ToolError (naming no part of the URL that could hold a password) when
// libpq cannot parse it, or when it holds a password that libpq would read
// otherwise than a person does (a raw / or @ in it: it must be
// percent-encoded).
std::string MaskedUrl(const std::string& url);

// How a PostgreSQL connection string reaches its server, for what the tool
// adds to it: whether it holds a password itself (which every local user can
// read from the process list), and whether it goes over TCP without saying how
// TLS is to be used (in the string, PGSSLMODE, or a service file).
struct ConnectionFacts {
    bool passwordInUrl = false;
    bool tcpWithoutSslMode = false;
};
ConnectionFacts ConnectionFactsOf(const std::string& url);

std::unique_ptr<FleetDb> OpenPostgres(const std::string& url);
std::unique_ptr<FleetDb> OpenSqlite(const std::string& path, Access access);

}  // namespace fleet

#endif
