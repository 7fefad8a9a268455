#include "fleet_db.h"

#include <libpq-fe.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace fleet {
namespace {

const char* const kSecretKeywords[] = {"password", "sslpassword"};

bool IsSecret(const char* keyword) {
    for (const char* secret : kSecretKeywords)
        if (std::strcmp(keyword, secret) == 0) return true;
    return false;
}

// Turns %XX into its byte: in a%2Fb the digits give 2 * 16 + 15 = 47, a slash. A % without two hex
// digits after it is kept as it stands, so decoding has no failure to report.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The URL as a person reads it: everything between "://" and the last '@'
// is the user part, and what follows its first ':' the password.
bool WrittenPassword(const std::string& url, std::string* password) {
    size_t start = url.find("://");
    size_t at = url.rfind('@');
    if (start == std::string::npos || at == std::string::npos || at < start + 3) return false;
    size_t colon = url.find(':', start + 3);
    if (colon == std::string::npos || colon > at) return false;
    *password = PercentDecoded(url.substr(colon + 1, at - colon - 1));
    return true;
}

struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

[[noreturn]] void Unreadable(const std::string& why) {
    throw tool::ToolError("the fleet store URL " + why,
                          "write it as postgresql://USER[:PASSWORD]@[HOST][:PORT]/DB[?PARAM=VALUE&...], with the "
                          "characters / ? @ : # & % of a password percent-encoded (%2F %3F %40 %3A %23 %26 %25); "
                          "or leave the password out and give it in PGPASSWORD or ~/.pgpass");
}

}  // namespace

Param Param::Real(double value) {
    // 17 significant digits are enough to read a double back exactly: 0.1 becomes
    // 0.10000000000000001. The longest result, with a sign and a three-digit exponent, has 24
    // characters and fits the buffer.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return {Kind::kReal, text};
}

std::string Digest(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // The 32 raw bytes, not hex digits. They may hold a NUL, so the length is given, and a digest
    // has to be bound as bytes, not as text.
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

tool::ToolError ForeignSchemaError(const std::string& store, const std::string& what) {
    return tool::ToolError("the fleet store " + store + " holds " + what +
                               ", which merovin never makes: it was left as it is, and nothing of it was run",
                           "someone changed this file after merovin made it; see who can write it, and push every "
                           "host into a new store");
}

// item_id and body_id may be NULL because they start that way; FleetStore::RequireMatched counts
// those still NULL to find items that matched nothing. IF NOT EXISTS lets one connection stage
// more than once.
std::string StageTableSql(Dialect dialect) {
    const std::string bytes = dialect == Dialect::kPostgres ? "bytea" : "BLOB";
    return "CREATE TEMP TABLE IF NOT EXISTS fleet_stage (tbl integer NOT NULL, digest " + bytes +
           " NOT NULL, ident " + bytes + " NOT NULL, body_digest " + bytes + " NOT NULL, body " + bytes +
           " NOT NULL, item_id integer, body_id integer)";
}

namespace {

// "postgresql://" or "postgres://" in any letter case, as the URL libpq reads
// (which takes its scheme in lower case only).
bool SchemeUrl(const std::string& target, std::string* url) {
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        const size_t length = std::strlen(scheme);
        if (target.size() < length) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i)
            same = std::tolower(static_cast<unsigned char>(target[i])) == scheme[i];
        if (!same) continue;
        *url = scheme + target.substr(length);
        return true;
    }
    return false;
}

// libpq's keyword/value form ("host=DIR dbname=fleet password=..."): only a
// text made of keywords libpq knows parses, so a file's path never does.
bool KeywordValue(const std::string& target) {
    if (target.find('=') == std::string::npos) return false;
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(target.c_str(), &error));
    if (error) PQfreemem(error);
    return options != nullptr;
}

// The scheme-like start of target ("postgres:" of "postgres:user:pw@host"):
// two or more letters, digits, + - or . from a letter, then ':'. One letter is
// a drive ("C:\fleet.db"). "" when there is none.
std::string SchemeLike(const std::string& target) {
    size_t end = 0;
    while (end < target.size() && (std::isalnum(static_cast<unsigned char>(target[end])) ||
                                   target[end] == '+' || target[end] == '-' || target[end] == '.'))
        ++end;
    bool scheme = end >= 2 && end < target.size() && target[end] == ':' &&
                  std::isalpha(static_cast<unsigned char>(target[0]));
    return scheme ? target.substr(0, end + 1) : "";
}

