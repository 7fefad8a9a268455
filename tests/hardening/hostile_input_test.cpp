// Documents shaped by an attacker, through the loaded library on a real store:
// each gives its one documented result, and a refused document stores nothing
// (the table lists byte for byte as before) and logs only what is documented.
#include <gtest/gtest.h>

#include <optional>

#include "hardening/hardening_support.h"
#include "support/library_host.h"
#include "support/table_api.h"

namespace {

using hardening::ApiFor;
using hardening::Expand;
using hardening::Probe;
using testsupport::ListText;
using testsupport::TableApi;

struct Hostile {
    std::string what;
    std::string document;  // with the placeholders of Expand
    int result;
    std::optional<std::string> stored;  // the Text member of the one new row
    const char* logged = nullptr;       // part of the one log line; null: none
};

// Arrays and objects nested `levels` deep, counting the root; the innermost is empty.
std::string Nested(int levels) {
    // Root object, array, item object: three levels, then empty arrays.
    const size_t arrays = static_cast<size_t>(levels - 3);
    return R"({"$ROOT":[{"$TEXT":"deep","nest":)" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}]}";
}
std::string NestedItem(int levels) {
    // Root object, item object, then empty arrays.
    const size_t arrays = static_cast<size_t>(levels - 2);
    return R"({"$ROOT":{"$TEXT":"deep","nest":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}}";
}
std::string NestedObjects(int levels) {
    std::string text;
    for (int i = 1; i < levels; ++i) text += "{\"$ROOT\":";
    return text + "{}" + std::string(static_cast<size_t>(levels - 1), '}');
}

const char kStackLimit[] = "ConvJsonToListObject Err = Exceeded stackLimit in readValue().";
const char kNotObject[] = "ConvJsonToListObject Err = in Json::Value::resolveReference(key, end): requires objectValue";

