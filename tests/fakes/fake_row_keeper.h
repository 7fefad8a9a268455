// A scriptable executor for in-process tests of the store: it records every
// call in order and answers as the test scripts it.
#ifndef MEROVIN_TESTS_FAKES_FAKE_ROW_KEEPER_H
#define MEROVIN_TESTS_FAKES_FAKE_ROW_KEEPER_H

#include <cstdint>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rowkeeper/row_keeper.h"

namespace fakes {

using Cell = std::variant<std::monostate, int64_t, std::wstring>;  // null, integer, text
using Row = std::vector<Cell>;

class FakeRowSet final : public IRowSet {
public:
    // repeat: the rows are handed out that many times over, for tables far
    // larger than the test wants to hold.
    explicit FakeRowSet(std::vector<Row> rows, std::vector<int>* textCapacities = nullptr, long repeat = 1)
        : rows_(std::move(rows)), textCapacities_(textCapacities), end_(static_cast<long>(rows_.size()) * repeat) {}
    bool next() override {
        if (++current_ >= end_) return false;
        row_ = current_ % static_cast<long>(rows_.size());
        return true;
    }
    void getInt(int column, int* value) override {
        if (const auto* v = cellInt(column)) *value = static_cast<int>(*v);
    }
    void getInt64(int column, int64_t* value) override {
        if (const auto* v = cellInt(column)) *value = *v;
    }
    bool failed() override { return failAtEnd; }
    bool getText(int column, wchar_t* buffer, int* length) override {
        if (textCapacities_) textCapacities_->push_back(*length);
        if (current_ < 0 || column >= static_cast<int>(rows_[row_].size())) return false;
        std::wstring text;
        const Cell& cell = rows_[row_][column];
        if (const auto* s = std::get_if<std::wstring>(&cell)) text = *s;
        else if (const auto* n = std::get_if<int64_t>(&cell)) text = std::to_wstring(*n);
        int capacity = *length;
        if (capacity > 0) {
            size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
            std::wmemcpy(buffer, text.data(), n);
            buffer[n] = L'\0';
        }
        *length = static_cast<int>(text.size());
        return true;
    }
    bool isNull(int column) override {
        return std::holds_alternative<std::monostate>(rows_[row_][column]);
    }
    void release() override { delete this; }

    bool failAtEnd = false;  // report an error once the rows run out

private:
    const int64_t* cellInt(int column) const {
        if (current_ < 0 || column >= static_cast<int>(rows_[row_].size())) return nullptr;
        return std::get_if<int64_t>(&rows_[row_][column]);
    }
    std::vector<Row> rows_;
    long current_ = -1, row_ = 0;
    std::vector<int>* textCapacities_;
    long end_;
};

class FakeRowKeeper : public IRowKeeper {
public:
    // What the executor was asked, in order: "open:<path>", "key", "rekey",
    // "exec:<text>", "scalar:<text>", "query:<text>", "release".
    std::vector<std::wstring> calls;
    std::vector<std::wstring> keysSeen;   // the keys handed to key and rekey

    // Scripted answers.
    std::vector<bool> openResults;        // consumed in order; true once empty
    bool keyResult = true;
    bool rekeyResult = true;
    std::function<bool(const std::wstring&)> execResult;  // default: true
    std::optional<int> scalarValue = 0;   // nullopt: execScalarInt fails
    bool queryFails = false;
    bool rowsFailAtEnd = false;         // the result set reports a read error after its rows
    std::vector<Row> queryRows;
    long queryRepeat = 1;                 // queryRows handed out this many times over
    bool* releasedFlag = nullptr;
    std::wstring lastErrorText;           // what lastError answers
    std::wstring readOnlyText;            // what readOnlyReason answers

    size_t execCount() const {
        size_t n = 0;
        for (const auto& c : calls) n += c.rfind(L"exec:", 0) == 0;
        return n;
    }
    std::vector<std::wstring> execTexts() const {
        std::vector<std::wstring> out;
        for (const auto& c : calls)
            if (c.rfind(L"exec:", 0) == 0) out.push_back(c.substr(5));
        return out;
    }

    bool open(const wchar_t* path) override {
        calls.push_back(L"open:" + std::wstring(path));
        if (openResults.empty()) return true;
        bool result = openResults.front();
        openResults.erase(openResults.begin());
        return result;
    }
    bool rekey(const wchar_t* k) override {
        calls.push_back(L"rekey");
        keysSeen.push_back(k);
        return rekeyResult;
    }
    bool key(const wchar_t* k) override {
        calls.push_back(L"key");
        keysSeen.push_back(k);
        return keyResult;
    }
    bool exec(const wchar_t* statement) override {
        calls.push_back(L"exec:" + std::wstring(statement));
        return execResult ? execResult(statement) : true;
    }
    bool execScalarInt(const wchar_t* statement, int* value) override {
        calls.push_back(L"scalar:" + std::wstring(statement));
        if (!scalarValue) return false;
        *value = *scalarValue;
        return true;
    }
    bool execScalarInt64(const wchar_t* statement, int64_t* value) override {
        calls.push_back(L"scalar64:" + std::wstring(statement));
        if (!scalarValue) return false;
        *value = *scalarValue;
        return true;
    }
    const wchar_t* lastError() override { return lastErrorText.c_str(); }
    const wchar_t* readOnlyReason() override { return readOnlyText.c_str(); }
    IRowSet* query(const wchar_t* statement) override {
        calls.push_back(L"query:" + std::wstring(statement));
        if (queryFails) return nullptr;
        auto* rows = new FakeRowSet(queryRows, nullptr, queryRepeat);
        rows->failAtEnd = rowsFailAtEnd;
        return rows;
    }
    void close() override { calls.push_back(L"close"); }
    void release() override {
        calls.push_back(L"release");
        if (releasedFlag) *releasedFlag = true;
    }
};

}  // namespace fakes

#endif
