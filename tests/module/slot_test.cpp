// Calls the store object by slot number, the way a host built against the
// published slot table does. Written from that table, not from our header,
// so that an operation out of its place fails here.
#include <gtest/gtest.h>

#include "support/library_host.h"

namespace {

// A C++ object with virtual functions begins with a pointer to its function table under both the
// Itanium and the MSVC ABI, so the first dereference gives the table and the index picks the
// entry. Nothing checks the index against the table's end.
void* Slot(void* object, int index) { return (*static_cast<void***>(object))[index]; }

// Fn is named by the caller and Args are deduced, by value, so a string literal arrives as a const
// char* and nullptr converts to the slot's pointer type. The compiler cannot check Fn against what
// really sits in the slot: each call must pair the index with the right signature and calling
// convention.
template <class Fn, class... Args>
auto Call(void* object, int index, Args... args) {
    return reinterpret_cast<Fn>(Slot(object, index))(object, args...);
}

// A slot is a member function: on 32-bit Windows it takes the object in ECX
// (thiscall), elsewhere as the first argument. GCC applies thiscall to these
// pointer types as asked, but warns that the attribute is meant for members.
#if defined(_WIN32) && defined(__i386__)
#define SLOT_CALL __attribute__((thiscall))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#else
#define SLOT_CALL
#endif
using InitFn = int(SLOT_CALL*)(void*);
using ReleaseFn = void(SLOT_CALL*)(void*);
using FreeFn = void(SLOT_CALL*)(void*, void*);
using OpenFn = bool(SLOT_CALL*)(void*, const wchar_t*);
using ListFn = int(SLOT_CALL*)(void*, char**, int*);
using CountFn = int(SLOT_CALL*)(void*, int*);
using PageFn = int(SLOT_CALL*)(void*, char**, int*, int, int);
using AddFn = int(SLOT_CALL*)(void*, const char*, int);
using ClearFn = int(SLOT_CALL*)(void*);
using DeleteFn = int(SLOT_CALL*)(void*, int);
#if defined(_WIN32) && defined(__i386__)
#pragma GCC diagnostic pop
#endif

// One row per table. The first six slots run consecutively in member order, while del sits in a
// separate block: UsbDevice has 76 to 81, then 94 for its delete. The initialisers are positional,
// so reordering the members would silently shift every row.
struct TableSlots {
    const char* key;
    int list, count, page, addList, add, clear, del;
    const char* root;
};

// The published slot table.
const TableSlots kTables[] = {
    {"TerminalInfo", 4, 5, 6, 7, 8, 9, 64, "study_terminal_info"},
    {"WhiteProcess", 10, 11, 12, 13, 14, 15, 65, "study_whiteprocess"},
    {"RunWinWhiteProcess", 16, 17, 18, 19, 20, 21, 66, "study_whiteprocess"},
    {"CommonWinWhiteProcess", 22, 23, 24, 25, 26, 27, 67, "study_whiteprocess"},
    {"OtherWinWhiteProcess", 28, 29, 30, 31, 32, 33, 68, "study_whiteprocess"},
    {"PublicWhiteProcess", 34, 35, 36, 37, 38, 39, 69, "study_whiteprocess"},
    {"EnterpriseWhiteProcess", 40, 41, 42, 43, 44, 45, 70, "study_whiteprocess"},
    {"NetAccessProcess", 46, 47, 48, 49, 50, 51, 71, "study_netaccess"},
    {"NetRule", 52, 53, 54, 55, 56, 57, 72, "study_netaccess"},
    {"UsbStorage", 58, 59, 60, 61, 62, 63, 73, "study_usb_storage"},
    {"UsbDevice", 76, 77, 78, 79, 80, 81, 94, "study_usb_device"},
    {"Driver", 82, 83, 84, 85, 86, 87, 95, "study_driver"},
    {"Script", 88, 89, 90, 91, 92, 93, 96, "study_script"},
};

// Each test gets a fresh fixture, hence its own library folder and object.
class Slots : public ::testing::Test {
protected:
    testsupport::LibraryHost host;
    // Must stay declared after host, whose Create() it calls. It is a raw pointer, so each test
    // hands it back through slot 1 while host still has the library loaded.
    void* object = host.Create();
};

TEST_F(Slots, LifetimeStoreAndTransactionSlots) {
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Call<InitFn>(object, 0), 1);
    // The temporary string from Widen lives until the whole call expression ends, which keeps the
    // c_str() pointer valid for the call.
    EXPECT_TRUE(Call<OpenFn>(object, 3, testsupport::Widen(host.dir().file("slots.db")).c_str()));
    // Begin (74) and commit (75) take nothing but the object and return an int, so InitFn fits
    // them too. The add through slot 62 falls inside that transaction.
    EXPECT_EQ(Call<InitFn>(object, 74), 1);
    EXPECT_EQ(Call<AddFn>(object, 62, "{\"study_usb_storage\":{\"hardwareid\":\"H\"}}", 0), STUDY_OK);
    EXPECT_EQ(Call<InitFn>(object, 75), 1);
    Call<FreeFn>(object, 2, nullptr);
    Call<ReleaseFn>(object, 1);
}

// All rows share one store, so each pass ends with its own table empty. Six rows have the root
// study_whiteprocess and two have study_netaccess; the JSON cannot tell those tables apart, and
// only the counts show that an add and a count reached the same one.
TEST_F(Slots, EveryTableOperationSitsInItsSlot) {
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(Call<OpenFn>(object, 3, testsupport::Widen(host.dir().file("tables.db")).c_str()));
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.key);
        const std::string root = t.root;
        const std::string item = "{\"" + root + "\":{}}";
        const std::string list = "{\"" + root + "\":[{},{\"type\":1}]}";
        int count = -1;
        EXPECT_EQ(Call<AddFn>(object, t.add, item.c_str(), 0), STUDY_OK);
        EXPECT_EQ(Call<CountFn>(object, t.count, &count), STUDY_OK);
        EXPECT_EQ(count, 1);  // the other tables are still empty

        char* json = nullptr;
        int length = 0;
        ASSERT_EQ(Call<ListFn>(object, t.list, &json, &length), STUDY_OK);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The row's fields differ from table to table and are left out of it.
        EXPECT_EQ(std::string(json, length).rfind("{\"" + root + "\":[{", 0), 0u) << json;
        Call<FreeFn>(object, 2, json);
        // Page 2 with one row to a page lies past the single row: the call still succeeds and
        // gives null in place of an array.
        ASSERT_EQ(Call<PageFn>(object, t.page, &json, &length, 2, 1), STUDY_OK);
        EXPECT_EQ(std::string(json, length), "{\"" + root + "\":null}\n");
        Call<FreeFn>(object, 2, json);

        // The first row added to a new table answers to the id 1, which the count of 0 then
        // confirms.
        EXPECT_EQ(Call<DeleteFn>(object, t.del, 1), STUDY_OK);
        EXPECT_EQ(Call<CountFn>(object, t.count, &count), STUDY_OK);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(Call<AddFn>(object, t.addList, list.c_str(), 0), STUDY_OK);
        EXPECT_EQ(Call<CountFn>(object, t.count, &count), STUDY_OK);
        // The list holds two items, but a table that keeps just one of them also passes.
        EXPECT_GE(count, 1);
        EXPECT_EQ(Call<ClearFn>(object, t.clear), STUDY_OK);
        EXPECT_EQ(Call<CountFn>(object, t.count, &count), STUDY_OK);
        EXPECT_EQ(count, 0);
    }
    Call<ReleaseFn>(object, 1);
}

}  // namespace
