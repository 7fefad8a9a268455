/*
 * Sends the same statement text to two stores, one through the row keeper and one through
 * sqlite3_exec, and reports a difference as text, with an empty string for agreement. The
 * constructor opens both stores, builds the same schema on each and registers one dump query per
 * schema table. After that run() compares the answers to a statement, and compare() replays the
 * dump queries on both connections. Setup stops at its first failure and leaves the reason in
 * setupError_, so a caller reads that before using the twin.
 */
#include "replace_twin.h"

#include "support/test_support.h"

namespace replace_twin {

namespace {

const char kKey[] = "pudo7364";

std::string Narrow(const wchar_t* wide) {  // the dumps and messages here are ASCII or '?'
    std::string out;
    // A null pointer gives an empty string, and each wide unit from 0x80 up becomes one '?'.
    for (; wide && *wide; ++wide) out.push_back(*wide < 0x80 ? static_cast<char>(*wide) : '?');
    return out;
}


}  // namespace

std::string ReplaceText(const testsupport::StudyTable& shape, const std::vector<std::string>& values) {
    std::string text = std::string("replace into ") + shape.sqlTable + "(";
    for (size_t i = 0; i < shape.columns.size(); ++i) text += (i ? "," : "") + std::string(shape.columns[i]);
    text += ") values (";
    for (size_t i = 0; i < values.size(); ++i) {
        // The spacing is part of the text: values a and 1 come out as ( 'a' , '1'). Values pair
        // with columns by position only, and the two counts are not compared here.
        text += i ? " , '" : " '";
        for (char c : values[i]) text += c == '\'' ? std::string("''") : std::string(1, c);
        text += "'";
    }
    return text + ")";
}

Twin::Twin(IRowKeeper* keeper, const std::string& dir)
    : keeper_(keeper), direct_(dir + "/direct.db", kKey, testsupport::CipherDb::Open::kCreate) {
    const std::string executorPath = dir + "/executor.db";
    // The key is given only after a successful open, and lastError() is read before any other call
    // on the keeper.
    if (!keeper_->open(testsupport::Widen(executorPath).c_str()) || !keeper_->key(L"pudo7364")) {
        setupError_ = "the executor does not open its store: " + Narrow(keeper_->lastError());
        return;
    }
    if (!direct_.opened()) {
        setupError_ = "the direct store does not open";
        return;
    }
    for (const auto& table : testsupport::StudyTables()) {
        // The executor builds each table first, and a failure on either side ends setup with the
        // statement as the reason.
        if (!keeper_->exec(testsupport::Widen(table.create).c_str()) ||
            sqlite3_exec(direct_.handle(), table.create, nullptr, nullptr, nullptr) != SQLITE_OK) {
            setupError_ = std::string("the schema does not build: ") + table.create;
            return;
        }
    }
    for (const auto& table : testsupport::StudyTables()) watch(table.sqlTable);
}

// One text per row holding the id and every column's storage type and value.
void Twin::watch(const std::string& name) {
        std::string row = "id";
        sqlite3_stmt* info = nullptr;
        const std::string pragma = "PRAGMA table_info(" + name + ")";
        sqlite3_prepare_v2(direct_.handle(), pragma.c_str(), -1, &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW) {
            const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
            // typeof keeps the integer 5 apart from the text '5', and quote turns NULL into a
            // word, since joining a real NULL would make the whole row NULL. A row with id 3 and a
            // text column holding 5 reads 3|integer:3|text:'5'.
            row += " || '|' || typeof(" + column + ") || ':' || quote(" + column + ")";
        }
        sqlite3_finalize(info);
        dumps_.push_back("select " + row + " from " + name + " order by id");
}

Twin::~Twin() {
    // The keeper is closed but not deleted: it belongs to the caller and has to outlive the twin.
    keeper_->close();
}

std::string Twin::run(const std::string& text) {
    char* message = nullptr;
    const bool expected = sqlite3_exec(direct_.handle(), text.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    const std::string expectedError = message ? message : "";
    sqlite3_free(message);
    const bool answered = keeper_->exec(testsupport::Widen(text).c_str());
    if (answered != expected)
        return "SQLite answered " + std::string(expected ? "true" : "false: " + expectedError) +
               ", the executor " + (answered ? "true" : "false: " + Narrow(keeper_->lastError()));
    if (!expected) {
        const std::string error = Narrow(keeper_->lastError()), suffix = ": " + expectedError;
        // The executor may put words of its own before SQLite's message, so only the ending is
        // compared. The size test comes first because the subtraction would otherwise wrap around.
        if (error.size() < suffix.size() || error.compare(error.size() - suffix.size(), suffix.size(), suffix) != 0)
            return "SQLite failed with '" + expectedError + "', the executor with '" + error + "'";
    }
    return "";
}

std::string Twin::dumpExecutor(const std::string& query) {
    IRowSet* rows = keeper_->query(testsupport::Widen(query).c_str());
    if (!rows) return "(query failed: " + Narrow(keeper_->lastError()) + ")";
    std::string out;
    while (rows->next()) {
        int length = 0;
        // The first call, without a buffer, only asks for the length; the second gets room for the
        // closing zero as well.
        rows->getText(0, nullptr, &length);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        int capacity = length + 1;
        rows->getText(0, &text[0], &capacity);
        out += Narrow(text.c_str()) + "\n";
    }
    // next() ends the loop both after the last row and on an error, so the marker keeps a cut-off
    // dump from passing as a complete one.
    if (rows->failed()) out += "(stopped on an error)";
    rows->release();
    return out;
}

std::string Twin::dumpDirect(const std::string& query) {
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(direct_.handle(), query.c_str(), -1, &rows, nullptr) != SQLITE_OK)
        return std::string("(query failed: ") + sqlite3_errmsg(direct_.handle()) + ")";
    std::string out;
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(rows, 0);
        // Through the same narrowing as the executor's wide text.
        out += Narrow(testsupport::Widen(text ? reinterpret_cast<const char*>(text) : "").c_str()) + "\n";
    }
    if (rc != SQLITE_DONE) out += "(stopped on an error)";
    sqlite3_finalize(rows);
    return out;
}

std::string Twin::compare() {
    for (const std::string& query : dumps_) {
        const std::string expected = dumpDirect(query), seen = dumpExecutor(query);
        if (seen != expected) return query + "\nSQLite:\n" + expected + "the executor:\n" + seen;
    }
    return "";
}

}  // namespace replace_twin