std::vector<Hostile> ListCases() {
    const std::string withNul = std::string(R"({"$ROOT":[{"$TEXT":"ab)") + '\0' + R"(cd"}]})";
    const std::string nulThenGarbage = std::string(R"({"$ROOT":[{"$TEXT":"x"}]})") + '\0' + "{{{";
    return {
        // nesting: 1000 levels counting the root parse; 1001 raise
        {"1000 levels", Nested(1000), STUDY_OK, "deep"},
        {"1001 levels", Nested(1001), STUDY_ERR_JSON, {}, kStackLimit},
        {"100000 open brackets", "{\"$ROOT\":" + std::string(100000, '['), STUDY_ERR_JSON, {}, kStackLimit},
        {"1001 levels of objects", NestedObjects(1001), STUDY_ERR_JSON, {}, kStackLimit},
        {"1000 levels of objects", NestedObjects(1000), STUDY_ERR_JSON, {}},  // no array under the root key
        // numbers beyond 64 bits, and beyond the member's own width
        {"2^64 as Int64", R"({"$ROOT":[{"$I64":18446744073709551616}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = double out of Int64 range"},
        {"2^64-1 as Int64", R"({"$ROOT":[{"$I64":18446744073709551615}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = LargestUInt out of Int64 range"},
        {"2^63 as Int64", R"({"$ROOT":[{"$I64":9223372036854775808}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = LargestUInt out of Int64 range"},
        {"2^63 as a real", R"({"$ROOT":[{"$I64":9223372036854775808.0}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = double out of Int64 range"},
        {"-1e19 as Int64", R"({"$ROOT":[{"$I64":-1e19}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = double out of Int64 range"},
        {"2^31 as Int32", R"({"$ROOT":[{"$INT":2147483648}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = LargestUInt out of Int range"},
        {"-2^31-1 as Int32", R"({"$ROOT":[{"$INT":-2147483649}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = LargestInt out of Int range"},
        {"1e10 as Int32", R"({"$ROOT":[{"$INT":1e10}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = double out of Int range"},
        {"30 digits as Text", R"({"$ROOT":[{"$TEXT":123456789012345678901234567890}]})", STUDY_OK,
         "1.2345678901234568e+29"},
        {"1e400 does not parse", R"({"$ROOT":[{"$TEXT":1e400}]})", STUDY_ERR_JSON, {}},
        // NUL bytes
        {"escaped NUL", R"({"$ROOT":[{"$TEXT":"ab\u0000cd"}]})", STUDY_ERR_JSON, {},
         "holds U+0000 (\\u0000), which a stored text cannot hold"},
        {"raw NUL ends the text", withNul, STUDY_ERR_JSON, {}},
        {"raw NUL after the document", nulThenGarbage, STUDY_OK, "x"},
        // invalid UTF-8: one U+FFFD per invalid byte, the rest unchanged
        {"stray byte", "{\"$ROOT\":[{\"$TEXT\":\"a\xFF" "b\"}]}", STUDY_OK, "a\xEF\xBF\xBD" "b"},
        {"lead byte before a quote", "{\"$ROOT\":[{\"$TEXT\":\"a\xC3'b\"}]}", STUDY_OK, "a\xEF\xBF\xBD'b"},
#ifndef _WIN32
        // How many U+FFFD a broken multi-byte form becomes is the system converter's
        // choice on Windows (Wine 8 gives one for the whole form); here, one per byte.
        {"cut 3-byte form before a quote", "{\"$ROOT\":[{\"$TEXT\":\"\xE4\xBD'\"}]}", STUDY_OK,
         "\xEF\xBF\xBD\xEF\xBF\xBD'"},
        {"encoded surrogate", "{\"$ROOT\":[{\"$TEXT\":\"\xED\xA0\x80\"}]}", STUDY_OK,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
#endif
        {"overlong slash", "{\"$ROOT\":[{\"$TEXT\":\"\xC0\xAF\"}]}", STUDY_OK, "\xEF\xBF\xBD\xEF\xBF\xBD"},
#ifndef _WIN32
        {"past U+10FFFF", "{\"$ROOT\":[{\"$TEXT\":\"\xF4\x90\x80\x80\"}]}", STUDY_OK,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
#endif
        {"valid UTF-8 unchanged", "{\"$ROOT\":[{\"$TEXT\":\"\xE4\xBD\xA0\xF0\x9F\x98\x80\"}]}", STUDY_OK,
         "\xE4\xBD\xA0\xF0\x9F\x98\x80"},
        // quotes, backslashes, comment markers, format directives
        {"one quote", R"({"$ROOT":[{"$TEXT":"'"}]})", STUDY_OK, "'"},
        {"four quotes", R"({"$ROOT":[{"$TEXT":"''''"}]})", STUDY_OK, "''''"},
        {"statement after a quote", R"({"$ROOT":[{"$TEXT":"x'); drop table script_table; --"}]})", STUDY_OK,
         "x'); drop table script_table; --"},
        {"quote in a number's place", R"({"$ROOT":[{"$TEXT":"0' , '0' , '0') --"}]})", STUDY_OK,
         "0' , '0' , '0') --"},
        {"backslashes", R"({"$ROOT":[{"$TEXT":"C:\\dir\\'\\"}]})", STUDY_OK, "C:\\dir\\'\\"},
        {"double quotes", R"({"$ROOT":[{"$TEXT":"\"a\"\""}]})", STUDY_OK, "\"a\"\""},
        {"comment markers", R"({"$ROOT":[{"$TEXT":"/* -- */ # ; /*"}]})", STUDY_OK, "/* -- */ # ; /*"},
        {"format directives", R"({"$ROOT":[{"$TEXT":"%s%n%ls%d%%"}]})", STUDY_OK, "%s%n%ls%d%%"},
        {"control characters", R"({"$ROOT":[{"$TEXT":"\t\r\n\b\f\u001b\u007f"}]})", STUDY_OK,
         "\t\r\n\b\f\x1b\x7f"},
        // duplicate members: the later one counts
        {"duplicate Text member", R"({"$ROOT":[{"$TEXT":"first","$TEXT":"second"}]})", STUDY_OK, "second"},
        {"duplicate root key", R"({"$ROOT":[{"$TEXT":"one"}],"$ROOT":[{"$TEXT":"two"}]})", STUDY_OK, "two"},
        {"bad member overridden", R"({"$ROOT":[{"$TEXT":"ok","$INT":"bad","$INT":1}]})", STUDY_OK, "ok"},
        {"good member overridden", R"({"$ROOT":[{"$TEXT":"ok","$INT":1,"$INT":"bad"}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = Value is not convertible to Int."},
        // text around the document
        {"trailing garbage", R"({"$ROOT":[{"$TEXT":"t"}]} trailing {[ garbage)", STUDY_OK, "t"},
        {"trailing braces", R"({"$ROOT":[{"$TEXT":"t"}]}}}})", STUDY_OK, "t"},
        {"comments around", R"(/* c */ {"$ROOT":[{"$TEXT":"c"}]} // c)", STUDY_OK, "c"},
        {"leading garbage", R"(x{"$ROOT":[{"$TEXT":"t"}]})", STUDY_ERR_JSON, {}},
        // wrong shapes: a bad item keeps the good ones before it out too
        {"number after an item", R"({"$ROOT":[{"$TEXT":"first"},5]})", STUDY_ERR_JSON, {}, kNotObject},
        {"object as Text after an item", R"({"$ROOT":[{"$TEXT":"first"},{"$TEXT":{}}]})", STUDY_ERR_JSON, {},
         "ConvJsonToListObject Err = Type is not convertible to string"},
        {"array root", R"([{"$TEXT":"a"}])", STUDY_ERR_JSON, {}, kNotObject},
        {"string root", R"("$ROOT")", STUDY_ERR_JSON, {}, kNotObject},
        {"item document", R"({"$ROOT":{"$TEXT":"a"}})", STUDY_ERR_JSON, {}},
        {"empty text", "", STUDY_ERR_JSON, {}},
        {"null", "null", STUDY_ERR_JSON, {}},
        {"empty object", "{}", STUDY_ERR_JSON, {}},
    };
}

class HostileInput : public ::testing::Test {
protected:
    // The one row the call added, after checking that the rows before are untouched.
    static Json::Value AddedRow(const std::string& before, const std::string& after, const Probe& probe) {
        Json::Value old = hardening::ParseJson(before)[probe.rootKey];
        Json::Value now = hardening::ParseJson(after)[probe.rootKey];
        EXPECT_TRUE(now.isArray()) << after;
        if (!now.isArray() || now.size() != old.size() + 1) {
            ADD_FAILURE() << "expected one new row; before " << before << " after " << after;
            return Json::Value();
        }
        for (Json::ArrayIndex i = 0; i < old.size(); ++i) EXPECT_EQ(now[i], old[i]);
        return now[old.size()];
    }

    // Runs every case through one add operation of every table that has the
    // members the case names.
    void Run(const std::vector<Hostile>& cases, int (IMerovinCfg::*TableApi::*add)(const char*, int)) {
        ASSERT_TRUE(s.opened);
        for (const Probe& probe : testsupport::StudyTables()) {
            const TableApi& api = ApiFor(probe);
            ASSERT_EQ((study()->*api.clear)(), STUDY_OK);
            const std::string sentinel = "{\"" + std::string(probe.rootKey) + "\":" + probe.sentinel + "}";
            ASSERT_EQ((study()->*api.add)(sentinel.c_str(), 0), STUDY_OK) << probe.key;
            for (const Hostile& c : cases) {
                if (!*probe.i64 && c.document.find("$I64") != std::string::npos) continue;
                SCOPED_TRACE(std::string(probe.key) + ": " + c.what);
                const std::string document = Expand(c.document, probe);
                const std::string before = ListText(study(), api);
                const size_t logBefore = host.Log().size();

                EXPECT_EQ((study()->*(api.*add))(document.c_str(), 0), c.result);

                const std::string after = ListText(study(), api);
                const std::string logged = host.Log().substr(logBefore);
                if (c.logged) EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
                else EXPECT_EQ(logged, "");
                if (c.result != STUDY_OK) {
                    EXPECT_EQ(after, before);
                    continue;
                }
                Json::Value row = AddedRow(before, after, probe);
                if (row.isNull()) continue;
                EXPECT_EQ(row[probe.text].asString(), *c.stored);
                ASSERT_EQ((study()->*api.remove)(row["id"].asInt()), STUDY_OK);  // leaves the next case a clean key
            }
        }
        // No text turned into SQL: every table is still there and readable.
        for (const Probe& probe : testsupport::StudyTables()) {
            int result = -1;
            ListText(study(), ApiFor(probe), &result);
            EXPECT_EQ(result, STUDY_OK) << probe.key;
        }
    }

    IMerovinCfg* study() { return s.study; }
    // The documents are UTF-8, which is the default code page only on POSIX.
    testsupport::ScopedEnv utf8{"MEROVIN_CODEPAGE", "UTF-8"};
    testsupport::LibraryHost host;
    testsupport::TempDir files;
    testsupport::OpenedStudy s{host, files.file("study.db")};
};

TEST_F(HostileInput, ListDocumentsGiveTheirDocumentedResults) { Run(ListCases(), &TableApi::addList); }

TEST_F(HostileInput, ItemDocumentsGiveTheirDocumentedResults) {
    const std::vector<Hostile> cases = {
        {"1000 levels", NestedItem(1000), STUDY_OK, "deep"},
        {"1001 levels", NestedItem(1001), STUDY_ERR_JSON, {}, "ConvJsonToObject Err = Exceeded stackLimit in readValue()."},
        {"2^64 as Int64", R"({"$ROOT":{"$I64":18446744073709551616}})", STUDY_ERR_JSON, {},
         "ConvJsonToObject Err = double out of Int64 range"},
        {"quotes and comment markers", R"({"$ROOT":{"$TEXT":"'/*'--'"}})", STUDY_OK, "'/*'--'"},
        {"invalid UTF-8 before a quote", "{\"$ROOT\":{\"$TEXT\":\"\xC3'\"}}", STUDY_OK, "\xEF\xBF\xBD'"},
        {"duplicate member", R"({"$ROOT":{"$TEXT":"first","$TEXT":"second"}})", STUDY_OK, "second"},
        {"trailing garbage", R"({"$ROOT":{"$TEXT":"t"}}garbage)", STUDY_OK, "t"},
        {"list document", R"({"$ROOT":[{"$TEXT":"a"}]})", STUDY_ERR_JSON, {}},
        {"number as item", R"({"$ROOT":5})", STUDY_ERR_JSON, {}},
    };
    Run(cases, &TableApi::add);
}

TEST_F(HostileInput, EveryCutOfADocumentIsRefusedAndStoresNothing) {
    const std::vector<std::pair<std::string, int (IMerovinCfg::*TableApi::*)(const char*, int)>> whole = {
        {R"({"$ROOT":[{"$TEXT":"a'b","$INT":7},{"$TEXT":"c\"d","$INT":-1}]})", &TableApi::addList},
        {R"({"$ROOT":{"$TEXT":"a'b","$INT":7}})", &TableApi::add},
    };
    std::vector<Hostile> cuts;
    for (const auto& [document, add] : whole) {
        cuts.clear();
        for (size_t n = 0; n < document.size(); ++n)
            cuts.push_back({"first " + std::to_string(n) + " bytes", document.substr(0, n), STUDY_ERR_JSON, {}});
        Run(cuts, add);
    }
}

// As on Windows, a lead byte and the byte after it that make no character
// become one '?', a quote after a lead byte included: the statement still
// holds one literal. 0xFF is a character of its own and comes back.
TEST(HostileInputCp936, InvalidSequencesReadBackAsDefaultCharacters) {
    testsupport::ScopedEnv codePage("MEROVIN_CODEPAGE", "CP936");
    testsupport::LibraryHost host;
    testsupport::TempDir files;
    testsupport::OpenedStudy s(host, files.file("gbk.db"));
    ASSERT_TRUE(s.opened);
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"\x81'", "?"},
        {"\x81' or 1=1 --", "? or 1=1 --"},
        {"a\xFF" "b", "a\xFF" "b"},
        {"ab\x81", "ab?"},
        {"\x81\x7F", "?"},
        {"\x81'' or ''='", "?' or ''='"},
        {"\xC4\xE3\xBA\xC3", "\xC4\xE3\xBA\xC3"},  // valid: unchanged
    };
    for (const Probe& probe : testsupport::StudyTables()) {
        const TableApi& api = ApiFor(probe);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(probe.key) + ": " + c.stored);
            ASSERT_EQ((s.study->*api.clear)(), STUDY_OK);
            const std::string document = Expand("{\"$ROOT\":[{\"$TEXT\":\"" + std::string(c.text) + "\"}]}", probe);
            EXPECT_EQ((s.study->*api.addList)(document.c_str(), 0), STUDY_OK);
            Json::Value rows = hardening::ParseJson(ListText(s.study, api))[probe.rootKey];
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0][probe.text].asString(), c.stored);
        }
    }
}

// 50 MB in one text member is stored and read back whole; 50 MB of items whose
// last one is bad stores none of them.
TEST_F(HostileInput, FiftyMegabyteDocuments) {
    ASSERT_TRUE(s.opened);
    const size_t kSize = 50u << 20;
    std::string path, escaped;  // the value, and the value as a JSON string's body
    while (escaped.size() < kSize) {
        const std::string part = "C:\\Windows\\'" + std::to_string(path.size());
        path += part;
        for (char c : part) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    const std::string one = "{\"study_script\":[{\"fullpath\":\"" + escaped + "\"}]}";
    ASSERT_EQ(study()->AddScriptList(one.c_str(), 0), STUDY_OK);
    {
        Json::Value rows = hardening::ParseJson(ListText(study(), testsupport::ApiOf("Script")))["study_script"];
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0]["fullpath"].asString() == path) << "the 50 MB path changed";
    }
    // The same document cut short stores nothing more.
    EXPECT_EQ(study()->AddScriptList(one.substr(0, one.size() - 3).c_str(), 0), STUDY_ERR_JSON);
    EXPECT_EQ(testsupport::CountOf(study(), testsupport::ApiOf("Script")), 1);

    std::string many = "{\"study_driver\":[";
    const std::string item = "{\"fullpath\":\"" + std::string(1000, 'd') + "\",\"size\":1},";
    for (int i = 0; many.size() < kSize; ++i) many += "{\"fullpath\":\"" + std::to_string(i) + item.substr(13);
    many += "{\"fullpath\":\"last\",\"type\":\"not a number\"}]}";
    const std::string before = ListText(study(), testsupport::ApiOf("Driver"));
    EXPECT_EQ(study()->AddDriverList(many.c_str(), 0), STUDY_ERR_JSON);
    EXPECT_EQ(ListText(study(), testsupport::ApiOf("Driver")), before);
}

}  // namespace
