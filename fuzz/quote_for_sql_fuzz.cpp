// QuoteForSql under CP936 and UTF-8: put between single quotes, its result is
// always exactly one SQL string literal. SQLite prepares "select '<result>'"
// whole, and the one column it yields is the input converted to wide text.
#include <cstddef>
#include <cstdint>

#include <sqlite3.h>

#include "fuzz/fuzz_check.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "text/ansi_wide_text.h"
#include "text/sql_format.h"

namespace {

// Opened on the first call and kept for all later inputs. The statements select only a literal, so
// no table is needed and no input leaves rows behind for the next.
sqlite3* Database() {
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        if (sqlite3_open(":memory:", &opened) != SQLITE_OK) fuzzing::Fail("cannot open an in-memory database");
        return opened;
    }();
    return db;
}

void CheckUnder(const char* codePage, const std::string& text) {
    // The conversions below take no code page argument, so it has to be set before the first of
    // them.
    if (!platform::SetAnsiCodePage(codePage)) fuzzing::Fail(std::string("iconv lacks ") + codePage);
    AnsiWideText converted(text);
    converted.ToWide();
    const std::string expected = platform::WideToUtf8(converted.wide);
    // For O'Brien the statement has to read select 'O''Brien', which yields O'Brien again. A quote
    // left single would end the literal early.
    const std::string sql = "select '" + platform::WideToUtf8(QuoteForSql(text)) + "'";

    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(Database(), sql.c_str(), static_cast<int>(sql.size()), &statement, &tail) != SQLITE_OK)
        fuzzing::Fail(std::string(codePage) + ": does not prepare (" + sqlite3_errmsg(Database()) + "): " + sql);
    // SQLite compiles only the first statement and points tail past it, so a literal that closed
    // early and began a second statement leaves tail short of the end.
    const bool whole = tail == sql.c_str() + sql.size();
    const bool oneColumn = sqlite3_column_count(statement) == 1;
    const bool row = sqlite3_step(statement) == SQLITE_ROW;
    const bool isText = row && sqlite3_column_type(statement, 0) == SQLITE_TEXT;
    // Copied out now because the next step invalidates the column's memory. The byte count keeps
    // any zero byte in the comparison.
    const std::string value = isText ? std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                                   static_cast<size_t>(sqlite3_column_bytes(statement, 0)))
                                     : std::string();
    const bool oneRow = row && sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    if (!whole) fuzzing::Fail(std::string(codePage) + ": text after the literal: " + sql);
    if (!oneColumn || !oneRow || !isText) fuzzing::Fail(std::string(codePage) + ": not one text value: " + sql);
    if (value != expected) fuzzing::Fail(std::string(codePage) + ": the literal holds '" + value + "', not '" + expected + "'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The same bytes can split into different characters under each code page, so both are tried.
    CheckUnder("CP936", text);
    CheckUnder("UTF-8", text);
    return 0;
}
