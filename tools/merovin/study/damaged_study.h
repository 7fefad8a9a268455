// A study that may be damaged, read row by row around its damage.
//
// The study is never opened itself: it is copied (with a rollback journal or
// write-ahead log left beside it by a crash) into a private directory, and
// the executor reads the copy. So the study stays byte for byte as it was,
// no lock is taken on it, and a journal left by a power loss is rolled back
// in the copy, as the next write to the study would.
#ifndef MEROVIN_TOOL_DAMAGED_STUDY_H
#define MEROVIN_TOOL_DAMAGED_STUDY_H

#include "library/row_keeper_reader.h"
#include "library/table_catalog.h"
#include "study/session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tool {

// A private directory under the temporary directory (named from prefix), or
// beside a file to make (named from it: the new file is put in place from
// there), removed with the object and on a signal that ends the tool.
class PrivateDirectory {
public:
    enum class Where { kTemporary, kBeside };
    explicit PrivateDirectory(const std::string& prefixOrTarget, Where where = Where::kTemporary);
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Ids from first to last could not be read; an open end reaches past every
// readable row (the damage holds the table's first or last rows).
struct LostIds {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool openBelow = false;
    bool openAbove = false;
};
std::string Describe(const LostIds& lost);  // "ids 645 to 658", "ids from 2990 on", ...

struct TableRead {
    bool present = true;         // the study has the table
    long long rows = 0;          // rows read
    std::vector<LostIds> lost;   // in id order
};

class DamagedStudy {
public:
    // Copies the study at path into dir and opens the copy. Throws ToolError
    // when the study cannot be copied or read at all (nothing of it readable).
    DamagedStudy(Session& session, const std::string& path, const PrivateDirectory& dir);

    RowKeeperReader& reader() { return *reader_; }

    // The table's CREATE statement, "" when the study has no such table.
    std::wstring CreateStatement(const TableSlots& table);

    // Reads every readable row of the table, each handed to visit as the SQL
    // text of its values, in column order ("1,'C:\\a.ps1',120,..."), and
    // says which ids could not be read.
    TableRead ReadTable(const TableSlots& table, const std::function<void(const std::wstring& values)>& visit);

private:
    std::unique_ptr<RowKeeperReader> reader_;
};

// The SQL name of a table, quoted for statements.
std::wstring QuotedName(const std::string& name);

}  // namespace tool

#endif