// A store that reads as a URL but is none of the forms above is a typing
// error, not a file to make: nothing after its scheme is shown, as that part
// may hold a password.
void RefuseUrlLike(const std::string& target) {
    const std::string scheme = SchemeLike(target);
    const bool userAtHost = target.find('@') != std::string::npos && target.find(':') != std::string::npos;
    if (scheme.empty() && !userAtHost) return;
    throw tool::ToolError(
        "the fleet store given with --fleet " +
            (scheme.empty() ? std::string("holds '@' and ':' as a URL does")
                            : "starts with \"" + scheme + "\" as a URL does") +
            ", but is neither a postgresql:// (or postgres://) URL nor libpq's keyword=value form: it was not "
            "used, and no file was made",
        "write the URL as postgresql://USER@HOST/DB (the password in PGPASSWORD or ~/.pgpass), or give an "
        "SQLite file's path without a scheme or '@' and ':'");
}

}  // namespace

std::string MaskedUrl(const std::string& url) {
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(url.c_str(), &error));
    // libpq's reason may quote the part it could not read, which may be the
    // password: it is not shown.
    if (error) PQfreemem(error);
    if (!options) Unreadable("does not parse as a PostgreSQL connection URL");
    std::map<std::string, std::string> given;
    // PQconninfoParse fills in no defaults, so a val that is set came from the text itself. The
    // array ends at a null keyword.
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        if (option->val) given[option->keyword] = IsSecret(option->keyword) ? "***" : option->val;
    std::string written;
    // In u:a/b@h libpq stops at the slash and finds no password, so val is null; in u:a@b@h it
    // takes a, where a person reads a@b. Both end in Unreadable.
    if (WrittenPassword(url, &written)) {
        const PQconninfoOption* parsed = options.get();
        while (parsed->keyword && std::strcmp(parsed->keyword, "password") != 0) ++parsed;
        if (!parsed->val || written != parsed->val)
            Unreadable("holds a password with a character that libpq does not take raw there (/ or @)");
    }
    // Removes the part from given, so that what is left at the end is what belongs in the query
    // and no part is written twice.
    auto take = [&](const char* keyword) {
        auto found = given.find(keyword);
        if (found == given.end()) return std::string();
        std::string value = found->second;
        given.erase(found);
        return value;
    };
    std::string user = take("user"), password = take("password"), host = take("host"), port = take("port"),
                dbname = take("dbname");
    std::string name = "postgresql://";
    if (!user.empty() || !password.empty()) name += user + (password.empty() ? "" : ":" + password) + "@";
    bool hostInQuery = host.find_first_of("/,") != std::string::npos;  // a socket folder, or several hosts
    if (!hostInQuery) name += host + (port.empty() ? "" : ":" + port);
    name += "/" + dbname;
    std::string query;
    if (hostInQuery) given["host"] = host;
    if (hostInQuery && !port.empty()) given["port"] = port;
    for (const auto& [keyword, value] : given) query += (query.empty() ? "?" : "&") + keyword + "=" + value;
    return name + query;
}

ConnectionFacts ConnectionFactsOf(const std::string& url) {
    ConnectionFacts facts;
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(url.c_str(), &error));
    if (error) PQfreemem(error);
    if (!options) return facts;  // the connection itself says what is wrong
    std::map<std::string, std::string> given;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        if (option->val && *option->val) given[option->keyword] = option->val;
    auto setting = [&given](const char* keyword, const char* variable) {
        auto found = given.find(keyword);
        if (found != given.end()) return found->second;
        const char* value = std::getenv(variable);
        return std::string(value ? value : "");
    };
    facts.passwordInUrl = given.count("password") > 0;
    if (!setting("sslmode", "PGSSLMODE").empty() || !setting("service", "PGSERVICE").empty()) return facts;
    // A host that is a folder (or an abstract socket's @name) is a Unix socket,
    // where TLS has no part; no host at all is the default socket.
    bool tcp = !setting("hostaddr", "PGHOSTADDR").empty();
    const std::string hosts = setting("host", "PGHOST");
    for (size_t start = 0; start <= hosts.size() && !hosts.empty();) {
        const size_t end = std::min(hosts.find(',', start), hosts.size());
        const std::string host = hosts.substr(start, end - start);
        tcp = tcp || (!host.empty() && host[0] != '/' && host[0] != '@');
        start = end + 1;
    }
    facts.tcpWithoutSslMode = tcp;
    return facts;
}

std::unique_ptr<FleetDb> OpenFleetDb(const std::string& target, Access access) {
    std::string url;
    if (SchemeUrl(target, &url)) return OpenPostgres(url);
    if (KeywordValue(target)) return OpenPostgres(target);
    RefuseUrlLike(target);
    return OpenSqlite(target, access);
}

}  // namespace fleet
