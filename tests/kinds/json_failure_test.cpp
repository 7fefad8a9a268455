// How reading fails: quietly for texts that hold no document of the kind,
// with one log line for errors that JsonCpp raises.
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "converter_test.h"
#include "kinds/converters.h"
#include "kinds/file_entry.h"
#include "kinds/terminal_info.h"

namespace {

using JsonFailure = ConverterTest;

const char* const kResolveError = "in Json::Value::resolveReference(key, end): requires objectValue";

struct ReadCase {
    const char* json;
    bool listOk;     // ConvJsonToListObject's result
    bool itemOk;     // ConvJsonToObject's result
    const char* error;  // the raised error both log, or "" for none
};

// Read as terminal information documents.
const ReadCase kReads[] = {
    // Quiet: not JSON, no document of this kind, or the other document shape.
    {"", false, false, ""},
    {"{", false, false, ""},
    {"not json", false, false, ""},
    {"{\"study_terminal_info\":[}", false, false, ""},
    {"{}", false, false, ""},
    {"null", false, false, ""},
    {"{\"study_terminal_info\":null}", false, false, ""},
    {"{\"study_terminal_info\":5}", false, false, ""},
    {"{\"study_terminal_info\":\"x\"}", false, false, ""},
    {"{\"study_whiteprocess\":[{\"id\":1}]}", false, false, ""},
    {"{\"study_terminal_info\":[{\"id\":1}]}", true, false, ""},
    {"{\"study_terminal_info\":{\"id\":1}}", false, true, ""},
    // Raised: a root that is not an object.
    {"[{\"id\":1}]", false, false, kResolveError},
    {"5", false, false, kResolveError},
    {"\"study_terminal_info\"", false, false, kResolveError},
    {"true", false, false, kResolveError},
};

TEST_F(JsonFailure, QuietAndRaisedFailuresByDocument) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.json);

        sink_.lines.clear();
        std::list<StudyTerminalInfo> items;
        EXPECT_EQ(ConvJsonToListObject(c.json, items), c.listOk);
        if (*c.error)
            ExpectOneConverterLine(std::string("ConvJsonToListObject Err = ") + c.error);
        else
            ExpectNoLogLine();
        if (!c.listOk) {
            EXPECT_TRUE(items.empty());
        }

        sink_.lines.clear();
        StudyTerminalInfo item;
        EXPECT_EQ(ConvJsonToObject(c.json, item), c.itemOk);
        if (*c.error)
            ExpectOneConverterLine(std::string("ConvJsonToObject Err = ") + c.error);
        else
            ExpectNoLogLine();
    }
}

// A document under the driver kind's root key is no script document.
TEST_F(JsonFailure, AnotherKindsRootKeyIsQuiet) {
    std::list<StudyScript> scripts;
    EXPECT_FALSE(ConvJsonToListObject("{\"study_driver\":[{\"fullpath\":\"a\"}]}", scripts));
    StudyScript script;
    EXPECT_FALSE(ConvJsonToObject("{\"study_driver\":{\"fullpath\":\"a\"}}", script));
    std::list<StudyDriver> drivers;
    EXPECT_FALSE(ConvJsonToListObject("{\"study_script\":[{\"fullpath\":\"a\"}]}", drivers));
    EXPECT_TRUE(scripts.empty());
    EXPECT_TRUE(drivers.empty());
    ExpectNoLogLine();
}

TEST_F(JsonFailure, ElementThatIsNoObjectFailsTheList) {
    for (const char* element : {"5", "\"a\"", "true", "[]", "[{\"id\":1}]"}) {
        SCOPED_TRACE(element);
        sink_.lines.clear();
        std::list<StudyTerminalInfo> items;
        EXPECT_FALSE(ConvJsonToListObject(
            std::string("{\"study_terminal_info\":[{\"id\":1},") + element + "]}", items));
        ExpectOneConverterLine(std::string("ConvJsonToListObject Err = ") + kResolveError);
    }
}

