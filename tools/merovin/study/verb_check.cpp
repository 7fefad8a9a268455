// check: whether every table of a study reads whole, and what does not.
#include "study/verbs.h"

#include "base/errors.h"
#include "study/damaged_study.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tool {
namespace {

constexpr int kKeyWidth = 24;         // the longest table key, and room

std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// The damage of the table's indexes, "" when each reads whole and has one
// entry per row.
std::string IndexDamage(DamagedStudy& study, const TableSlots& table, const TableRead& read) {
    std::vector<std::wstring> names;
    {
        RowKeeperRows rows = study.reader().Query(L"select name from sqlite_master where type = 'index' and tbl_name = '" +
                                                  Wide(table.sqlTable) + L"' order by name");
        while (rows.Next()) names.push_back(rows.Text(0));
    }
    std::string damage;
    for (const auto& name : names) {
        const std::string shown(name.begin(), name.end());  // SQLite names its own indexes in ASCII
        bool readable = false;
        std::int64_t entries = 0;
        {
            // A plain count(*) is answered from whichever B-tree is smallest,
            // whatever INDEXED BY says: a unique index over every column is
            // never smaller than its table, so its pages would go unread.
            // Ordered by its first column, the rows can only come from the index.
            std::wstring first;
            {
                RowKeeperRows columns = study.reader().Query(L"pragma index_info(\"" + name + L"\")");
                if (columns.Next()) first = columns.Text(2);
            }
            RowKeeperRows rows = study.reader().Query(L"select count(*) from (select 1 from " +
                                                      QuotedName(table.sqlTable) + L" indexed by \"" + name +
                                                      L"\" order by \"" + first + L"\")");
            readable = !first.empty() && rows.Next();
            if (readable) entries = rows.Int64(0);
        }
        std::string finding;
        if (!readable) {
            finding = "cannot be read";
            study.reader().AfterFailure();
        } else if (read.lost.empty() && entries != read.rows) {
            finding = "holds " + std::to_string(entries) + " entries for " + std::to_string(read.rows) + " rows";
        }
        if (!finding.empty()) damage += (damage.empty() ? "" : "; ") + ("index " + shown + " " + finding);
    }
    return damage;
}

// SQLite's integrity check: empty when it answers "ok".
std::vector<std::string> IntegrityFindings(DamagedStudy& study) {
    std::vector<std::string> findings;
    RowKeeperRows rows = study.reader().Query(L"pragma integrity_check");
    while (rows.Next()) {
        // One finding a row, or (older SQLite) all in one row, a line each.
        std::string text;
        for (wchar_t c : rows.Text(0)) text += c < 0x80 ? static_cast<char>(c) : '?';
        for (size_t start = 0; start < text.size();) {
            size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            if (!line.empty() && line != "ok" && line.compare(0, 3, "***") != 0) findings.push_back(line);
            start = end + 1;
        }
    }
    if (rows.Failed()) findings.push_back("the check itself stopped: " + study.reader().LastError());
    return findings;
}

}  // namespace

int RunCheck(Verb& verb) {
    const Invocation& inv = verb.invocation();
    PrivateDirectory dir("merovin-check");
    DamagedStudy study(verb.session(), inv.db, dir);
    bool damaged = false;
    for (const auto& table : AllTables()) {
        TableRead read = study.ReadTable(table, [](const std::wstring&) {});
        std::string verdict;
        if (!read.present) {
            verdict = "missing (the library makes it anew, empty, when the study is opened for writing)";
        } else {
            std::string rows = std::to_string(read.rows) + (read.rows == 1 ? " row" : " rows");
            std::string lost;
            for (const auto& ids : read.lost) lost += (lost.empty() ? "" : ", ") + Describe(ids);
            rows += lost.empty() ? ", all readable" : " read; " + lost + " cannot be read";
            const std::string index = IndexDamage(study, table, read);
            verdict = lost.empty() && index.empty() ? "sound, " + rows.substr(0, rows.find(','))
                                                     : "damaged: " + rows + (index.empty() ? "" : "; " + index);
            damaged = damaged || !lost.empty() || !index.empty();
        }
        std::printf("%-*s%s\n", kKeyWidth, table.key, verdict.c_str());
    }
    const std::vector<std::string> findings = IntegrityFindings(study);
    if (findings.empty()) {
        std::printf("integrity check: ok\n");
    } else {
        damaged = true;
        // SQLCipher's check goes on to call the pages after an unreadable one
        // unreadable as well: the first finding is the one that tells.
        std::printf("integrity check: %s", findings[0].c_str());
        if (findings.size() > 1) std::printf(" (and %zu findings after it)", findings.size() - 1);
        std::printf("\n");
    }
    std::fflush(stdout);
    if (damaged)
        throw ToolError(inv.db + " is damaged",
                        "`merovin --db " + inv.db + " salvage --to NEW` copies every row that can still be read "
                        "into a new study; the study itself was left as it was");
    std::printf("%s is sound\n", inv.db.c_str());
    return kExitDone;
}

}  // namespace tool
