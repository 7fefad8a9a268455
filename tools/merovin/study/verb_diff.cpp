// diff: which items one study has and the other has not, table by table,
// comparing every member but "id" (ids are the store's own numbering).
#include "study/verbs.h"

#include "base/errors.h"
#include "base/json_text.h"
#include "study/table_reader.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace tool {
namespace {

struct Side {
    std::vector<std::string> items;  // the items as listed, with their ids
};

struct TableDifference {
    std::vector<std::string> onlyHere;   // in --db, not in OTHER
    std::vector<std::string> onlyThere;  // in OTHER, not in --db
};

// Items of one table keyed by their content without "id"; each key keeps the
// listed texts of its items (a table may hold equal items under several ids).
using Contents = std::map<std::string, std::vector<std::string>>;

Contents ReadContents(Study& study, const TableSlots& table) {
    Contents contents;
    ForEachItem(study, table, [&](const Json::Value& item) {
        Json::Value content = item;
        content.removeMember("id");
        contents[WriteCompact(content)].push_back(WriteCompact(item));
    });
    return contents;
}

// The items of a that b lacks, counting equal items one by one.
std::vector<std::string> Missing(const Contents& a, const Contents& b) {
    std::vector<std::string> missing;
    for (const auto& [content, texts] : a) {
        auto found = b.find(content);
        size_t inB = found == b.end() ? 0 : found->second.size();
        for (size_t i = inB; i < texts.size(); ++i) missing.push_back(texts[i]);
    }
    return missing;
}

}  // namespace

int RunDiff(Session& session) {
    const Invocation& inv = session.invocation();
    const std::string& other = inv.args[0];
    auto here = session.OpenSnapshot(inv.db);  // each side as of one moment
    auto there = session.OpenSnapshot(other, "as OTHER_PATH");

    std::vector<TableDifference> differences;
    for (const auto& table : AllTables()) {
        Contents a = ReadContents(*here, table);
        Contents b = ReadContents(*there, table);
        differences.push_back({Missing(a, b), Missing(b, a)});
    }

    size_t keyWidth = 9;
    for (const auto& table : AllTables()) keyWidth = std::max(keyWidth, std::string(table.key).size());
    std::printf("- only in %s\n+ only in %s\n", inv.db.c_str(), other.c_str());
    std::printf("%-*s  %8s  %8s\n", static_cast<int>(keyWidth), "TABLE KEY", "-", "+");
    size_t onlyHere = 0, onlyThere = 0;
    for (size_t i = 0; i < differences.size(); ++i) {
        const auto& difference = differences[i];
        std::printf("%-*s  %8zu  %8zu\n", static_cast<int>(keyWidth), AllTables()[i].key, difference.onlyHere.size(),
                    difference.onlyThere.size());
        if (inv.verbose) {
            for (const auto& item : difference.onlyHere) std::printf("  - %s\n", item.c_str());
            for (const auto& item : difference.onlyThere) std::printf("  + %s\n", item.c_str());
        }
        onlyHere += difference.onlyHere.size();
        onlyThere += difference.onlyThere.size();
    }
    if (onlyHere + onlyThere == 0)
        std::printf("no differences\n");
    else
        std::printf("%zu item%s only in %s, %zu only in %s\n", onlyHere, onlyHere == 1 ? "" : "s", inv.db.c_str(),
                    onlyThere, other.c_str());
    return kExitDone;
}

}  // namespace tool
