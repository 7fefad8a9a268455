// Reading list and item documents: member conversions and the reading rules.
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "converter_test.h"
#include "kinds/converters.h"
#include "kinds/file_entry.h"
#include "kinds/net_access.h"
#include "kinds/terminal_info.h"
#include "kinds/usb_device.h"
#include "kinds/white_process.h"

namespace {

using JsonRead = ConverterTest;

// One member of a process entry given one JSON value: "id" is Int32, "size"
// Int64, "md5" Text. error empty: the member reads as expected.
struct ConversionCase {
    // Which member the row is about. Field and ExpectOthersDefault compare this text with the
    // names they know.
    const char* member;
    // Raw JSON text pasted into the document as it stands, so a JSON string has to bring its own
    // escaped quotes.
    const char* value;
    // The member after reading, in the text form that Field gives. Rows with an error leave it
    // empty, and it is not compared there.
    const char* expected;
    // The message without its "... Err = " prefix, because the list and the item converter put
    // different prefixes before the same text.
    const char* error;
};

// Both conversion tests run this table. Integers are tried at the ends of their range and one past
// them; a positive one out of range is reported as LargestUInt, a negative one as LargestInt.
// Reals lose their fraction towards zero, so 5.9 gives 5 and -5.9 gives -5, and are range-checked
// too. A text is refused by the integer members even when it holds digits, while the text member
// takes numbers and booleans and refuses only objects and arrays.
const ConversionCase kConversions[] = {
    {"id", "2147483647", "2147483647", ""},
    {"id", "-2147483648", "-2147483648", ""},
    {"id", "2147483648", "", "LargestUInt out of Int range"},
    {"id", "9223372036854775808", "", "LargestUInt out of Int range"},
    {"id", "-2147483649", "", "LargestInt out of Int range"},
    {"id", "5.9", "5", ""},
    {"id", "-5.9", "-5", ""},
    {"id", "1e10", "", "double out of Int range"},
    {"id", "true", "1", ""},
    {"id", "false", "0", ""},
    {"id", "null", "0", ""},
    {"id", "\"5\"", "", "Value is not convertible to Int."},
    {"id", "[1]", "", "Value is not convertible to Int."},
    {"id", "{}", "", "Value is not convertible to Int."},
    {"size", "2147483648", "2147483648", ""},
    {"size", "-2147483649", "-2147483649", ""},
    {"size", "9223372036854775807", "9223372036854775807", ""},
    {"size", "-9223372036854775808", "-9223372036854775808", ""},
    {"size", "9223372036854775808", "", "LargestUInt out of Int64 range"},
    {"size", "18446744073709551615", "", "LargestUInt out of Int64 range"},
    {"size", "1.5e3", "1500", ""},
    {"size", "-7.99", "-7", ""},
    {"size", "9223372036854775808.0", "", "double out of Int64 range"},  // 2^63 as a real
    {"size", "-1e19", "", "double out of Int64 range"},
    {"size", "true", "1", ""},
    {"size", "\"5\"", "", "Value is not convertible to Int64."},
    {"size", "[]", "", "Value is not convertible to Int64."},
    {"size", "{\"a\":1}", "", "Value is not convertible to Int64."},
    {"md5", "12", "12", ""},
    {"md5", "-2147483649", "-2147483649", ""},
    {"md5", "18446744073709551615", "18446744073709551615", ""},
    {"md5", "false", "false", ""},
    {"md5", "true", "true", ""},
    {"md5", "5.9", "5.9000000000000004", ""},  // %.17g
    {"md5", "1.5e3", "1500", ""},
    {"md5", "1e300", "1.0000000000000001e+300", ""},
    {"md5", "null", "", ""},
    {"md5", "\"a\\/b\\u00e9\\t\"", "a/b\xC3\xA9\t", ""},  // \u gives UTF-8
    {"md5", "{}", "", "Type is not convertible to string"},
    {"md5", "[1]", "", "Type is not convertible to string"},
};

// Gives the tested member as text, so that one expected column serves integers and texts. Any name
// other than "id" and "size" falls through to md5; a table row for a further member needs its own
// branch here.
std::string Field(const StudyWhiteProcess& r, const std::string& member) {
    if (member == "id") return std::to_string(r.id);
    if (member == "size") return std::to_string(r.size);
    return r.md5;
}

// Checks that converting one member left the others at 0 or empty. No table row names processname,
// so that check needs no condition.
void ExpectOthersDefault(const StudyWhiteProcess& r, const std::string& member) {
    if (member != "id") {
        EXPECT_EQ(r.id, 0);
    }
    if (member != "size") {
        EXPECT_EQ(r.size, 0);
    }
    if (member != "md5") {
        EXPECT_EQ(r.md5, "");
    }
    EXPECT_EQ(r.processname, "");
}

// Each row becomes a list document with one element, such as {"study_whiteprocess":[{"id":5.9}]},
// read into a fresh list.
TEST_F(JsonRead, MemberConversionsInListDocuments) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.value);
        // The rows share the fixture's sink. Without clearing it, the line of an earlier refused
        // row would count against the checks of this one.
        sink_.lines.clear();
        std::list<StudyWhiteProcess> items;
        const bool ok = ConvJsonToListObject(
            "{\"study_whiteprocess\":[{\"" + std::string(c.member) + "\":" + c.value + "}]}", items);
        // True when the error text has at least one character, so "" marks a row that must be
        // accepted.
        if (*c.error) {
            EXPECT_FALSE(ok);
            ExpectOneConverterLine(std::string("ConvJsonToListObject Err = ") + c.error);
            // A refused row has no value to compare; what the list holds after a refusal is not
            // checked here.
            continue;
        }
        ASSERT_TRUE(ok);
        ExpectNoLogLine();
        // This has to stop the test on failure, since front() on an empty list is undefined.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(Field(items.front(), c.member), c.expected);
        ExpectOthersDefault(items.front(), c.member);
    }
}

