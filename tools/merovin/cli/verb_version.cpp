#include "cli/verb_version.h"

#include "base/errors.h"
#include "platform/utf8.h"
#include "library/row_keeper_reader.h"
#include "system/os.h"

#include <merovin/merovin_version.h>
#include <json/version.h>
#include "merovin_build.h"

#ifdef MEROVIN_HAVE_FLEET
#include <libpq-fe.h>
#include <sqlite3.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>

namespace tool {
namespace {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(os::FilePath(path), std::ios::binary);
    if (!in) throw ToolError("cannot read the library file " + path, "check that it is there and readable");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One text answer of the executor, "" when the statement gave none.
std::string Answer(RowKeeperReader& keeper, const wchar_t* statement) {
    RowKeeperRows rows = keeper.Query(statement);
    std::string text;
    if (!rows.Next() || !platform::WideToUtf8(rows.Text(0), &text)) return "";
    return text;
}

}  // namespace

std::string BuildMarkIn(const std::string& fileBytes) {
    const std::string prefix = MEROVIN_BUILD_MARK_PREFIX;
    size_t start = fileBytes.find(prefix);
    if (start == std::string::npos) return "";
    start += prefix.size();
    size_t end = fileBytes.find('\0', start);
    if (end == std::string::npos || end - start > 200) return "";
    return fileBytes.substr(start, end - start);
}

int RunVersion(Verb& verb) {
    std::printf("merovin %s commit %s (host header %s)\n", MEROVIN_BUILD_VERSION, MEROVIN_BUILD_COMMIT,
                MEROVIN_VERSION_STRING);
    std::fflush(stdout);
    const std::string& library = verb.session().LibraryPath();
    const std::string mark = BuildMarkIn(ReadWholeFile(library));
    std::printf("library %s %s\n", mark.empty() ? "(no build mark: a build older than this tool)" : mark.c_str(),
                library.c_str());

    // Asked of the executor the library loads, so these are the versions the studies see.
    RowKeeperReader keeper(library);
    std::string reason;
    if (!keeper.Open(":memory:", &reason))
        throw ToolError("the database executor beside " + library + " cannot open a database: " + reason,
                        "reinstall the library and its companions from one build");
    const std::string sqlcipher = Answer(keeper, L"PRAGMA cipher_version");
    const std::string provider = Answer(keeper, L"PRAGMA cipher_provider");
    const std::string provided = Answer(keeper, L"PRAGMA cipher_provider_version");
    std::printf("SQLCipher %s (crypto %s %s)\n", sqlcipher.empty() ? "unknown" : sqlcipher.c_str(),
                provider.empty() ? "unknown" : provider.c_str(), provided.c_str());
    std::printf("SQLite %s\n", Answer(keeper, L"SELECT sqlite_version()").c_str());
    std::printf("JsonCpp %s\n", JSONCPP_VERSION_STRING);
#ifdef MEROVIN_HAVE_FLEET
    const int pq = PQlibVersion();
    std::printf("fleet: SQLite %s, libpq %d.%d\n", sqlite3_libversion(), pq / 10000, pq % 10000);
#endif
    return kExitDone;
}

}  // namespace tool
