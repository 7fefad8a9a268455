// The one-pass document reader against JsonCpp's tree converters (the
// oracle): the same answers, records and log lines for JsonCpp's quirks, for
// every text of the fuzz corpora and the examples, and the limits a document
// is read with, which only the one-pass reader has.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter_test.h"
#include "kinds/file_entry.h"
#include "kinds/json_differential.h"
#include "kinds/net_access.h"
#include "kinds/terminal_info.h"
#include "kinds/usb_device.h"
#include "kinds/usb_storage.h"
#include "kinds/white_process.h"
#include "fuzz/kinds_for_fuzz.h"

namespace {

using fuzzing::ForEachKind;  // every record type, as the fuzz targets visit them

// Both readers on the text as every kind's list and item document.
void ExpectSameOnEveryKind(const std::string& text) {
    // The argument is only there for its type, which decltype turns into the record type to
    // compare.
    ForEachKind([&](auto kind) {
        using R = decltype(kind);
        // An empty string counts as agreement; any other text is shown by the failed expectation.
        // Kinds whose root key is not in the text are compared too, so both readers must also
        // agree on such documents.
        EXPECT_EQ(differential::CompareList<R>(text), "");
        EXPECT_EQ(differential::CompareItem<R>(text), "");
    });
}

// Wraps inner in the given number of arrays: Nested(2, "1") is [[1]]. With an empty inner text the
// innermost array is empty. The count must not be negative, as the cast would make it huge.
std::string Nested(int levels, const std::string& inner) {
    return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
}

// One text with the answer expected for it, so that a row fails even if both readers change their
// answer together.
struct Quirk {
    // Names the row in the failure trace.
    std::string what;
    std::string json;  // a Script list document
    bool accepted;     // JsonCpp's answer, which the one-pass reader must give too
};

// The table of documents on which a reader is likely to differ from JsonCpp. In the depth rows the
// root object, the list and the item take three levels, so 997 arrays reach exactly 1000; a 1
// inside the innermost array is level 1001 and is refused.
std::vector<Quirk> Quirks() {
    // Opens the root object and its list, so a row built on it that is meant to be complete has to
    // end in "]}".
    const std::string open = "{\"study_script\":[";
    return {
        {"text after the root is ignored", open + "{\"id\":1}]} trailing [ garbage", true},
        {"comments between tokens", "/*a*/{//b\n\"study_script\":/*c*/[/*d*/{\"id\":1}/*e*/]}//", true},
        {"a comment between a name and its colon", "{\"study_script\"/**/:[]}", false},
        {"a comment before a closing bracket", open + "{\"id\":1} /* */ ]}", true},
        {"an empty list with a comment inside", open + "/* */]}", false},
        {"an unterminated comment", open + "]} /*", true},
        {"any token after a comment stands for a comma", open + "{\"id\":1 /**/ 5 \"size\":2}]}", true},
        {"a string after a comment is eaten as the comma", open + "{\"id\":1 /**/ \"size\":2}]}", false},
        {"a trailing comma after a member named \"\"", open + "{\"\":1,}]}", true},
        {"a trailing comma after another member", open + "{\"id\":1,}]}", false},
        {"a trailing comma in a list", open + "{\"id\":1},]}", false},
        {"the last of duplicate members wins", open + "{\"id\":\"x\",\"id\":3,\"md5\":1,\"md5\":\"m\"}]}", true},
        {"the last root key wins", open + "{\"id\":\"bad\"}], \"study_script\":[{\"id\":2}]}", true},
        {"a bad item under a replaced root key", open + "{\"id\":1}], \"study_script\":5}", false},
        {"lenient numbers", open + "{\"id\":-,\"size\":01,\"type\":1.,\"reserve\":-.5e1}]}", true},
        {"an exponent without digits", open + "{\"size\":1e}]}", false},
        {"a real out of range", open + "{\"size\":1e999}]}", false},
        {"reals as integers and texts", open + "{\"id\":2.9,\"size\":-7.5e3,\"md5\":0.1,\"fullpath\":1e300}]}", true},
        {"an integer out of Int range", open + "{\"id\":2147483648}]}", false},
        {"a negative integer out of Int range", open + "{\"type\":-2147483649}]}", false},
        {"Int64 limits", open + "{\"size\":-9223372036854775808},{\"size\":9223372036854775807}]}", true},
        {"past Int64", open + "{\"size\":9223372036854775808}]}", false},
        {"past UInt64 is a real", open + "{\"size\":18446744073709551616}]}", false},
        {"a real of 2^63", open + "{\"size\":9.2233720368547758e18}]}", false},
        {"texts and booleans into integers", open + "{\"id\":true,\"type\":false,\"size\":true}]}", true},
        {"a text into an integer", open + "{\"id\":\"1\"}]}", false},
        {"an object into a text", open + "{\"md5\":{}}]}", false},
        {"numbers and booleans into texts", open + "{\"md5\":-12,\"fullpath\":true,\"size\":null}]}", true},
        {"a null item and a null member", open + "null,{\"md5\":null}]}", true},
        {"an item that is a number", open + "{\"id\":1},7]}", false},
        {"a root that is a list", "[" + open + "]}]", false},
        {"a root that is null", "null", false},
        {"escapes", open + "{\"fullpath\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u20AC\\ud83d\\ude00\"}]}", true},
        {"a lone low surrogate", open + "{\"fullpath\":\"\\udc00\"}]}", true},
        {"a high surrogate with any second half", open + "{\"fullpath\":\"\\ud800\\u0041\"}]}", true},
        {"a high surrogate without a second half", open + "{\"fullpath\":\"\\ud800xx\"}]}", false},
        {"a short unicode escape", open + "{\"fullpath\":\"\\u12\"}]}", false},
        {"a bad escape", open + "{\"fullpath\":\"\\x\"}]}", false},
        {"U+0000 in a text", open + "{\"id\":1},{\"md5\":\"a\\u0000b\"}]}", false},
        {"U+0000 in a member name", open + "{\"md5\\u0000\":\"a\"}]}", true},
        {"an escaped member name", open + "{\"\\u0069d\":5}]}", true},
        {"raw control bytes and invalid UTF-8", open + "{\"md5\":\"\x01\t\xff\xc3\x28\"}]}", true},
        {"an unterminated string", open + "{\"md5\":\"abc\\\"]}", false},
        {"a keyword cut short", open + "tru]}", false},
        {"1000 levels", open + "{\"x\":" + Nested(997, "") + "}]}", true},
        {"1001 levels", open + "{\"x\":" + Nested(997, "1") + "}]}", false},
        {"1001 levels after a syntax error", open + "{\"x\":x" + Nested(997, "1") + "}]}", false},
        {"1001 levels after a conversion error", open + "{\"id\":\"x\"},{\"x\":" + Nested(997, "1") + "}]}", false},
        {"an empty text", "", false},
    };
}

using JsonStream = ConverterTest;

// Each text goes through the comparison of both readers, then through the one-pass reader alone
// for the expected answer, and last through the comparison for all kinds.
TEST_F(JsonStream, JsonCppQuirksGiveTheSameAnswerRecordsAndLog) {
    for (const Quirk& q : Quirks()) {
        SCOPED_TRACE(q.what);
        EXPECT_EQ(differential::CompareList<StudyScript>(q.json), "");
        // Gets one empty string for each record handed out; only whether it is empty matters.
        std::vector<std::string> delivered;
        // No limits apply here, since JsonCpp has none and a refusal because of them would look
        // like a difference.
        const bool accepted = kinds::ReadJsonList<StudyScript>(q.json.c_str(), q.json.size(), differential::NoLimits(),
                                                               [&](const StudyScript&) { delivered.push_back(""); });
        EXPECT_EQ(accepted, q.accepted);
        // Records must not be handed out before the whole document is accepted. In the row "an
        // item that is a number" the first item is good, yet the 7 after it means that the
        // callback gets nothing.
        if (!accepted) {
            EXPECT_TRUE(delivered.empty());
        }
        ExpectSameOnEveryKind(q.json);
    }
}

TEST_F(JsonStream, CorporaAndExamplesGiveTheSameAnswers) {
    namespace fs = std::filesystem;
    const fs::path root(MEROVIN_TEST_SOURCE_DIR);
    // Counts the files read, so that the test cannot pass by finding almost nothing to compare.
    size_t texts = 0;
    // A directory that does not exist makes the iterator throw, which fails the test.
    for (const fs::path& dir : {root / "fuzz" / "corpus", root / "examples", root / "tests" / "tool" / "expected"}) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            // Binary mode keeps the bytes as stored, without line end translation.
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            // As a whole text, and without a first byte that picks a table in some corpora.
            const std::string whole(bytes.c_str());
            // The text was built from a C string, so it ends at the first zero byte of the file. A
            // file that starts with a zero byte is compared here as an empty text.
            ExpectSameOnEveryKind(whole);
            // An empty file has no first byte to skip, and the pointer would go past the
            // terminator. A file of one byte gives an empty text.
            if (!bytes.empty()) ExpectSameOnEveryKind(std::string(bytes.c_str() + 1));
            ++texts;
        }
    }
    EXPECT_GT(texts, 50u) << "the corpora were not found under " << root;
}

