// The fleet's identity rules held to the store's own: each row of
// merovin_tables.def names as its identity exactly the members of its CREATE
// statement's UNIQUE rule, case-blind where the column is COLLATE NOCASE, and
// IdentityOf tells two items apart exactly where SQLite's rule would. And the
// host header's key macro follows the rows.
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "item_identity.h"
#include "library/table_catalog.h"

namespace {

struct Row {
    const char* key;
    const char* create;
};
const Row kRows[] = {
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) {#key, create},
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

// The comma-separated parts of text outside parentheses.
std::vector<std::string> TopLevelParts(const std::string& text) {
    std::vector<std::string> parts(1);
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

struct Column {
    std::string name;  // lower case, as the JSON member
    bool text, unique, noCase;
};

// A CREATE statement as SQLite reads it: its columns, and the identity its
// UNIQUE rule gives (a table rule UNIQUE (...) or one column's UNIQUE), as
// IdentityMembers would list it.
struct Schema {
    std::vector<Column> columns;
    std::vector<tool::IdentityMember> identity;
};

Schema ReadCreate(const std::string& create) {
    Schema schema;
    const size_t open = create.find('(', create.find(']'));
    const std::string body = create.substr(open + 1, create.rfind(')') - open - 1);
    std::vector<std::string> uniqueNames;
    for (const std::string& raw : TopLevelParts(body)) {
        const std::string part = Trim(raw), upper = [&] {
            std::string u = part;
            for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return u;
        }();
        if (upper.rfind("UNIQUE", 0) == 0) {
            const size_t from = part.find('(') + 1;
            for (const std::string& name : TopLevelParts(part.substr(from, part.rfind(')') - from)))
                uniqueNames.push_back(Lower(Trim(name)));
            continue;
        }
        const std::string name = Lower(part.substr(0, part.find_first_of(" \t")));
        if (name == "id") continue;
        schema.columns.push_back({name, upper.find(" TEXT") != std::string::npos || upper.find("VARCHAR") != std::string::npos,
                                  upper.find(" UNIQUE") != std::string::npos,
                                  upper.find("COLLATE NOCASE") != std::string::npos});
    }
    auto column = [&](const std::string& name) {
        for (const Column& c : schema.columns)
            if (c.name == name) return c;
        ADD_FAILURE() << "UNIQUE names " << name << ", which is no column of " << create;
        return Column{name, false, false, false};
    };
    for (const Column& c : schema.columns)
        if (c.unique) uniqueNames.push_back(c.name);
    for (const std::string& name : uniqueNames) schema.identity.push_back({name, column(name).noCase});
    return schema;
}

// The host header's own list of the keys (a host expands it over the slots)
// names the catalogue's rows, in their order.
TEST(Catalogue, TheHostHeadersTableMacroFollowsTheRows) {
    const char* const keys[] = {
#define MEROVIN_KEY_TEXT(T) #T,
        MEROVIN_FOR_EACH_TABLE(MEROVIN_KEY_TEXT)
#undef MEROVIN_KEY_TEXT
    };
    ASSERT_EQ(std::size(keys), std::size(kRows));
    for (size_t i = 0; i < std::size(keys); ++i) EXPECT_STREQ(keys[i], kRows[i].key);
}

TEST(Catalogue, EveryIdentityIsItsCreateStatementsUniqueRule) {
    ASSERT_EQ(std::size(kRows), tool::AllTables().size());
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const tool::TableSlots& table = tool::AllTables()[i];
        SCOPED_TRACE(table.key);
        ASSERT_STREQ(kRows[i].key, table.key);
        const Schema schema = ReadCreate(kRows[i].create);
        const auto& identity = tool::IdentityMembers(table);
        ASSERT_EQ(identity.size(), schema.identity.size());
        for (size_t m = 0; m < identity.size(); ++m) {
            EXPECT_EQ(identity[m].name, schema.identity[m].name);
            EXPECT_EQ(identity[m].caseBlind, schema.identity[m].caseBlind) << identity[m].name;
        }
    }
}

// Two items are the same item across stations exactly when SQLite's rule would
// have made them one row: a change of a member outside the rule keeps the
// identity, one inside it (or of its letter case, where the column heeds case)
// makes another; without a rule every member but id counts.
TEST(Catalogue, IdentityOfTellsItemsApartAsTheStoresRuleDoes) {
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const tool::TableSlots& table = tool::AllTables()[i];
        SCOPED_TRACE(table.key);
        const Schema schema = ReadCreate(kRows[i].create);
        Json::Value item(Json::objectValue);
        item["id"] = 1;
        for (const Column& c : schema.columns) item[c.name] = c.text ? Json::Value("Ab") : Json::Value(7);
        const std::string identity = fleet::IdentityOf(table, item);
        Json::Value otherId = item;
        otherId["id"] = 2;
        EXPECT_EQ(fleet::IdentityOf(table, otherId), identity);
        for (const Column& c : schema.columns) {
            const auto in = std::find_if(schema.identity.begin(), schema.identity.end(),
                                         [&](const tool::IdentityMember& m) { return m.name == c.name; });
            const bool counts = schema.identity.empty() || in != schema.identity.end();
            Json::Value changed = item;
            changed[c.name] = c.text ? Json::Value("Ab2") : Json::Value(8);
            EXPECT_EQ(fleet::IdentityOf(table, changed) != identity, counts) << c.name;
            if (!c.text) continue;
            Json::Value recased = item;
            recased[c.name] = "AB";
            const bool caseCounts = counts && !(in != schema.identity.end() && in->caseBlind);
            EXPECT_EQ(fleet::IdentityOf(table, recased) != identity, caseCounts) << c.name << " in another case";
        }
    }
}

}  // namespace
