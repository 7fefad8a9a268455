// A result row written as one list item straight into the document: the row
// stepped onto and its columns read in one call of the row set, each as the
// row reader of a record reads it, the members written in the order of their
// names, and each text escaped from the row set's own bytes wherever they
// stand in the code page as they are. No record, and no copy of a text, on
// the way.
#ifndef MEROVIN_STORE_ROW_JSON_H
#define MEROVIN_STORE_ROW_JSON_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "rowkeeper/row_keeper.h"
#include "kinds/converters.h"
#include "kinds/json_layout.h"
#include "kinds/table.h"
#include "platform/platform.h"
#include "store/hand_out_buffer.h"
#include "text/text_column.h"

namespace store {

template <class R>
class RowJsonWriter {
public:
    RowJsonWriter(const kinds::Table<R>& table, const kinds::JsonLayout<R>& layout)
        : layout_(layout), asciiAsItself_(platform::AsciiStandsAsAnsi()), ints_(layout.written.size()),
          texts_(layout.written.size()), scratch_(layout.written.size()) {
        // A column no written member names is not read; a written member with no
        // column keeps a fresh record's value (0 or "").
        for (const auto& column : table.columns) {
            int slot = -1;
            for (size_t i = 0; i < layout.written.size(); ++i)
                if (layout.written[i].name == column.name) slot = static_cast<int>(i);
            slots_.push_back(slot);
            how_.push_back(slot < 0 ? static_cast<unsigned char>(kColumnSkip)
                                    : HowToRead(layout.written[static_cast<size_t>(slot)].member.kind));
        }
        // Only the columns up to the last one read are asked for.
        while (!how_.empty() && how_.back() == kColumnSkip) how_.pop_back();
        values_.resize(how_.size());
        for (unsigned char how : how_)
            intsOnly_.push_back(how == kColumnUtf8 ? static_cast<unsigned char>(kColumnSkip) : how);
    }

    // Moves rows on to its next row and appends it as the next item: after
    // the list's opening when first, else after a comma. False when there is
    // no next row. Throws std::bad_alloc when the document cannot grow.
    bool AppendNext(IRowSet* rows, HandOutBuffer& out, bool first) {
        const int step = rows->nextRow(static_cast<int>(how_.size()), how_.data(), values_.data());
        if (step == kRowNone) return false;
        if (step != kRowRead || !TakeRow()) ReadIntsAlone(rows);
        else if (AppendAscii(out, first)) return true;
        AppendConverted(rows, out, first);
        return true;
    }

private:
    static unsigned char HowToRead(kinds::MemberKind kind) {
        switch (kind) {
        case kinds::MemberKind::Int32: return kColumnInt;
        case kinds::MemberKind::Int64: return kColumnInt64;
        case kinds::MemberKind::Text: break;
        }
        return kColumnUtf8;
    }

    // The row as the row set read it into values_: its integers into ints_
    // and its texts, as the row set hands them out in UTF-8, into texts_,
    // their bytes summed into textBytes_. False when a text cannot be had
    // so; the integers may then be partly taken.
    bool TakeRow() {
        textBytes_ = 0;
        for (size_t column = 0; column < how_.size(); ++column) {
            if (how_[column] == kColumnSkip) continue;
            const auto slot = static_cast<size_t>(slots_[column]);
            const RowColumnValue& value = values_[column];
            if (how_[column] != kColumnUtf8) {
                ints_[slot] = value.number;
                continue;
            }
            if (value.length < 0 || value.length == INT_MAX) return false;
            texts_[slot] = value.length > 0 ? std::string_view(value.text, static_cast<size_t>(value.length))
                                            : std::string_view();
            textBytes_ += texts_[slot].size();
        }
        return true;
    }

    // The common row: every text handed out as UTF-8 and all of it ASCII,
    // which stands as itself in the code page. Each text is then escaped
    // straight from the row set's bytes, checked in the same pass. False, with
    // nothing committed, for any other row.
    bool AppendAscii(HandOutBuffer& out, bool first) {
        if (!asciiAsItself_) return false;
        char* w = StartItem(out, first, textBytes_);
        w = kinds::WriteJsonItemWith(w, layout_, [this](size_t i) { return ints_[i]; },
                                     [this](char* at, size_t i) {
                                         return kinds::WriteAsciiJsonString(at, texts_[i].data(), texts_[i].size());
                                     });
        if (!w) return false;
        out.Commit(w);
        return true;
    }

    // Any row, its integers read: each text read as ReadTextColumnView reads
    // it, converted to the code page where it does not stand in it as it is.
    void AppendConverted(IRowSet* rows, HandOutBuffer& out, bool first) {
        uint64_t textBytes = 0;
        ForEachText([&](int index, size_t slot) {
            texts_[slot] = ReadTextColumnView(rows, index, scratch_[slot]);
            textBytes += texts_[slot].size();
        });
        char* w = StartItem(out, first, textBytes);
        w = kinds::WriteJsonItem(w, layout_, [this](size_t i) { return ints_[i]; },
                                 [this](size_t i) { return texts_[i]; });
        out.Commit(w);
    }

    // The row's integers read without its texts, where the texts could not
    // be read with them.
    void ReadIntsAlone(IRowSet* rows) {
        if (!rows->readRow(static_cast<int>(intsOnly_.size()), intsOnly_.data(), values_.data()))
            std::fill(values_.begin(), values_.end(), RowColumnValue{nullptr, 0, 0});
        TakeRow();
    }

    // Hands each text column to visit(column, slot), in column order.
    template <class Visit>
    void ForEachText(Visit visit) {
        for (size_t column = 0; column < how_.size(); ++column)
            if (how_[column] == kColumnUtf8) visit(static_cast<int>(column), static_cast<size_t>(slots_[column]));
    }

    // Room for the item whose texts hold textBytes bytes, and the list's
    // opening or the comma before it written: where the item goes on.
    char* StartItem(HandOutBuffer& out, bool first, uint64_t textBytes) {
        if (textBytes > SIZE_MAX / 8) throw std::bad_alloc();
        const std::string& open = layout_.listOpen;
        char* w = out.Reserve(open.size() + kinds::JsonItemRoom(layout_, static_cast<size_t>(textBytes)));
        if (first) {
            std::memcpy(w, open.data(), open.size());
            return w + open.size();
        }
        *w++ = ',';
        return w;
    }

    const kinds::JsonLayout<R>& layout_;
    const bool asciiAsItself_;  // the code page's answer, taken once for the whole list
    std::vector<int> slots_;            // per column: the written member it fills, or -1
    std::vector<unsigned char> how_;    // per column up to the last one read: how it is read
    std::vector<unsigned char> intsOnly_;  // the same, the texts skipped
    std::vector<RowColumnValue> values_;
    std::vector<int64_t> ints_;
    std::vector<std::string_view> texts_;
    uint64_t textBytes_ = 0;            // the texts' bytes of the row ReadRow read
    std::vector<std::string> scratch_;  // converted texts, their room kept from row to row
};

}  // namespace store

#endif