// The item converter fills the caller's record: a member that is missing or
// null gets its default over whatever the record held.
TEST_F(JsonRead, MemberConversionsInItemDocuments) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.value);
        sink_.lines.clear();
        StudyWhiteProcess item;
        // Values that differ from the defaults, so that a converter which skipped a missing member
        // would be noticed. In the row "id = 5", say, size must go from 99 to 0 and both texts
        // from "old" to empty.
        item.id = 99; item.size = 99; item.md5 = "old"; item.processname = "old";
        // Here the record's object stands directly under the root key, with no array around it.
        const bool ok = ConvJsonToObject(
            "{\"study_whiteprocess\":{\"" + std::string(c.member) + "\":" + c.value + "}}", item);
        if (*c.error) {
            EXPECT_FALSE(ok);
            ExpectOneConverterLine(std::string("ConvJsonToObject Err = ") + c.error);
            continue;
        }
        ASSERT_TRUE(ok);
        ExpectNoLogLine();
        EXPECT_EQ(Field(item, c.member), c.expected);
        ExpectOthersDefault(item, c.member);
    }
}

TEST_F(JsonRead, ElementsAppendInArrayOrder) {
    // The list starts with one record, and the document adds three, so four are expected: the
    // converter appends and does not clear the list.
    std::list<StudyWhiteProcess> items(1);
    items.front().processname = "kept";
    ASSERT_TRUE(ConvJsonToListObject(
        "{\"study_whiteprocess\":[{\"processname\":\"a\"},null,{\"processname\":\"c\",\"size\":3}]}", items));
    ASSERT_EQ(items.size(), 4u);
    auto it = items.begin();
    EXPECT_EQ(it->processname, "kept");
    // The increments inside the expectations move the iterator, so these lines depend on their
    // order; the size check for 3 below reads the same element as the name "c" before it.
    EXPECT_EQ((++it)->processname, "a");
    ++it;  // a null element is a record with every field at its initial value
    EXPECT_EQ(it->processname, "");
    EXPECT_EQ(it->id, 0);
    EXPECT_EQ(it->size, 0);
    EXPECT_EQ((++it)->processname, "c");
    EXPECT_EQ(it->size, 3);

    // An empty array is a valid document that adds nothing, not an error.
    std::list<StudyWhiteProcess> none;
    EXPECT_TRUE(ConvJsonToListObject("{\"study_whiteprocess\":[]}", none));
    EXPECT_TRUE(none.empty());
    ExpectNoLogLine();
}

