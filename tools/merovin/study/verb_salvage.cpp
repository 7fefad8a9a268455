// salvage: every row of a damaged study that can still be read, into a new study.
//
// The rows are read around the damage from a private copy of the study
// (damaged_study.h) and stored, values as they stand, in a private
// intermediate study of the same schema. The library reads that one page by
// page and its own list documents go to NEW through Add<T>List: the items are
// exactly those the library makes of the rows, and NEW is written only by the
// library's add path.
#include "study/verbs.h"

#include "base/errors.h"
#include "study/damaged_study.h"
#include "study/table_reader.h"
#include "system/os.h"

#include <merovin/merovin.h>

#include <cstdio>

namespace tool {
namespace {

constexpr int kKeyWidth = 24;  // the longest table key, and room

// Copies the readable rows of every table into an intermediate study at path.
std::vector<TableRead> Rescue(Session& session, const std::string& damagedPath, const PrivateDirectory& dir,
                              const std::string& path) {
    DamagedStudy damaged(session, damagedPath, dir);
    RowKeeperReader rescued(session.LibraryPath());
    std::string reason;
    auto require = [&](bool ok) {
        if (!ok)
            throw ToolError("cannot write the rows read into " + path + ": " + reason,
                            "it lies in the temporary directory (TMPDIR, TEMP), which needs room for the study");
    };
    require(rescued.Open(path, &reason));
    require(rescued.Exec(L"begin;", &reason));
    std::vector<TableRead> reads;
    for (const auto& table : AllTables()) {
        const std::wstring create = damaged.CreateStatement(table);
        if (create.empty()) {
            reads.push_back(TableRead{false, 0, {}});
            continue;
        }
        require(rescued.Exec(create, &reason));
        const std::wstring insert = L"insert into " + QuotedName(table.sqlTable) + L" values (";
        reads.push_back(damaged.ReadTable(table, [&](const std::wstring& values) {
            require(rescued.Exec(insert + values + L")", &reason));
        }));
    }
    require(rescued.Exec(L"commit;", &reason));
    return reads;
}

// Adds every row of source to target through the library, table by table.
void AddEverything(Study& source, Study& target) {
    for (const auto& table : AllTables()) {
        const std::string slot = SlotName(table, "Get%Page");
        for (int page = 1;; ++page) {
            LibraryText text = source.Page(table, page, kReadPageSize);
            const Json::ArrayIndex items = ItemsOfListDocument(text.text(), table, slot).size();
            if (items > 0) target.AddList(table, std::string(text.text()));
            if (items < static_cast<Json::ArrayIndex>(kReadPageSize)) break;
        }
    }
}

}  // namespace

int RunSalvage(Verb& verb) {
    Session& session = verb.session();
    const Invocation& inv = verb.invocation();
    const std::string& to = verb.options<SalvageOptions>().to;  // never empty: its row requires it
    if (os::SameFile(to, inv.db))
        throw ToolError("will not salvage " + inv.db + " into " + to + ": it is the damaged study itself",
                        "give --to the path of a study that does not exist yet; " + inv.db + " was left as it was");
    const os::PathFacts target = os::InspectPath(to);
    if (target.kind != os::FileKind::kMissing || target.link)
        throw ToolError(to + " already exists: salvage makes a new study and writes into nothing else",
                        "give --to the path of a study that does not exist yet");

    PrivateDirectory dir("merovin-salvage");
    const std::string intermediate = dir.file("rescued.db");
    const std::vector<TableRead> reads = Rescue(session, inv.db, dir, intermediate);

    // The new study is made in a private folder beside NEW and renamed to NEW
    // when whole: nothing is ever written through what stands at NEW.
    std::vector<int> stored;
    PrivateDirectory beside(to, PrivateDirectory::Where::kBeside);
    const std::string making = beside.file("study.db");
    try {
        auto source = session.Open(intermediate, OpenMode::kExisting);
        auto made = session.Open(making, OpenMode::kCreate, "with --to");
        made->BeginTransaction();
        AddEverything(*source, *made);
        auto mark = made->LogMark();
        if (!made->CommitTransaction())
            throw ToolError("storing the rows in " + to + " failed: CommitTransaction answered 0",
                            made->LogSince(mark) + "check the room and rights where " + to + " lies");
        for (const auto& table : AllTables()) stored.push_back(made->Count(table));
        made.reset();
        std::string error;
        bool moved = false;
        if (!os::SyncPath(making, &error) || !os::PutInPlace(making, to, false, &error, &moved)) {
            if (!moved) throw ToolError("cannot put the new study at " + to + ": " + error,
                                        "check that nothing was made at " + to + " meanwhile, and the disk");
            throw ToolError("cannot finish making " + to + ": " + error,
                            "the new study is at " + to + " but may not outlast a power cut; check the disk");
        }
    } catch (const ToolError& error) {
        throw ToolError(error.what(), error.hint() + "\n" + inv.db + " was left as it was");
    }

    bool lostAny = false;
    long long total = 0;
    std::printf("salvaged from %s into %s:\n", inv.db.c_str(), to.c_str());
    for (size_t i = 0; i < reads.size(); ++i) {
        const TableRead& read = reads[i];
        std::string line = std::to_string(read.rows) + (read.rows == 1 ? " row" : " rows");
        if (!read.present) line = "0 rows (the study has no such table)";
        if (stored[i] != read.rows)
            line += " read, " + std::to_string(stored[i]) + " stored (rows equal under the table's uniqueness rule "
                    "became one)";
        std::string lost;
        for (const auto& ids : read.lost) lost += (lost.empty() ? "" : ", ") + Describe(ids);
        if (!lost.empty()) line += "; lost: " + lost;
        lostAny = lostAny || !lost.empty();
        total += stored[i];
        std::printf("%-*s%s\n", kKeyWidth, AllTables()[i].key, line.c_str());
    }
    std::printf("%lld row%s stored in %s\n", total, total == 1 ? "" : "s", to.c_str());
    std::fflush(stdout);
    if (lostAny)
        throw ToolError("rows of " + inv.db + " could not be read and are not in " + to,
                        "the ids above were on damaged pages; " + to + " holds every other row (check it with "
                        "`merovin --db " + to + " check`)");
    return kExitDone;
}

}  // namespace tool
