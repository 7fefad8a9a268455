// Random sequences of the store's replace texts, transactions and texts
// outside the usual shape, run through the loaded executor on one store and
// through SQLite's own sqlite3_exec on another (tests/statement_cache/
// replace_twin.h). Every text must answer alike on both, and at the end every
// table must hold the same rows: ids, values and storage types.
//
// Input: a stream of operations. A byte's low three bits pick one:
//   0 begin, 1 commit, 2 rollback, 7 a text outside the shape (next byte picks
//   it), otherwise a replace into the table the next byte picks, one byte per
//   value: the high bit repeats that column's last value in that table, the
//   next bit flips its letters' case, the rest picks from a pool.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "statement_cache/replace_twin.h"
#include "support/test_support.h"

namespace {

const char* const kPool[] = {
    "a.exe", "A.EXE", "x -- y", "/* c */", "O'Brien", "''", "7", "007", " 7 ", "-0", "", "1.5", "1e3",
    "9223372036854775808", "\xC3\xA9", "'); drop table script_table; --",
};
constexpr size_t kPoolSize = sizeof kPool / sizeof kPool[0];

const char* const kOtherTexts[] = {
    "replace into whiteprocess_table(size,md5) values ( '1' , '2')",  // NOT NULL given nothing
    "replace into missing_table(processname) values ( 'x')",
    "replace into whiteprocess_table(processname,size,md5) values ( 'a.exe' , '7' , 'x');",
    "insert into run_win_whiteprocess_table(processname,size,md5) values ( 'A.EXE' , '7' , 'x')",
    "replace into usb_storage_table(id,type,hardwareid,usblabel) values ( '1' , '0' , 'a.exe' , 'y')",
    "delete from script_table where id % 2 = 0",
    "PRAGMA query_only=1",
    "PRAGMA query_only=0",
};

struct Fixture {
    std::string dir;
    IRowKeeper* keeper = nullptr;
    replace_twin::Twin* twin = nullptr;
};

Fixture& Shared() {
    static Fixture* fixture = [] {
        auto* f = new Fixture;
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/merovin-replace-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) fuzzing::Fail("cannot make a scratch directory");
        f->dir = pattern;
        const std::string library = std::string(testsupport::kLibDir) + "/librowkeeper.so";
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = handle ? reinterpret_cast<CreateRowKeeperFn>(dlsym(handle, ROWKEEPER_EXPORT_NAME)) : nullptr;
        f->keeper = create ? create() : nullptr;
        if (!f->keeper) fuzzing::Fail("cannot load " + library);
        f->twin = new replace_twin::Twin(f->keeper, f->dir);
        if (!f->twin->setupError().empty()) fuzzing::Fail(f->twin->setupError());
        std::atexit([] { std::filesystem::remove_all(Shared().dir); });
        return f;
    }();
    return *fixture;
}

void Expect(replace_twin::Twin& twin, const std::string& text) {
    const std::string difference = twin.run(text);
    if (!difference.empty()) fuzzing::Fail(text + ": " + difference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    replace_twin::Twin& twin = *Shared().twin;
    // Every input starts from empty tables outside a transaction, on both stores.
    twin.run("rollback;");
    Expect(twin, "PRAGMA query_only=0");
    for (const testsupport::StudyTable& shape : testsupport::StudyTables())
        Expect(twin, std::string("delete from ") + shape.sqlTable);

    std::map<std::string, std::vector<std::string>> last;  // by table: the values of its last replace
    size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    while (at < size) {
        const unsigned op = next() & 7;
        if (op == 0) Expect(twin, "begin;");
        else if (op == 1) Expect(twin, "commit;");
        else if (op == 2) Expect(twin, "rollback;");
        else if (op == 7) Expect(twin, kOtherTexts[next() % (sizeof kOtherTexts / sizeof kOtherTexts[0])]);
        else {
            const testsupport::StudyTable& shape = testsupport::StudyTables()[next() % testsupport::StudyTables().size()];
            std::vector<std::string>& values = last[shape.sqlTable];
            values.resize(shape.columns.size());
            for (std::string& value : values) {
                const unsigned pick = next();
                if (!(pick & 0x80)) value = kPool[pick % kPoolSize];
                if (pick & 0x40)
                    for (char& c : value)
                        c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                                         : std::tolower(c));
            }
            Expect(twin, replace_twin::ReplaceText(shape, values));
        }
    }
    const std::string difference = twin.compare();
    if (!difference.empty()) fuzzing::Fail(difference);
    twin.run("commit;");
    return 0;
}
