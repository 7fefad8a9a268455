// The fleet store on a PostgreSQL server through libpq. Credentials come the
// way libpq takes them (the URL, PGPASSWORD, ~/.pgpass); messages name the
// server by its URL with the password masked.
#include "fleet_db.h"

#include "base/errors.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace fleet {
namespace {

// The server's fixed type numbers for its built-in types. Run declares every parameter with one of
// them, so the server needn't infer a type from the SQL; Query uses kBytea to tell which columns
// need decoding.
constexpr Oid kInt8 = 20, kText = 25, kBytea = 17, kFloat8 = 701;

struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// A null text gives "". libpq ends its messages with a newline, which would break the sentences
// that Fail and the constructor build around them.
std::string Trimmed(const char* text) {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

// One object owns one connection for its whole life. Ordinary statements go through Run; the COPY
// in Stage talks to libpq itself, as its rows are sent between two results. Errors of both end in
// Fail, which throws.
class PostgresDb : public FleetDb {
public:
    // The name is made first, so a URL that MaskedUrl refuses throws before any connection is
    // tried.
    explicit PostgresDb(const std::string& url) : name_(MaskedUrl(url)) {
        const ConnectionFacts facts = ConnectionFactsOf(url);
        if (facts.passwordInUrl)
            std::fprintf(stderr,
                         "merovin: warning: the password in the fleet URL can be read by every user of this "
                         "machine (from the process list); leave it out of the URL and keep it in ~/.pgpass "
                         "(PGPASSFILE) or a service file instead\n");
        // The keywords after the URL override it: a fixed application name, so
        // that an administrator can tell the tool's sessions apart. Over TCP,
        // TLS with the server's certificate and name checked unless told
        // otherwise: libpq's own default (prefer) falls back to plain text
        // without a word and checks no certificate.
        const char* keys[] = {"dbname", "application_name", "connect_timeout", "sslmode", nullptr};
        const char* values[] = {url.c_str(), "merovin-fleet", "10", "verify-full", nullptr};
        // A null key ends libpq's list, so this drops sslmode alone and leaves the choice to the
        // URL, the environment, a service file or libpq's default.
        if (!facts.tcpWithoutSslMode) keys[3] = values[3] = nullptr;
        // The final 1 lets libpq expand the dbname value as a connection string; with 0 the whole
        // URL would be taken for a database's name.
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            std::string message = Trimmed(conn_ ? PQerrorMessage(conn_) : "out of memory");
            // The message is copied before this, since PQfinish frees the buffer it came from. The
            // destructor doesn't run for a constructor that throws, so the connection is released
            // here.
            PQfinish(conn_);
            const std::string tls = facts.tcpWithoutSslMode
                                        ? "; over TCP the tool asks for TLS with the server's certificate checked "
                                          "(sslmode=verify-full): give the certificate of the server's CA as "
                                          "sslrootcert=FILE in the URL or in ~/.postgresql/root.crt, or set sslmode in "
                                          "the URL or PGSSLMODE"
                                        : "";
            throw tool::ToolError("cannot connect to the fleet store " + name_ + ": " + message,
                                  "check that the server runs and that the URL names it; the password comes from "
                                  "~/.pgpass (PGPASSFILE), a service file, PGPASSWORD or the URL" + tls);
        }
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);  // no NOTICE chatter
        Run("SET client_min_messages = warning", {});
    }
    ~PostgresDb() override { PQfinish(conn_); }

    Dialect dialect() const override { return Dialect::kPostgres; }
    const std::string& name() const override { return name_; }

    void Execute(const std::string& sql, const Params& params) override { Run(sql, params); }

