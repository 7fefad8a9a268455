// Add-then-list on every table of a real store, through the loaded library as
// a host uses it. The first byte of an input picks the table, the rest is the
// list document (up to a zero byte, as the host's text ends there).
//   A document the converter refuses must answer STUDY_ERR_JSON and leave the
//   table byte for byte as it was.
//   A document it accepts must answer STUDY_OK, and the table must then hold
//   exactly what the replace rules of its schema leave: the rows before, then
//   the items in order, each removing the earlier row it collides with. Text
//   members read back as the code page turns them into wide text and back:
//   byte-identical for valid UTF-8 without zero bytes under UTF-8.
// MEROVIN_CODEPAGE (UTF-8 unless set) applies to the library and to this check.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "fuzz/kinds_for_fuzz.h"
#include "support/library_host.h"
#include "support/table_api.h"
#include "text/ansi_wide_text.h"

namespace {

// ---- the replace rules of the schema ------------------------------------------

std::string Exact(const std::string& text) { return text + '\x1F'; }  // a field and a separator
std::string NoCase(std::string text) {  // SQLite's NOCASE folds ASCII letters only
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Exact(text);
}
std::string Number(int64_t value) { return std::to_string(value) + '\x1F'; }

using Key = std::optional<std::string>;  // nullopt: the table has no rule beyond its id

Key UniqueKey(const std::string&, const StudyTerminalInfo&) { return std::nullopt; }
Key UniqueKey(const std::string& table, const StudyWhiteProcess& r) {
    if (table == "RunWinWhiteProcess" || table == "CommonWinWhiteProcess" || table == "OtherWinWhiteProcess")
        return NoCase(r.processname);
    return NoCase(r.processname) + Number(r.size) + Exact(r.md5);
}
Key UniqueKey(const std::string&, const StudyNetAccess& r) {
    return Number(r.protocoltype) + Number(r.direction) + Exact(r.remoteip) + Number(r.remoteport) +
           Exact(r.localip) + Number(r.localport) + Exact(r.fullprocessname);
}
Key UniqueKey(const std::string&, const StudyUsbStorage& r) { return NoCase(r.hardwareid); }
Key UniqueKey(const std::string&, const StudyUsbDevice& r) {
    return Number(r.pclass) + Number(r.subclass) + Number(r.protocol) + Exact(r.pid) + Exact(r.vid) + Exact(r.sn);
}
Key UniqueKey(const std::string&, const StudyDriver& r) {
    return NoCase(r.fullpath) + Exact(r.md5) + Number(r.size) + Number(r.type);
}
Key UniqueKey(const std::string&, const StudyScript& r) { return NoCase(r.fullpath); }

// ---- texts ----------------------------------------------------------------------

bool ValidUtf8WithoutZero(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0) return false;
        if (b < 0x80) { ++i; continue; }
        const int extra = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return false;
        uint32_t c = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += 1 + static_cast<size_t>(extra);
    }
    return true;
}

bool CodePageIsUtf8() {
    const char* name = std::getenv("MEROVIN_CODEPAGE");
    if (!name || !*name) return true;
    std::string letters;
    for (const char* p = name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            letters += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return letters == "UTF8";
}

// What a stored text reads back as: narrow to wide (up to the first zero
// character), wide to narrow.
std::string StoredForm(const std::string& text) {
    AnsiWideText to(text);
    to.ToWide();
    AnsiWideText back(to.wide.c_str());
    back.ToNarrow();
    if (CodePageIsUtf8() && ValidUtf8WithoutZero(text) && back.narrow != text)
        fuzzing::Fail("valid UTF-8 does not survive the code page: " + text);
    return back.narrow;
}

template <class R>
R Stored(R record) {
    for (const auto& m : kinds::KindTraits<R>::Members())
        if (m.kind == kinds::MemberKind::Text) record.*m.text = StoredForm(record.*m.text);
    return record;
}

// ---- the store --------------------------------------------------------------------

struct Store {
    std::string dir;
    std::unique_ptr<testsupport::LibraryHost> host;
    IMerovinCfg* study = nullptr;
};

Store& TheStore() {
    static Store* store = [] {
        auto* s = new Store;
        // In memory where possible: every statement commits, and a disk flush each time only costs runs.
        const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/merovin-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) fuzzing::Fail("cannot make a directory in " + base);
        s->dir = pattern;
        s->host = std::make_unique<testsupport::LibraryHost>();
        s->study = s->host->Create();
        if (!s->study || !s->study->OpenStore(testsupport::Widen(s->dir + "/fuzz.db").c_str()))
            fuzzing::Fail("cannot open a store in " + s->dir);
        std::atexit([] {
            TheStore().study->Release();
            std::filesystem::remove_all(TheStore().dir);
        });
        return s;
    }();
    return *store;
}

