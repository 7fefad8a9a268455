// Writing list documents: the exact bytes of the compact form for every kind.
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "converter_test.h"
#include "kinds/converters.h"
#include "kinds/file_entry.h"
#include "kinds/net_access.h"
#include "kinds/terminal_info.h"
#include "kinds/usb_device.h"
#include "kinds/usb_storage.h"
#include "kinds/white_process.h"

namespace {

// Writes the list and returns the text. The string starts out filled, so a converter that appended
// to it instead of replacing it would fail the comparisons of all callers.
template <class R>
std::string Write(const std::list<R>& items) {
    std::string json = "stale text from an earlier call";
    EXPECT_TRUE(ConvListObjectToJson(items, json));
    return json;
}

// The time is above 2147483647, the largest Int32, so a writer that cut it to 32 bits would be
// caught.
StudyTerminalInfo SampleTerminal() {
    StudyTerminalInfo r;
    r.id = 1; r.type = 2; r.time = 3000000000LL;
    r.os = "Windows 7"; r.osbit = "64"; r.osversion = "6.1.7601"; r.industrydata = "d";
    r.industryversion = "v"; r.ip = "10.0.0.1"; r.mac = "00-11"; r.onlyid = "u1"; r.sign = "s";
    return r;
}
// The negative size covers the minus sign.
StudyWhiteProcess SampleWhiteProcess() {
    StudyWhiteProcess r;
    r.id = 1; r.processname = "a.exe"; r.size = -5; r.md5 = "ab";
    return r;
}
// The rule type is set to 7 on purpose: its absence from the written text then shows that the
// member is left out, not that it was a default.
StudyNetAccess SampleNetAccess() {
    StudyNetAccess r;
    r.id = 1; r.ruletype = 7; r.protocoltype = 6; r.direction = 2; r.remoteip = "1.2.3.4";
    r.remoteport = 80; r.localip = "5.6.7.8"; r.localport = 1025; r.depflag = 1;
    r.fullprocessname = "p"; r.size = 9; r.md5 = "m";
    return r;
}
StudyUsbStorage SampleUsbStorage() {
    StudyUsbStorage r;
    r.id = 1; r.type = 2; r.hardwareid = "H"; r.usblabel = "L";
    return r;
}
// The five integers all differ, so two members written under each other's names would show.
StudyUsbDevice SampleUsbDevice() {
    StudyUsbDevice r;
    r.id = 1; r.type = 2; r.pclass = 8; r.subclass = 6; r.protocol = 80;
    r.pid = "p"; r.vid = "v"; r.sn = "s"; r.port = "1";
    return r;
}
// Serves both StudyDriver and StudyScript, which have these members in common; their expected
// texts differ only in the root key.
template <class R>
R SampleFileEntry() {
    R r;
    r.id = 1; r.fullpath = "P"; r.size = 4096; r.md5 = "D"; r.type = 2; r.reserve = 0;
    return r;
}

// One kind with its expected texts and the calls that produce them. The std::function members hide
// the record type, so that kinds of different types fit in one vector and one loop tests them all.
struct KindCase {
    const char* kind;
    std::function<std::string()> writeEmpty;
    std::string emptyText;
    // A separate count of the empty document's bytes, line feed included: {"study_driver":null} is
    // 21 bytes, and the line feed makes 22.
    size_t emptyLength;
    std::function<std::string()> writeOne;
    std::string oneText;
    // Reads oneText back as a list and as an item document and writes each again.
    std::function<std::string(const std::string&)> rewriteFromList;
    // The same through the item converter, which needs oneText turned into an item document first.
    std::function<std::string(const std::string&)> rewriteFromItem;
};

// Reads the list and writes it again. The result equals the input only if reader and writer agree
// on every member in the text.
template <class R>
std::string RewriteFromList(const std::string& json) {
    std::list<R> items;
    EXPECT_TRUE(ConvJsonToListObject(json, items));
    return Write(items);
}
// Turns {"root":[{...}]}\n into {"root":{...}}, reads it, writes the item as a list.
template <class R>
std::string RewriteFromItem(const std::string& listJson) {
    // The first opening and the last closing bracket are those of the list, as the sample texts
    // hold no brackets of their own.
    const size_t open = listJson.find('[');
    const size_t close = listJson.rfind(']');
    // Keeps {"root": before the bracket and the object between the brackets, drops the tail ]}
    // with its line feed, and closes the root again. This works for a list of one item; with two,
    // a comma would be left between the objects.
    std::string item = listJson.substr(0, open) + listJson.substr(open + 1, close - open - 1) + "}";
    R record;
    EXPECT_TRUE(ConvJsonToObject(item, record));
    return Write(std::list<R>{record});
}

// Builds the case for R, which is deduced from the sample. The lambda keeps its own copy of the
// sample, because it is called after this function has returned.
template <class R>
KindCase MakeCase(const char* kind, const char* emptyText, size_t emptyLength, R sample, const char* oneText) {
    // The values are matched to the fields of KindCase by position, so their order has to follow
    // the struct.
    return {kind,
            [] { return Write(std::list<R>{}); },
            emptyText,
            emptyLength,
            [sample] { return Write(std::list<R>{sample}); },
            oneText,
            RewriteFromList<R>,
            RewriteFromItem<R>};
}

// The order counts: the test of one item per kind picks the network kind as element 2. Each
// expected text lists its members by name, not in the order in which the samples set them.
std::vector<KindCase> AllKinds() {
    return {
        MakeCase("terminal_info", "{\"study_terminal_info\":null}\n", 29, SampleTerminal(),
                 "{\"study_terminal_info\":[{\"id\":1,\"industrydata\":\"d\",\"industryversion\":\"v\","
                 "\"ip\":\"10.0.0.1\",\"mac\":\"00-11\",\"onlyid\":\"u1\",\"os\":\"Windows 7\",\"osbit\":\"64\","
                 "\"osversion\":\"6.1.7601\",\"sign\":\"s\",\"time\":3000000000,\"type\":2}]}\n"),
        MakeCase("whiteprocess", "{\"study_whiteprocess\":null}\n", 28, SampleWhiteProcess(),
                 "{\"study_whiteprocess\":[{\"id\":1,\"md5\":\"ab\",\"processname\":\"a.exe\",\"size\":-5}]}\n"),
        MakeCase("netaccess", "{\"study_netaccess\":null}\n", 25, SampleNetAccess(),
                 "{\"study_netaccess\":[{\"depflag\":1,\"direction\":2,\"fullprocessname\":\"p\",\"id\":1,"
                 "\"localip\":\"5.6.7.8\",\"localport\":1025,\"md5\":\"m\",\"protocoltype\":6,"
                 "\"remoteip\":\"1.2.3.4\",\"remoteport\":80,\"size\":9}]}\n"),
        MakeCase("usb_storage", "{\"study_usb_storage\":null}\n", 27, SampleUsbStorage(),
                 "{\"study_usb_storage\":[{\"hardwareid\":\"H\",\"id\":1,\"type\":2,\"usblabel\":\"L\"}]}\n"),
        MakeCase("usb_device", "{\"study_usb_device\":null}\n", 26, SampleUsbDevice(),
                 "{\"study_usb_device\":[{\"id\":1,\"pclass\":8,\"pid\":\"p\",\"port\":\"1\",\"protocol\":80,"
                 "\"sn\":\"s\",\"subclass\":6,\"type\":2,\"vid\":\"v\"}]}\n"),
        MakeCase("driver", "{\"study_driver\":null}\n", 22, SampleFileEntry<StudyDriver>(),
                 "{\"study_driver\":[{\"fullpath\":\"P\",\"id\":1,\"md5\":\"D\",\"reserve\":0,\"size\":4096,"
                 "\"type\":2}]}\n"),
        MakeCase("script", "{\"study_script\":null}\n", 22, SampleFileEntry<StudyScript>(),
                 "{\"study_script\":[{\"fullpath\":\"P\",\"id\":1,\"md5\":\"D\",\"reserve\":0,\"size\":4096,"
                 "\"type\":2}]}\n"),
    };
}

using JsonWrite = ConverterTest;

// A list without items is written as null, not as []. This is what JsonCpp gives for an array
// value to which nothing was appended.
TEST_F(JsonWrite, EmptyListIsNullUnderTheRootKey) {
    for (const KindCase& c : AllKinds()) {
        SCOPED_TRACE(c.kind);
        const std::string json = c.writeEmpty();
        EXPECT_EQ(json, c.emptyText);
        EXPECT_EQ(json.size(), c.emptyLength);
    }
    // Nothing clears the sink inside the loop, so this covers the writes of all kinds.
    ExpectNoLogLine();
}

// Members in byte order of their names, integers bare, no whitespace, one line
// feed; the network kind never shows its rule type.
TEST_F(JsonWrite, OneItemOfEveryKindInByteOrderOfNames) {
    for (const KindCase& c : AllKinds()) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.writeOne(), c.oneText);
    }
    // Looks for the name itself, as a check that does not depend on the expected text. Index 2 is
    // the network kind in AllKinds.
    EXPECT_EQ(AllKinds()[2].writeOne().find("ruletype"), std::string::npos);
    ExpectNoLogLine();
}

