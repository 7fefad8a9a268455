// diff: which items one study has and the other has not, table by table,
// comparing every member but "id" (ids are the store's own numbering).
//
// A table of a million items is never held whole: each side's items are kept
// as a keyed hash of their content and their place in the list; only the
// items one side lacks are read again, and only when they are to be shown.
#include "study/verbs.h"

#include "base/content_hash.h"
#include "base/errors.h"
#include "study/table_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tool {
namespace {

// Where a compact value that starts at text[at] ends.
size_t SkipValue(std::string_view text, size_t at) {
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            if (depth == 0) return i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) return i;
            if (--depth == 0) return i + 1;
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return text.size();
}

// The compact text of an item without its "id" member and the comma that
// joins it to a neighbour: what the item's object writes without "id".
void ContentOf(std::string_view item, std::string* content) {
    content->assign(item.data(), item.size());
    if (item.size() < 2 || item.front() != '{') return;
    size_t at = 1;
    while (at < item.size() && item[at] == '"') {
        const size_t member = at;
        const size_t nameEnd = SkipValue(item, at);  // after the name's closing quote
        if (nameEnd >= item.size() || item[nameEnd] != ':') return;
        const size_t valueEnd = SkipValue(item, nameEnd + 1);
        if (item.substr(member, nameEnd - member) == "\"id\"") {
            const bool first = member == 1;
            const size_t start = first ? member : member - 1;
            const size_t end = first && valueEnd < item.size() && item[valueEnd] == ',' ? valueEnd + 1 : valueEnd;
            content->erase(start, end - start);
            return;
        }
        if (valueEnd >= item.size() || item[valueEnd] != ',') return;
        at = valueEnd + 1;
    }
}

struct Entry {
    ContentHash hash;        // of the content
    std::uint32_t position;  // in the listed order
};

// One side of a table, ordered by content hash and, for equal items, by their
// listed order.
std::vector<Entry> ReadEntries(Study& study, const TableSlots& table) {
    std::vector<Entry> entries;
    std::string content;
    std::uint32_t position = 0;
    ForEachItemText(study, table, [&](std::string_view item) {
        ContentOf(item, &content);
        entries.push_back({HashContent(content), position++});
    });
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        return x.hash != y.hash ? x.hash < y.hash : x.position < y.position;
    });
    return entries;
}

// The listed positions of the items of a that b lacks, counting equal items
// one by one: of n equal items in a and m in b, the last n - m in a.
std::vector<std::uint32_t> Missing(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    std::vector<std::uint32_t> missing;
    size_t j = 0;
    for (size_t i = 0; i < a.size();) {
        size_t groupEnd = i;
        while (groupEnd < a.size() && a[groupEnd].hash == a[i].hash) ++groupEnd;
        while (j < b.size() && b[j].hash < a[i].hash) ++j;
        size_t inB = 0;
        while (j < b.size() && b[j].hash == a[i].hash) ++j, ++inB;
        for (size_t k = i + inB; k < groupEnd; ++k) missing.push_back(a[k].position);
        i = groupEnd;
    }
    return missing;
}

// The listed texts of the items at positions, in the order of their contents
// and, for equal contents, in their listed order.
std::vector<std::string> TextsAt(Study& study, const TableSlots& table, std::vector<std::uint32_t> positions) {
    struct Found {
        std::string content;
        std::uint32_t position;
        std::string text;
    };
    std::vector<Found> found;
    if (positions.empty()) return {};
    std::sort(positions.begin(), positions.end());
    size_t next = 0;
    std::uint32_t position = 0;
    ForEachItemText(study, table, [&](std::string_view item) {
        if (next < positions.size() && positions[next] == position) {
            Found f{std::string(), position, std::string(item)};
            ContentOf(item, &f.content);
            found.push_back(std::move(f));
            ++next;
        }
        ++position;
    });
    std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
        return x.content != y.content ? x.content < y.content : x.position < y.position;
    });
    std::vector<std::string> texts;
    texts.reserve(found.size());
    for (auto& f : found) texts.push_back(std::move(f.text));
    return texts;
}

struct TableDifference {
    size_t onlyHere = 0;   // in --db, not in OTHER
    size_t onlyThere = 0;  // in OTHER, not in --db
    std::vector<std::string> hereTexts, thereTexts;  // only when they are shown
};

}  // namespace

int RunDiff(Verb& verb) {
    const Invocation& inv = verb.invocation();
    const std::string& other = inv.args[0];
    auto& here = verb.study();  // each side a snapshot, as of one moment
    auto there = verb.session().OpenSnapshot(other, "as OTHER_PATH");

    std::vector<TableDifference> differences;
    for (const auto& table : AllTables()) {
        TableDifference difference;
        {
            const std::vector<Entry> a = ReadEntries(*here, table);
            const std::vector<Entry> b = ReadEntries(*there, table);
            std::vector<std::uint32_t> hereMissing = Missing(a, b), thereMissing = Missing(b, a);
            difference.onlyHere = hereMissing.size();
            difference.onlyThere = thereMissing.size();
            if (verb.options<DiffOptions>().verbose) {
                difference.hereTexts = TextsAt(*here, table, std::move(hereMissing));
                difference.thereTexts = TextsAt(*there, table, std::move(thereMissing));
            }
        }
        differences.push_back(std::move(difference));
    }

    size_t keyWidth = 9;
    for (const auto& table : AllTables()) keyWidth = std::max(keyWidth, std::string(table.key).size());
    std::printf("- only in %s\n+ only in %s\n", inv.db.c_str(), other.c_str());
    std::printf("%-*s  %8s  %8s\n", static_cast<int>(keyWidth), "TABLE KEY", "-", "+");
    size_t onlyHere = 0, onlyThere = 0;
    for (size_t i = 0; i < differences.size(); ++i) {
        const auto& difference = differences[i];
        std::printf("%-*s  %8zu  %8zu\n", static_cast<int>(keyWidth), AllTables()[i].key, difference.onlyHere,
                    difference.onlyThere);
        for (const auto& item : difference.hereTexts) std::printf("  - %s\n", item.c_str());
        for (const auto& item : difference.thereTexts) std::printf("  + %s\n", item.c_str());
        onlyHere += difference.onlyHere;
        onlyThere += difference.onlyThere;
    }
    if (onlyHere + onlyThere == 0)
        std::printf("no differences\n");
    else
        std::printf("%zu item%s only in %s, %zu only in %s\n", onlyHere, onlyHere == 1 ? "" : "s", inv.db.c_str(),
                    onlyThere, other.c_str());
    return kExitDone;
}

}  // namespace tool