template <class R>
std::list<R> Listed(IMerovinCfg* study, const testsupport::TableApi& api, std::string* text) {
    int result = 0;
    *text = testsupport::ListText(study, api, &result);
    std::list<R> rows;
    if (result != STUDY_OK || (!ConvJsonToListObject(*text, rows) && *text != std::string("{\"") + api.rootKey + "\":null}\n"))
        fuzzing::Fail(std::string(api.key) + ": the table does not list: " + *text);
    return rows;
}

template <class R>
void AddThenList(const testsupport::TableApi& api, const std::string& document) {
    IMerovinCfg* study = TheStore().study;
    const std::string key = api.key;
    if ((study->*api.clear)() != STUDY_OK) fuzzing::Fail(key + ": clear failed");
    // A row before the document's, which a refused document must leave alone.
    const std::string sentinel = std::string("{\"") + api.rootKey + "\":{\"id\":77}}";
    if ((study->*api.add)(sentinel.c_str(), 0) != STUDY_OK) fuzzing::Fail(key + ": the first row was refused");
    std::string before;
    std::list<R> rows = Listed<R>(study, api, &before);

    std::list<R> items;
    const bool accepted = ConvJsonToListObject(document, items);
    const int result = (study->*api.addList)(document.c_str(), 0);
    std::string after;
    const std::list<R> listed = Listed<R>(study, api, &after);
    if (!accepted) {
        if (result != STUDY_ERR_JSON) fuzzing::Fail(key + ": a refused document answered " + std::to_string(result));
        if (after != before) fuzzing::Fail(key + ": a refused document changed the table: " + after);
        return;
    }
    if (result != STUDY_OK) fuzzing::Fail(key + ": an accepted document answered " + std::to_string(result));

    for (const R& item : items) {
        const R stored = Stored(item);
        const Key unique = UniqueKey(key, stored);
        if (unique) rows.remove_if([&](const R& row) { return UniqueKey(key, row) == unique; });
        rows.push_back(stored);
    }
    if (listed.size() != rows.size())
        fuzzing::Fail(key + ": " + std::to_string(listed.size()) + " rows listed, " + std::to_string(rows.size()) +
                      " expected: " + after);
    auto expected = rows.begin();
    int lastId = 0;
    for (const R& row : listed) {
        const std::string diff = fuzzing::FirstDifference(row, *expected++, "id");
        if (!diff.empty()) fuzzing::Fail(key + ": member " + diff + " of a row is not what was added: " + after);
        if (row.id <= lastId) fuzzing::Fail(key + ": ids out of order: " + after);
        lastId = row.id;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& tables = testsupport::AllTableApis();
    const testsupport::TableApi& api = tables[data[0] % tables.size()];
    // The host's text ends at its first zero byte.
    const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text(document.c_str());
    const std::string key = api.key;
    if (key == "TerminalInfo") AddThenList<StudyTerminalInfo>(api, text);
    else if (key.find("WhiteProcess") != std::string::npos) AddThenList<StudyWhiteProcess>(api, text);
    else if (key == "NetAccessProcess" || key == "NetRule") AddThenList<StudyNetAccess>(api, text);
    else if (key == "UsbStorage") AddThenList<StudyUsbStorage>(api, text);
    else if (key == "UsbDevice") AddThenList<StudyUsbDevice>(api, text);
    else if (key == "Driver") AddThenList<StudyDriver>(api, text);
    else if (key == "Script") AddThenList<StudyScript>(api, text);
    else fuzzing::Fail("a table this target does not know: " + key);
    return 0;
}