// Starts from the expected text, reads it and writes it again by way of both converters. The
// comparison is between texts, so a member that is not written, like the rule type, takes no part
// in it.
TEST_F(JsonWrite, WrittenTextReadsBackToTheSameRecords) {
    for (const KindCase& c : AllKinds()) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.rewriteFromList(c.oneText), c.oneText);
        EXPECT_EQ(c.rewriteFromItem(c.oneText), c.oneText);
    }
    ExpectNoLogLine();
}

TEST_F(JsonWrite, ItemsInListOrderWithIntegerExtremes) {
    StudyWhiteProcess low, high;
    // The two records put both integer members at the ends of their ranges. The third, left at its
    // defaults, shows that zeros and empty texts are written and not left out.
    low.id = std::numeric_limits<int32_t>::min();
    low.size = std::numeric_limits<int64_t>::min();
    high.id = std::numeric_limits<int32_t>::max();
    high.size = std::numeric_limits<int64_t>::max();
    high.processname = "z";
    EXPECT_EQ(Write(std::list<StudyWhiteProcess>{low, high, StudyWhiteProcess{}}),
              "{\"study_whiteprocess\":["
              "{\"id\":-2147483648,\"md5\":\"\",\"processname\":\"\",\"size\":-9223372036854775808},"
              "{\"id\":2147483647,\"md5\":\"\",\"processname\":\"z\",\"size\":9223372036854775807},"
              "{\"id\":0,\"md5\":\"\",\"processname\":\"\",\"size\":0}]}\n");
}