// A text cut at U+0000 would make distinct items one row: such an item fails
// the conversion like any unconvertible one, and the line names its place.
TEST_F(JsonFailure, TextHoldingUPlus0000FailsTheItem) {
    const std::string refused = " holds U+0000 (\\u0000), which a stored text cannot hold";
    struct Case {
        const char* first;   // the first item, also read alone as an item document
        const char* second;  // a second item of the list, or ""
        std::string listLine;  // "" when the list converts
        std::string itemLine;  // "" when the first item converts
    };
    const Case cases[] = {
        {"{\"fullpath\":\"C:\\\\a\\u0000b.bat\"}", "{\"fullpath\":\"C:\\\\a\\u0000c.bat\"}",
         "item 1: member \"fullpath\"" + refused, "member \"fullpath\"" + refused},
        {"{\"fullpath\":\"a\"}", "{\"md5\":\"\\u0000\"}", "item 2: member \"md5\"" + refused, ""},
        {"{\"fullpath\":\"a\",\"md5\":\"x\\u0000\"}", "", "item 1: member \"md5\"" + refused,
         "member \"md5\"" + refused},
        // The six characters \u0000 themselves, and other control characters, are text like any other.
        {"{\"fullpath\":\"a\\\\u0000\\u0001\\u001f\"}", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        sink_.lines.clear();
        std::list<StudyScript> scripts;
        const std::string list = std::string("{\"study_script\":[") + c.first + (*c.second ? "," : "") + c.second + "]}";
        EXPECT_EQ(ConvJsonToListObject(list, scripts), c.listLine.empty());
        if (!c.listLine.empty()) ExpectOneConverterLine("ConvJsonToListObject Err = " + c.listLine);
        else ExpectNoLogLine();

        sink_.lines.clear();
        StudyScript script;
        EXPECT_EQ(ConvJsonToObject(std::string("{\"study_script\":") + c.first + "}", script), c.itemLine.empty());
        if (!c.itemLine.empty()) ExpectOneConverterLine("ConvJsonToObject Err = " + c.itemLine);
        else ExpectNoLogLine();
    }
    // What the last case stored: the text whole.
    StudyScript script;
    ASSERT_TRUE(ConvJsonToObject("{\"study_script\":{\"fullpath\":\"a\\\\u0000\\u0001\"}}", script));
    EXPECT_EQ(script.fullpath, "a\\u0000\x01");
}

// Containers nested `levels` deep in all, the document's own levels included:
// the unnamed member "x" carries the extra levels of arrays.
std::string Nested(const std::string& open, const std::string& close, int ownLevels, int levels) {
    const int extra = levels - ownLevels;
    return open + "{\"x\":" + std::string(extra, '[') + std::string(extra, ']') + "}" + close;
}

TEST_F(JsonFailure, NestingBeyondAThousandLevelsRaises) {
    const std::string listOpen = "{\"study_terminal_info\":[", listClose = "]}";
    const std::string itemOpen = "{\"study_terminal_info\":", itemClose = "}";
    std::list<StudyTerminalInfo> items;
    StudyTerminalInfo item;

    EXPECT_TRUE(ConvJsonToListObject(Nested(listOpen, listClose, 3, 1000), items));
    EXPECT_TRUE(ConvJsonToObject(Nested(itemOpen, itemClose, 2, 1000), item));
    ExpectNoLogLine();

    EXPECT_FALSE(ConvJsonToListObject(Nested(listOpen, listClose, 3, 1001), items));
    ExpectOneConverterLine("ConvJsonToListObject Err = Exceeded stackLimit in readValue().");
    sink_.lines.clear();
    EXPECT_FALSE(ConvJsonToObject(Nested(itemOpen, itemClose, 2, 1001), item));
    ExpectOneConverterLine("ConvJsonToObject Err = Exceeded stackLimit in readValue().");
}

}  // namespace
