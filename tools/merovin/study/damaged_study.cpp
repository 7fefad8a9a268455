#include "study/damaged_study.h"

#include "base/errors.h"
#include "library/store_path.h"
#include "system/os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace tool {
namespace {

constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
// What SQLite leaves beside a database whose last write did not finish.
constexpr const char* kCompanionEndings[] = {"-journal", "-wal"};
constexpr int kCopyAttempts = 3;
// A stretch of unreadable ids between readable rows is searched id by id up
// to this width (a page's worth of rows and more), and wider ones at
// kSamples points spread over it: one damaged page makes one such stretch,
// which the samples find whole; between two damaged pages, a readable run
// is found when a sample falls in it.
constexpr std::uint64_t kSearchedIdByIdUpTo = 128;
constexpr std::uint64_t kSamples = 16;
// Probes of one table before the rest of a stretch is given up as lost.
constexpr long long kProbeBudget = 100000;

bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream left(os::FilePath(a), std::ios::binary), right(os::FilePath(b), std::ios::binary);
    if (!left || !right) return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    for (;;) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount()) return false;
        if (left.gcount() == 0) return left.eof() && right.eof();
        if (std::memcmp(x.data(), y.data(), static_cast<size_t>(left.gcount())) != 0) return false;
    }
}

// Copies from to; true when the copy equals from as it is after the copy, so
// that no write landed in between.
bool CopySteady(const std::string& from, const std::string& to) {
    // Made empty in the private directory, then copied sparse once the room for it is known to be there.
    std::FILE* made = os::OpenFile(to, "wb");
    std::string error = made ? "" : std::string("cannot make ") + to + ": " + std::strerror(errno);
    if (made) std::fclose(made);
    if (made && os::CopyFileBytes(from, to, &error)) return SameBytes(from, to);
    throw ToolError("cannot copy " + from + " to read it: " + error,
                    "the copy goes to the temporary directory (TMPDIR, TEMP): it needs room for the study");
}

std::wstring Number(std::int64_t value) { return std::to_wstring(value); }

std::wstring Identifier(const std::wstring& name) {
    std::wstring quoted = L"\"";
    for (wchar_t c : name) quoted += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
    return quoted + L"\"";
}

// Reads a table's rows by id ranges around the pages that cannot be read.
class RangeReader {
public:
    RangeReader(RowKeeperReader& reader, std::wstring select, const std::function<void(const std::wstring&)>& visit,
                TableRead& result)
        : reader_(reader), select_(std::move(select)), visit_(visit), result_(result) {}

    void ReadAll() {
        Scan up = Read(kLowest, kHighest, true);
        if (up.clean) return;
        const std::int64_t low = up.any ? up.edge + 1 : kLowest;
        Scan down = Read(low, kHighest, false);
        if (down.clean) return;
        const std::int64_t high = down.any ? down.edge - 1 : kHighest;
        if (low <= high) Zone(low, high, !up.any, !down.any);
    }

private:
    struct Scan {
        bool clean = false;  // every row of the range was read
        bool any = false;    // some rows were
        std::int64_t edge = 0;  // the last id read, in the scan's direction
    };

    // Rows with ids from a to b, ascending from a or descending from b, up to
    // the first unreadable page.
    Scan Read(std::int64_t a, std::int64_t b, bool ascending) {
        ++probes_;
        Scan scan;
        {
            RowKeeperRows rows = reader_.Query(select_ + L" where id between " + Number(a) + L" and " + Number(b) +
                                               (ascending ? L" order by id asc" : L" order by id desc"));
            while (rows.Next()) {
                scan.any = true;
                scan.edge = rows.Int64(0);
                visit_(rows.Text(1));
                ++result_.rows;
            }
            scan.clean = !rows.Failed();
        }
        if (!scan.clean) reader_.AfterFailure();
        // Stepping past the range's last row may touch the next page, which
        // holds no row of the range.
        if (!scan.clean && scan.any && scan.edge == (ascending ? b : a)) scan.clean = true;
        return scan;
    }