    // Run asks for results in text form, so numbers arrive in decimal already and only bytea
    // columns need decoding. The whole result is held by libpq while it is copied into rows.
    Rows Query(const std::string& sql, const Params& params) override {
        Result result = Run(sql, params);
        Rows rows;
        int columns = PQnfields(result.get());
        std::vector<bool> bytea(columns);
        for (int c = 0; c < columns; ++c) bytea[c] = PQftype(result.get(), c) == kBytea;
        int count = PQntuples(result.get());
        rows.reserve(count);
        for (int r = 0; r < count; ++r) {
            Row row(columns);
            for (int c = 0; c < columns; ++c) {
                // The row was made with empty strings, so a NULL stays "" and callers can't tell
                // it from an empty value.
                if (PQgetisnull(result.get(), r, c)) continue;
                const char* value = PQgetvalue(result.get(), r, c);
                if (!bytea[c]) {
                    row[c].assign(value, PQgetlength(result.get(), r, c));
                    continue;
                }
                size_t length = 0;
                // The server sends bytea as escaped text: \x6162 becomes the two bytes "ab". The
                // decoded length is needed because the bytes may include NUL.
                unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &length);
                if (!bytes) throw tool::ToolError("out of memory reading from " + name_);
                row[c].assign(reinterpret_cast<char*>(bytes), length);
                PQfreemem(bytes);
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Must run inside a transaction: SET LOCAL has no effect outside one. item_id and body_id
    // aren't in the COPY column list and so stay NULL.
    void Stage(const std::vector<StagedItem>& items) override {
        // What the push runs over the staged rows is planned for tables never
        // analysed (the stage, the items given up), whose guessed sizes made
        // PostgreSQL compile some statements to machine code: 0.1 s of a push
        // that needs 0.05 s of COPY. For the push's transaction only.
        Run("SET LOCAL jit = off", {});
        Run(StageTableSql(Dialect::kPostgres), {});
        Run("TRUNCATE fleet_stage", {});
        Result start(PQexec(conn_, "COPY fleet_stage (tbl, digest, ident, body_digest, body) FROM STDIN"));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN) Fail("COPY fleet_stage", start.get());
        std::string buffer;
        for (const auto& item : items) {
            // Decimal and hex digits need no COPY escaping, whatever bytes an item holds: a tab or
            // newline in an ident can't end its field or row.
            buffer += std::to_string(item.table);
            AppendByteaField(Digest(item.ident), &buffer);
            AppendByteaField(item.ident, &buffer);
            AppendByteaField(Digest(item.body), &buffer);
            AppendByteaField(item.body, &buffer);
            buffer += '\n';
            // Rows go out once about 1 MiB has gathered. Hex doubles the size, so a body of
            // 600,000 bytes passes the limit by itself.
            if (buffer.size() >= (1u << 20)) Send(&buffer);
        }
        Send(&buffer);
        // The null means a normal end; a message here would make the server fail the COPY.
        if (PQputCopyEnd(conn_, nullptr) != 1) Fail("COPY fleet_stage", nullptr);
        // Ending the copy only queues the end marker; whether the server took the rows is known
        // from this result.
        Result end(PQgetResult(conn_));
        if (PQresultStatus(end.get()) != PGRES_COMMAND_OK) Fail("COPY fleet_stage", end.get());
        while (PGresult* rest = PQgetResult(conn_)) PQclear(rest);
    }

private:
    // A bytea field of COPY's text format: \\x and the hex digits.
    static void AppendByteaField(const std::string& bytes, std::string* line) {
        // Byte 0x4a becomes "4a". The C literal below yields a tab, two backslashes and x; COPY
        // reads the two backslashes as one. Empty input gives an empty bytea, not NULL.
        static const char kHex[] = "0123456789abcdef";
        line->append("\t\\\\x");
        for (unsigned char byte : bytes) {
            line->push_back(kHex[byte >> 4]);
            line->push_back(kHex[byte & 15]);
        }
    }

    void Send(std::string* buffer) {
        if (buffer->empty()) return;
        if (PQputCopyData(conn_, buffer->data(), static_cast<int>(buffer->size())) != 1)
            Fail("COPY fleet_stage", nullptr);
        buffer->clear();
    }

    // The value pointers refer into params, which must outlive the call. Numbers travel as decimal
    // text that the server parses by the declared type.
    Result Run(const std::string& sql, const Params& params) {
        std::vector<Oid> types;
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const auto& param : params) {
            switch (param.kind) {
                case Param::Kind::kInt: types.push_back(kInt8); break;
                case Param::Kind::kReal: types.push_back(kFloat8); break;
                case Param::Kind::kText: types.push_back(kText); break;
                case Param::Kind::kBytes: types.push_back(kBytea); break;
            }
            values.push_back(param.data.c_str());  // text ends at its NUL; names are checked to hold none
            lengths.push_back(static_cast<int>(param.data.size()));
            formats.push_back(param.kind == Param::Kind::kBytes ? 1 : 0);  // bytes as they are
        }
        Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), types.data(), values.data(),
                                   lengths.data(), formats.data(), 0));
        // A null result reads as a fatal error here, so it reaches Fail as well.
        ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(sql, result.get());
        return result;
    }

    // Pass a null result when the error lies with the connection; its own message is then used.
    [[noreturn]] void Fail(const std::string& what, const PGresult* result) {
        std::string message = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
        if (message.empty()) message = Trimmed(PQerrorMessage(conn_));
        // Keeps the first two words: "INSERT INTO t ..." gives "INSERT INTO". With fewer than two
        // spaces the whole text stays.
        std::string first = what.substr(0, what.find(' ', what.find(' ') + 1));
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        // 40P01 deadlock_detected, 40001 serialization_failure.
        if (state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0))
            throw ConflictError("the fleet store " + name_ + " refused " + first + "...: " + message,
                                "nothing of this operation was kept; run it again");
        throw tool::ToolError("the fleet store " + name_ + " refused " + first + "...: " + message,
                              PQstatus(conn_) == CONNECTION_OK ? "nothing of this operation was kept"
                                                               : "the connection to the server was lost; nothing of "
                                                                 "this operation was kept");
    }

    std::string name_;
    PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<FleetDb> OpenPostgres(const std::string& url) { return std::make_unique<PostgresDb>(url); }

}  // namespace fleet
