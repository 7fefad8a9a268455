#include "damaged_study.h"

#include "support/test_os.h"

#include <fstream>
#include <cstdio>
#include <sstream>

namespace tooltest {
namespace {

constexpr const char* kKey = "pudo7364";  // the library's default key

// Row i carries its number in the path: for Script, 3 gives C:\Script\3.bin with size 1003 and an
// md5 of 32 times the digit 3. The tests take this number for the row's id, which holds as long as
// a new table numbers its rows from 1 in the order added.
std::string Items(const char* rootKey, const char* prefix, int count) {
    std::string json = std::string("{\"") + rootKey + "\":[";
    for (int i = 1; i <= count; ++i)
        json += std::string(i > 1 ? "," : "") + "{\"fullpath\":\"C:\\\\" + prefix + "\\\\" + std::to_string(i) +
                ".bin\",\"size\":" + std::to_string(1000 + i) + ",\"md5\":\"" + std::string(32, "0123456789"[i % 10]) +
                "\",\"type\":1,\"reserve\":0}";
    return json + "]}";
}

}  // namespace

DamageFixture::DamageFixture(const std::string& dir) : study_(dir + "/intact.db") {
    for (const auto& table : {std::make_pair("Script", kScriptRows), std::make_pair("Driver", kDriverRows)}) {
        const std::string document = dir + "/" + table.first + ".json";
        testsupport::WriteFile(document, Items(table.first == std::string("Script") ? "study_script" : "study_driver",
                                               table.first, table.second));
        Outcome added = Merovin({"--db", study_, "add", table.first, document});
        // A fatal ASSERT cannot be used in a constructor, so a failure is recorded here and the
        // building goes on.
        EXPECT_EQ(added.status, 0) << added.err;
    }
    // The roots from the stock sqlcipher shell: one name|page a line.
    testsupport::WriteFile(dir + "/roots.sql",
                           std::string("PRAGMA key='") + kKey + "';\nselect name, rootpage from sqlite_master;\n");
    std::string out;
    EXPECT_EQ(testsupport::RunCommand("sqlcipher -batch -noheader " + Quote(study_) + " < " + Quote(dir + "/roots.sql"),
                                      &out),
              0);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        size_t bar = line.find('|');
        // Lines without a bar are not rows of the query and are passed over. From "name|7" the map
        // gets 7 under that name.
        if (bar != std::string::npos) roots_[line.substr(0, bar)] = std::stoi(line.substr(bar + 1));
    }
    pages_ = std::make_unique<StudyPages>(testsupport::ReadFile(study_), kKey, roots_);
}

// In the SQLite file format 13 marks a leaf page of a table and 10 one of an index, so this serves
// both kinds of tree. With 7 leaves it picks the fourth; with none it answers 0, which is no page
// number.
int DamageFixture::LeafOf(const std::string& tree) const {
    std::vector<int> leaves;
    for (const auto& page : pages_->pages())
        if (page.second.tree == tree && (page.second.type == 13 || page.second.type == 10)) leaves.push_back(page.first);
    return leaves.empty() ? 0 : leaves[leaves.size() / 2];
}

int DamageFixture::InteriorBelowRoot(const std::string& tree, bool first) const {
    for (const auto& page : pages_->pages()) {
        const StudyPage& p = page.second;
        // Type 5 is an interior page of a table, so the tree of an index finds nothing here. The
        // check for empty rows must come before begin() and rbegin() are read.
        if (p.tree != tree || p.type != 5 || p.root || p.rows.empty()) continue;
        const bool holdsFirst = *p.rows.begin() == 1;
        // Ids run from 1 without gaps and the root covers all rows, so its number of rows is also
        // the last id.
        const bool holdsLast =
            *p.rows.rbegin() == static_cast<std::int64_t>(pages_->pages().at(roots_.at(tree)).rows.size());
        if (first ? holdsFirst : !holdsFirst && !holdsLast) return page.first;
    }
    return 0;
}

std::set<std::int64_t> DamageFixture::LostWith(int page, const std::string& table) const {
    auto found = pages_->pages().find(page);
    // A page of an index belongs to another tree than the table, and so costs the table no rows.
    if (found == pages_->pages().end() || found->second.tree != table) return {};
    return found->second.rows;
}

std::vector<int> DamageFixture::LeavesInRowOrder(const std::string& table) const {
    std::map<std::int64_t, int> byFirstRow;
    for (const auto& page : pages_->pages())
        if (page.second.tree == table && page.second.type == 13 && !page.second.rows.empty())
            byFirstRow[*page.second.rows.begin()] = page.first;
    std::vector<int> leaves;
    for (const auto& leaf : byFirstRow) leaves.push_back(leaf.second);
    return leaves;
}

void DamageFixture::DamagedCopy(const std::set<int>& pages, const std::string& path) const {
    std::string bytes = testsupport::ReadFile(study_);
    for (int page : pages) bytes[static_cast<size_t>(page - 1) * 1024 + 300] ^= 0x01;
    testsupport::WriteFile(path, bytes);
}

std::set<std::int64_t> IdsOfItems(const std::string& listDocument, const char* rootKey) {
    std::set<std::int64_t> ids;
    const Json::Value root = ParseJson(listDocument);
    for (const auto& item : root[rootKey]) {
        const std::string path = item["fullpath"].asString();
        const size_t last = path.rfind('\\');
        // stoll stops at the first character that is no digit, so "42.bin" gives 42.
        ids.insert(std::stoll(path.substr(last + 1)));
    }
    return ids;
}

bool InLostRanges(const std::string& line, std::int64_t id) {
    // The list stands after "lost: " (salvage) or before " cannot be read" (check).
    size_t from = line.find("lost: "), to = line.size();
    if (from != std::string::npos) {
        from += 6;
    } else {
        to = line.find(" cannot be read");
        from = line.rfind("; ", to);
        // Without " cannot be read" the line names no loss. In a check line the list begins after
        // the last "; " before those words.
        if (to == std::string::npos || from == std::string::npos) return false;
        from += 2;
    }
    std::istringstream items(line.substr(from, to - from));
    for (std::string item; std::getline(items, item, ',');) {
        if (item[0] == ' ') item.erase(0, 1);
        long long first = 0, last = 0;
        char tail = 0;
        if (item == "every id") return true;
        // In these patterns %c would take up anything after the last number, so the exact count of
        // conversions accepts "id 12" but refuses "id 12x".
        if (std::sscanf(item.c_str(), "ids up to %lld%c", &last, &tail) == 1 && id <= last) return true;
        if (std::sscanf(item.c_str(), "ids from %lld on%c", &first, &tail) == 1 && id >= first) return true;
        if (std::sscanf(item.c_str(), "ids %lld to %lld%c", &first, &last, &tail) == 2 && id >= first && id <= last)
            return true;
        if (std::sscanf(item.c_str(), "id %lld%c", &first, &tail) == 1 && id == first) return true;
    }
    return false;
}

}  // namespace tooltest