    void Lost(std::int64_t first, std::int64_t last, bool openBelow, bool openAbove) {
        auto& lost = result_.lost;
        if (!lost.empty() && !lost.back().openAbove && lost.back().last + 1 == first) {
            lost.back().last = last;
            lost.back().openAbove = openAbove;
            return;
        }
        lost.push_back({first, last, openBelow, openAbove});
    }

    // Reads what can be read of ids low to high, none read yet; an open end
    // borders no readable row. A readable row is looked for at growing
    // distances from the bounded end (from id 1 up when both are open: the
    // store starts its ids at 1), and the stretches on either side of what it
    // finds are searched in turn.
    void Zone(std::int64_t low, std::int64_t high, bool openBelow, bool openAbove) {
        if (!openBelow && !openAbove) return Bisect(low, high);
        const bool upward = !openBelow || openAbove;
        const std::int64_t start = !openBelow ? low : !openAbove ? high : std::max<std::int64_t>(low, 1);
        for (std::int64_t step = 0;; step = step ? step * 2 : 1) {
            if (Found(low, high, start, step, upward, openBelow, openAbove)) return;
            if (step > (kHighest >> 1)) break;
        }
        Lost(low, high, openBelow, openAbove);
    }

    // Probes start +/- step; on a readable row there, reads its neighbours
    // and searches the stretches left on both sides.
    bool Found(std::int64_t low, std::int64_t high, std::int64_t start, std::int64_t step, bool upward,
               bool openBelow, bool openAbove) {
        const auto room = [](std::int64_t from, std::int64_t to) {  // to - from, without overflow
            return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
        };
        if (upward ? start > high || room(start, high) < static_cast<std::uint64_t>(step)
                   : start < low || room(low, start) < static_cast<std::uint64_t>(step))
            return false;
        const std::int64_t probe = upward ? start + step : start - step;
        Scan up = Read(probe, high, true);
        if (!up.any && !up.clean) return false;
        Scan down = probe > low ? Read(low, probe - 1, false) : Scan{true, false, 0};
        if (!down.clean) Zone(low, down.any ? down.edge - 1 : probe - 1, openBelow, false);
        if (!up.clean) Zone(up.any ? up.edge + 1 : probe, high, false, openAbove);
        return true;
    }

    // Ids low to high, with unreadable pages on both sides: a narrow stretch
    // is split at its middle until every id is probed, a wide one sampled.
    void Bisect(std::int64_t low, std::int64_t high) {
        if (low > high) return;
        if (probes_ >= kProbeBudget) return Lost(low, high, false, false);
        const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
        if (span >= kSearchedIdByIdUpTo) return Sample(low, high, span);
        const std::int64_t mid = low + static_cast<std::int64_t>((static_cast<std::uint64_t>(high) -
                                                                  static_cast<std::uint64_t>(low)) / 2);
        Scan up = Read(mid, high, true);
        Scan down = mid > low ? Read(low, mid - 1, false) : Scan{true, false, 0};
        if (!down.clean) Bisect(low, down.any ? down.edge - 1 : mid - 1);
        if (up.clean) return;
        if (!up.any) Lost(mid, mid, false, false);
        if (!up.any && mid == high) return;
        Bisect(up.any ? up.edge + 1 : mid + 1, high);
    }

    void Sample(std::int64_t low, std::int64_t high, std::uint64_t span) {
        for (std::uint64_t i = 1; i <= kSamples; ++i) {
            const auto probe = static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + span / (kSamples + 1) * i);
            Scan up = Read(probe, high, true);
            if (!up.any && !up.clean) continue;
            Scan down = Read(low, probe - 1, false);
            if (!down.clean) Bisect(low, down.any ? down.edge - 1 : probe - 1);
            if (!up.clean) Bisect(up.any ? up.edge + 1 : probe, high);
            return;
        }
        Lost(low, high, false, false);
    }

    RowKeeperReader& reader_;
    const std::wstring select_;
    const std::function<void(const std::wstring&)>& visit_;
    TableRead& result_;
    long long probes_ = 0;
};

}  // namespace

