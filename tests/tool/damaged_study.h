// A study of two tables with 1,024-byte pages, the map of its pages, and
// copies of it with one byte flipped, for the tests of check and salvage.
#ifndef MEROVIN_TESTS_TOOL_DAMAGED_STUDY_H
#define MEROVIN_TESTS_TOOL_DAMAGED_STUDY_H

#include "study_pages.h"
#include "tool_runner.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tooltest {

constexpr int kScriptRows = 5000;  // three interior pages below the root
constexpr int kDriverRows = 300;

// Made with `add` through run (the Linux or the Windows tool), in dir.
class DamageFixture {
public:
    explicit DamageFixture(const std::string& dir);
    const std::string& study() const { return study_; }
    const StudyPages& pages() const { return *pages_; }
    // The first page of the kind in the table's or index's tree (the middle one of its leaves).
    int LeafOf(const std::string& tree) const;
    // An interior page below the root: the one holding the first rows, or
    // one with rows of other pages on both sides.
    int InteriorBelowRoot(const std::string& tree, bool first) const;
    int Root(const std::string& tree) const { return roots_.at(tree); }
    // The ids of the table's rows that a damaged page takes with it.
    std::set<std::int64_t> LostWith(int page, const std::string& table) const;
    // The table's leaves, in the order of the rows they hold.
    std::vector<int> LeavesInRowOrder(const std::string& table) const;
    // A copy of the study at path, one byte of the page flipped; of each page.
    void DamagedCopy(int page, const std::string& path) const { DamagedCopy(std::set<int>{page}, path); }
    void DamagedCopy(const std::set<int>& pages, const std::string& path) const;

private:
    std::string study_;
    std::map<std::string, int> roots_;
    std::unique_ptr<StudyPages> pages_;
};

// The ids of the rows in a list document of the fixture's tables (each
// fullpath carries its row's number).
std::set<std::int64_t> IdsOfItems(const std::string& listDocument, const char* rootKey);

// Whether a salvage or check line names id among those lost ("ids 5 to 9, id 12, ids from 40 on").
bool InLostRanges(const std::string& line, std::int64_t id);

}  // namespace tooltest

#endif