TEST_F(JsonRead, UnnamedMembersAndRuleTypeAreIgnored) {
    // The same object text serves the list and the item document. It mixes members that are read
    // with a nested value under an unknown name, which has to be skipped as a whole.
    const std::string member = "{\"ruletype\":9,\"protocoltype\":6,\"extra\":{\"deep\":[1,2]},\"md5\":\"m\"}";
    std::list<StudyNetAccess> items;
    ASSERT_TRUE(ConvJsonToListObject("{\"study_netaccess\":[" + member + "]}", items));
    ASSERT_EQ(items.size(), 1u);
    // The document says 9, but the record keeps 0. That protocoltype next to it arrives as 6 shows
    // that the object itself was read.
    EXPECT_EQ(items.front().ruletype, 0);
    EXPECT_EQ(items.front().protocoltype, 6);
    EXPECT_EQ(items.front().md5, "m");

    StudyNetAccess item;
    ASSERT_TRUE(ConvJsonToObject("{\"study_netaccess\":" + member + "}", item));
    EXPECT_EQ(item.ruletype, 0);
    EXPECT_EQ(item.protocoltype, 6);
    ExpectNoLogLine();
}

// Members convert in the kind's member order ("type" before "time"), not in
// the order of their names, so that is the error reported.
TEST_F(JsonRead, FirstBadMemberInMemberOrderIsReported) {
    StudyTerminalInfo item;
    // Both values are texts that do not convert. The message tells which one was met first: "Int"
    // belongs to type, while the 64-bit time would give "Int64".
    EXPECT_FALSE(ConvJsonToObject("{\"study_terminal_info\":{\"time\":\"t\",\"type\":\"t\"}}", item));
    ExpectOneConverterLine("ConvJsonToObject Err = Value is not convertible to Int.");
}

// Names match whole: "id" followed by a zero byte, or a prefix of a name, is another member.
TEST_F(JsonRead, NamesMatchExactly) {
    StudyTerminalInfo item;
    ASSERT_TRUE(ConvJsonToObject("{\"study_terminal_info\":{\"i\":5,\"id\\u0000\":6,\"osversio\":\"a\","
                                 "\"osversion\":\"b\",\"osversionx\":\"c\",\"Os\":\"d\"}}",
                                 item));
    // Neither the 5 under "i" nor the 6 under the name with the zero may end up here. The name
    // "Os" below shows that case counts as well.
    EXPECT_EQ(item.id, 0);
    EXPECT_EQ(item.osversion, "b");
    EXPECT_EQ(item.os, "");
    ExpectNoLogLine();
}

TEST_F(JsonRead, LaterDuplicateMemberWins) {
    StudyUsbDevice item;
    // The duplicates are interleaved and cover a text and an integer, so each member has to be
    // replaced by its own later value.
    ASSERT_TRUE(ConvJsonToObject("{\"study_usb_device\":{\"sn\":\"first\",\"pclass\":1,\"sn\":\"second\","
                                 "\"pclass\":2}}",
                                 item));
    EXPECT_EQ(item.sn, "second");
    EXPECT_EQ(item.pclass, 2);
}

TEST_F(JsonRead, CommentsAndTrailingTextAreSkipped) {
    // The line feeds matter: each ends a // comment, which would otherwise swallow the rest of the
    // document.
    const std::string json =
        "// learned scripts\n"
        "{ \"study_script\" : /* one */ [ { \"fullpath\" : \"/a.sh\" , // path\n"
        "  \"size\" : 7 } ] } trailing text is not examined";
    std::list<StudyScript> items;
    ASSERT_TRUE(ConvJsonToListObject(json, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().fullpath, "/a.sh");
    EXPECT_EQ(items.front().size, 7);
    ExpectNoLogLine();
}

}  // namespace