PrivateDirectory::PrivateDirectory(const std::string& prefixOrTarget, Where where)
    : path_(where == Where::kTemporary ? os::CreatePrivateTempDirectory(prefixOrTarget)
                                       : os::CreateDirectoryBeside(prefixOrTarget)) {
    if (path_.empty() && where == Where::kBeside)
        throw ToolError("cannot make a private directory beside " + prefixOrTarget + ": " + std::strerror(errno),
                        "check that its folder exists and that you may write there");
    if (path_.empty())
        throw ToolError("cannot make a private directory in the temporary directory",
                        "check that the temporary directory (TMPDIR, TEMP) exists and is writable");
}

PrivateDirectory::~PrivateDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(os::FilePath(path_), ignored);
    os::ForgetRemoveIfEndedBySignal(path_);
}

std::string PrivateDirectory::file(const std::string& name) const { return os::JoinPath(path_, name); }

std::string Describe(const LostIds& lost) {
    if (lost.openBelow && lost.openAbove) return "every id";
    if (lost.openBelow) return "ids up to " + std::to_string(lost.last);
    if (lost.openAbove) return "ids from " + std::to_string(lost.first) + " on";
    if (lost.first == lost.last) return "id " + std::to_string(lost.first);
    return "ids " + std::to_string(lost.first) + " to " + std::to_string(lost.last);
}

std::wstring QuotedName(const std::string& name) { return Identifier(std::wstring(name.begin(), name.end())); }

DamagedStudy::DamagedStudy(Session& session, const std::string& path, const PrivateDirectory& dir) {
    CheckStorePath(LookAtStorePath(path), OpenMode::kRead);
    const std::string copy = dir.file("study.db");
    bool steady = false;
    for (int attempt = 0; attempt < kCopyAttempts && !steady; ++attempt) {
        steady = CopySteady(path, copy);
        for (const char* ending : kCompanionEndings) {
            std::error_code ignored;
            std::filesystem::remove(os::FilePath(copy + ending), ignored);
            if (os::InspectPath(path + ending).kind == os::FileKind::kRegular)
                steady = CopySteady(path + ending, copy + ending) && steady;
        }
        steady = steady && SameBytes(path, copy);
    }
    if (!steady)
        throw ToolError(path + " kept changing while it was copied: another program is writing to it",
                        "stop the agent (or whatever writes to the study) and run again");
    reader_ = std::make_unique<RowKeeperReader>(session.LibraryPath());
    std::string reason;
    if (!reader_->Open(copy, &reason))
        throw ToolError("nothing of " + path + " can be read: its first page, which holds the schema and the salt "
                        "of its key, does not read under the key",
                        "either that page is damaged, and then no table can be found and nothing salvaged, or "
                        "MEROVIN_STORE_KEY is not this study's key; the study was left as it was\n"
                        "(the executor said: " + reason + ")");
}

std::wstring DamagedStudy::CreateStatement(const TableSlots& table) {
    RowKeeperRows rows = reader_->Query(L"select sql from sqlite_master where type = 'table' and name = '" +
                                        std::wstring(table.sqlTable, table.sqlTable + std::strlen(table.sqlTable)) +
                                        L"'");
    return rows.Next() ? rows.Text(0) : L"";
}

TableRead DamagedStudy::ReadTable(const TableSlots& table, const std::function<void(const std::wstring&)>& visit) {
    TableRead result;
    const std::wstring name = QuotedName(table.sqlTable);
    std::wstring values;
    {
        RowKeeperRows columns = reader_->Query(L"pragma table_info(" + name + L")");
        while (columns.Next()) values += (values.empty() ? L"quote(" : L" || ',' || quote(") +
                                         Identifier(columns.Text(1)) + L")";
    }
    if (values.empty()) {
        result.present = false;
        return result;
    }
    RangeReader(*reader_, L"select id, " + values + L" from " + name, visit, result).ReadAll();
    return result;
}

}  // namespace tool