TEST_F(JsonWrite, TextEscapes) {
    struct Case {
        // A std::string, because one case holds a zero byte, which is also why that case gives its
        // length.
        std::string bytes;
        std::string written;  // between the quotes
    } cases[] = {
        {"\xC4\xE3", "\xC4\xE3"},  // ANSI bytes pass unchanged
        {"\x80\xFF\x7F", "\x80\xFF\x7F"},
        {"a\tb", "a\\tb"},
        {"\x1B", "\\u001B"},
        {std::string("\0", 1), "\\u0000"},
        {"\x01\x1F", "\\u0001\\u001F"},
        {"\b\f\n\r", "\\b\\f\\n\\r"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir\\a.exe", "C:\\\\dir\\\\a.exe"},
        {"/usr/bin", "/usr/bin"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        StudyUsbStorage item;
        item.usblabel = c.bytes;
        EXPECT_EQ(Write(std::list<StudyUsbStorage>{item}),
                  "{\"study_usb_storage\":[{\"hardwareid\":\"\",\"id\":0,\"type\":0,\"usblabel\":\"" +
                      c.written + "\"}]}\n");
    }
}

// Every byte value but zero survives writing and reading. A zero byte is
// written as \u0000, which reading refuses: no stored text can hold it.
TEST_F(JsonWrite, EveryByteRoundTrips) {
    StudyScript item;
    // The counter is an int, since a char could not reach 256 to end the loop. The text gets the
    // 255 values from 1 to 255.
    for (int b = 1; b < 256; ++b) item.fullpath.push_back(static_cast<char>(b));
    // The same bytes in a second member, so that text following the first long string is read
    // correctly too.
    item.md5 = item.fullpath;
    std::string json;
    ASSERT_TRUE(ConvListObjectToJson(std::list<StudyScript>{item}, json));
    std::list<StudyScript> back;
    ASSERT_TRUE(ConvJsonToListObject(json, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front().fullpath, item.fullpath);
    EXPECT_EQ(back.front().md5, item.md5);

    // Writing and reading differ here: the writer accepts the zero byte and returns true, and the
    // refusal comes when the text is read.
    item.fullpath = std::string(1, '\0');
    ASSERT_TRUE(ConvListObjectToJson(std::list<StudyScript>{item}, json));
    EXPECT_NE(json.find("\"fullpath\":\"\\u0000\""), std::string::npos) << json;
    back.clear();
    EXPECT_FALSE(ConvJsonToListObject(json, back));
}

// The documented way to the same text: a JsonCpp value tree with the members
// set in member order, serialised by JsonCpp, whose \u00xx escapes are in
// lower case and which ends without the line feed.
template <class R>
std::string WriteThroughJsonCppTree(const std::list<R>& items, const char* rootKey) {
    // Both start as null. With no items the array stays null, which gives the same "root":null as
    // the converter.
    Json::Value root, array;
    for (const R& item : items) {
        Json::Value object;
        // Each member description holds a name, a kind and the member pointers; the kind tells
        // which of i32, i64 and text applies. JsonCpp keeps object members sorted by name, so the
        // order of this loop does not reach the text.
        for (const auto& m : kinds::KindTraits<R>::Members()) {
            // Leaves out the members that are not part of the documents, as the converter has to
            // do.
            if (!m.inJson) continue;
            switch (m.kind) {
            case kinds::MemberKind::Int32: object[m.name] = Json::Value(item.*(m.i32)); break;
            case kinds::MemberKind::Int64: object[m.name] = Json::Value(Json::Int64(item.*(m.i64))); break;
            case kinds::MemberKind::Text: object[m.name] = Json::Value(item.*(m.text)); break;
            }
        }
        array.append(object);
    }
    root[rootKey] = array;
    Json::StreamWriterBuilder builder;
    // An empty indentation selects JsonCpp's compact form without whitespace.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, root);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] == 'u')
            for (size_t k = i + 2; k < i + 6; ++k) text[k] = static_cast<char>(std::toupper(text[k]));
        ++i;  // past the escaped character
    }
    return text + "\n";
}

// Fills every member the kind describes with random values, those left out of the documents too,
// so the writers must also agree on skipping them. The generator is passed by reference, and each
// call goes on where the last one stopped.
template <class R>
std::list<R> RandomRecords(std::mt19937& random, int count) {
    std::list<R> items;
    // The byte is drawn as an int because the standard does not allow character types for this
    // distribution. Lengths of 0 to 12 give empty texts and texts on both sides of an eight-byte
    // word.
    std::uniform_int_distribution<int> byte(0, 255), length(0, 12);
    std::uniform_int_distribution<int64_t> wide(std::numeric_limits<int64_t>::min(),
                                                std::numeric_limits<int64_t>::max());
    for (int n = 0; n < count; ++n) {
        R r;
        for (const auto& m : kinds::KindTraits<R>::Members()) {
            switch (m.kind) {
            // Keeps the low 32 bits of a 64-bit draw, so negative and large values both occur.
            case kinds::MemberKind::Int32: r.*(m.i32) = static_cast<int32_t>(wide(random)); break;
            case kinds::MemberKind::Int64: r.*(m.i64) = wide(random); break;
            case kinds::MemberKind::Text:
                for (int k = length(random); k > 0; --k) (r.*(m.text)).push_back(static_cast<char>(byte(random)));
                break;
            }
        }
        items.push_back(r);
    }
    return items;
}

TEST_F(JsonWrite, SameBytesAsTheJsonCppTree) {
    // A fixed seed repeats the same records on each run. Adding or reordering draws changes all
    // the data that follows.
    std::mt19937 random(20240601);
    // No items gives the null form, one has no comma between items, and 300 give many random
    // texts.
    for (int count : {0, 1, 300}) {
        SCOPED_TRACE(count);
        auto terminals = RandomRecords<StudyTerminalInfo>(random, count);
        EXPECT_EQ(Write(terminals), WriteThroughJsonCppTree(terminals, "study_terminal_info"));
        auto accesses = RandomRecords<StudyNetAccess>(random, count);
        EXPECT_EQ(Write(accesses), WriteThroughJsonCppTree(accesses, "study_netaccess"));
        auto devices = RandomRecords<StudyUsbDevice>(random, count);
        EXPECT_EQ(Write(devices), WriteThroughJsonCppTree(devices, "study_usb_device"));
    }
}

}  // namespace

namespace {

// Texts are scanned eight bytes at a time: a byte to escape at every place of
// a text longer than two words, among bytes that stand (high bytes too).
TEST_F(JsonWrite, EscapeAtEveryPlaceOfALongText) {
    // The escaped bytes include 0x1F, the last control byte, and the surroundings include the
    // space, 0x20, which is the first byte that stands. A wrong bound in the scan would show
    // between these two.
    for (const char escaped : {'"', '\\', '\n', '\x01', '\x1F', '\0'}) {
        for (const char around : {'a', '\x80', '\xFF', ' '}) {
            // Twenty bytes are two words of eight and a rest of four, so the places cover both
            // words and the tail.
            for (size_t place = 0; place < 20; ++place) {
                StudyUsbDevice item;
                item.sn.assign(20, around);
                item.sn[place] = escaped;
                const std::list<StudyUsbDevice> items{item};
                // The tree version serves as the expected text, so the escapes need not be spelled
                // out for each combination.
                EXPECT_EQ(Write(items), WriteThroughJsonCppTree(items, "study_usb_device"))
                    << "byte " << int(static_cast<unsigned char>(escaped)) << " at " << place;
            }
        }
    }
}

// The escaped form of a text, a byte at a time.
std::string EscapedOneByOne(const std::vector<char>& text) {
    // Deliberately simple, with no blocks or words, so that it can serve as the expected result
    // for the fast writers. The quotes around the text are part of the result.
    std::string escaped = "\"";
    for (const char c : text) {
        // Unsigned, because bytes of 0x80 and above would be negative as a signed char and pass
        // the test for control bytes.
        const auto b = static_cast<unsigned char>(c);
        // The short escape, or null for a byte that has none.
        const char* named = b == '"' ? "\\\"" : b == '\\' ? "\\\\" : b == '\b' ? "\\b" : b == '\f' ? "\\f"
                          : b == '\n' ? "\\n" : b == '\r' ? "\\r" : b == '\t' ? "\\t" : nullptr;
        char hex[7];
        if (!named && b < 0x20) std::snprintf(hex, sizeof hex, "\\u%04X", b);
        escaped += named ? named : b < 0x20 ? hex : std::string(1, c);
    }
    return escaped + "\"";
}

// Writes text into exactly its room, followed by a guard that must stay as it
// was; the text itself is a buffer of exactly its size, so that ASan sees any
// read past it. The written bytes, or nullopt when the writer gave null.
std::optional<std::string> WriteInRoom(char* (*writer)(char*, const char*, size_t), const std::vector<char>& text) {
    constexpr char kGuard = '\xA5';
    // The space the writer may use for a text of this length, as the library itself states it.
    const size_t room = kinds::JsonStringRoom(text.size());
    // The 32 bytes after the room belong to the buffer, so a writer that goes too far changes the
    // guard and is caught even without ASan.
    std::vector<char> out(room + 32, kGuard);
    const char* end = writer(out.data(), text.data(), text.size());
    // Checked before the null result is looked at, so a writer that gives up halfway must have
    // stayed within its room too.
    const bool guardKept = std::all_of(out.begin() + static_cast<ptrdiff_t>(room), out.end(),
                                       [](char c) { return c == kGuard; });
    EXPECT_TRUE(guardKept) << "written past the room of " << text.size() << " bytes";
    if (end == nullptr) return std::nullopt;
    // The end may equal the end of the room, when the text needed all of it.
    EXPECT_LE(end, out.data() + room);
    // The cast gives both iterators the same type, which the range constructor requires.
    return std::string(static_cast<const char*>(out.data()), end);
}

// Both writers' passes over sixteen and eight bytes at a time: every byte
// value at every place, of texts that end within a word, within or after a
// block, several blocks long, among bytes that stand or need an escape (which
// puts escapes on every block boundary). The ASCII writer writes the same, or
// gives up on a zero or a byte of 0x80 and above.
TEST(WriteAsciiJsonString, SameBytesOrNullOnZeroAndHighBytes) {
    // Lengths just below, at and above 48, and at and above 64; with 1 to 33 added below, the
    // multiples of sixteen up to 64 and their neighbours are covered, except 63.
    std::vector<size_t> sizes = {47, 48, 49, 64, 65};
    for (size_t size = 1; size <= 33; ++size) sizes.push_back(size);
    // Among letters only the changed byte may need an escape; among backslashes the bytes around
    // it double, which moves the output out of step with the input.
    for (const char around : {'a', '\\'}) {
        for (const size_t size : sizes) {
            std::vector<char> text(size, around);
            for (size_t place = 0; place < size; ++place) {
                for (int byte = 0; byte < 256; ++byte) {
                    text[place] = static_cast<char>(byte);
                    // Worked out again for each byte value, since the text has just changed.
                    const std::string expected = EscapedOneByOne(text);
                    const auto written = WriteInRoom(kinds::WriteJsonString, text);
                    const auto ascii = WriteInRoom(kinds::WriteAsciiJsonString, text);
                    // Stops the test before the empty optional would be dereferenced. The general
                    // writer has to accept all bytes, zero included.
                    ASSERT_TRUE(written.has_value());
                    EXPECT_EQ(*written, expected) << "byte " << byte << " at " << place << " of " << size;
                    // Only the bytes 1 to 0x7F may give a result; a single other byte makes the
                    // ASCII writer give up on the whole text, wherever it stands.
                    if (byte == 0 || byte >= 0x80)
                        EXPECT_FALSE(ascii.has_value()) << "byte " << byte << " at " << place << " of " << size;
                    else
                        EXPECT_EQ(ascii.value_or("null"), expected) << "byte " << byte << " at " << place << " of " << size;
                }
                // Puts the surrounding byte back, so that the next place again has just one byte
                // that differs.
                text[place] = around;
            }
        }
    }
    // The sizes above start at 1, so the empty text is tried here. Its result is the two quotes,
    // which just fill these two bytes.
    std::string written(2, '\0');
    const char* end = kinds::WriteAsciiJsonString(&written[0], "", 0);
    EXPECT_EQ(std::string(written.c_str(), end), "\"\"");
}

}  // namespace