TEST_F(JsonStream, LimitsRefuseTooManyItemsAndTooLargeItems) {
    // The sizes matter to the cases below: the third item, {"md5":"0123456789"}, takes 20 bytes
    // with its braces, and the first two take 8 each.
    const std::string list = "{\"study_script\":[{\"id\":1},{\"id\":2},{\"md5\":\"0123456789\"}]}";
    struct Case {
        // The largest number of items first, then the largest size of one item in bytes.
        kinds::ItemLimits limits;
        bool accepted;
        // The whole log line of a refusal, or null when the document is accepted and nothing may
        // be logged.
        const char* line;
    };
    // The first case sits exactly on both limits, 3 items and 20 bytes, and is accepted. The
    // others lower one limit by one, so either the third item is one too many or its 20 bytes are
    // over 19.
    const Case cases[] = {
        {{3, 20}, true, nullptr},
        {{2, 100}, false,
         "ConvJsonToListObject Err = the list holds more than 2 items (MEROVIN_MAX_ITEMS); add it in parts or raise "
         "the setting"},
        {{3, 19}, false,
         "ConvJsonToListObject Err = item 3 takes 20 bytes, more than 19 (MEROVIN_MAX_ITEM_BYTES); shorten it or "
         "raise the setting"},
    };
    for (const Case& c : cases) {
        sink_.lines.clear();
        size_t delivered = 0;
        EXPECT_EQ(kinds::ReadJsonList<StudyScript>(list.c_str(), list.size(), c.limits,
                                                   [&](const StudyScript&) { ++delivered; }),
                  c.accepted);
        // A refusal hands out none of the items, although the first two are within the limits in
        // both refused cases.
        EXPECT_EQ(delivered, c.accepted ? 3u : 0u);
        if (c.line) {
            ExpectOneConverterLine(c.line);
        } else {
            ExpectNoLogLine();
        }
    }
    // An item document: its one item is bounded in size, not in count.
    const std::string item = "{\"study_script\":{\"md5\":\"0123456789\"}}";
    StudyScript record;
    // The last case above left its refusal in the sink.
    sink_.lines.clear();
    // The object under the root key is the same 20 bytes as the third list item, so 20 is accepted
    // and 19 refused.
    EXPECT_TRUE(kinds::ReadJsonItemDocument(item.c_str(), item.size(), {1, 20}, record));
    EXPECT_EQ(record.md5, "0123456789");
    EXPECT_FALSE(kinds::ReadJsonItemDocument(item.c_str(), item.size(), {1, 19}, record));
    // One line for both calls together, which also shows that the accepted call logged nothing.
    ExpectOneConverterLine(
        "ConvJsonToObject Err = the item takes 20 bytes, more than 19 (MEROVIN_MAX_ITEM_BYTES); shorten it or raise "
        "the setting");
}

}  // namespace
