// A result row written as one list item straight into the document: the
// columns read in column order, as the row reader of a record reads them, the
// members written in the order of their names, and each text escaped from the
// row set's own bytes wherever they stand in the code page as they are. No
// record, and no copy of a text, on the way.
#ifndef MEROVIN_STORE_ROW_JSON_H
#define MEROVIN_STORE_ROW_JSON_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "components/row_keeper.h"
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
        : layout_(layout), ints_(layout.written.size()), texts_(layout.written.size()),
          scratch_(layout.written.size()) {
        // A column no written member names is not read; a written member with no
        // column keeps a fresh record's value (0 or "").
        for (const auto& column : table.columns) {
            int slot = -1;
            for (size_t i = 0; i < layout.written.size(); ++i)
                if (layout.written[i].name == column.name) slot = static_cast<int>(i);
            slots_.push_back(slot);
        }
    }

    // Appends the current row of rows as the next item: after the list's
    // opening when first, else after a comma. Throws std::bad_alloc when the
    // document cannot grow.
    void Append(IRowSet* rows, HandOutBuffer& out, bool first) {
        if (!AppendAscii(rows, out, first)) AppendConverted(rows, out, first);
    }

private:
    // The common row: every text handed out as UTF-8 and all of it ASCII,
    // which stands as itself in the code page. Each text is then escaped
    // straight from the row set's bytes, checked in the same pass. False, with
    // nothing committed, for any other row.
    bool AppendAscii(IRowSet* rows, HandOutBuffer& out, bool first) {
        if (!platform::AsciiStandsAsAnsi()) return false;
        uint64_t textBytes = 0;
        const bool read = ReadColumns(rows, [&](int index, size_t slot) {
            const char* utf8 = nullptr;
            int size = 0;
            if (!rows->getUtf8(index, &utf8, &size) || size == INT_MAX) return false;
            texts_[slot] = size > 0 ? std::string_view(utf8, static_cast<size_t>(size)) : std::string_view();
            textBytes += texts_[slot].size();
            return true;
        });
        if (!read) return false;
        char* w = StartItem(out, first, textBytes);
        w = kinds::WriteJsonItemWith(w, layout_, [this](size_t i) { return ints_[i]; },
                                     [this](char* at, size_t i) {
                                         return kinds::WriteAsciiJsonString(at, texts_[i].data(), texts_[i].size());
                                     });
        if (!w) return false;
        out.Commit(w);
        return true;
    }

    // Any row: each text read as ReadTextColumnView reads it, converted to the
    // code page where it does not stand in it as it is.
    void AppendConverted(IRowSet* rows, HandOutBuffer& out, bool first) {
        uint64_t textBytes = 0;
        ReadColumns(rows, [&](int index, size_t slot) {
            texts_[slot] = ReadTextColumnView(rows, index, scratch_[slot]);
            textBytes += texts_[slot].size();
            return true;
        });
        char* w = StartItem(out, first, textBytes);
        w = kinds::WriteJsonItem(w, layout_, [this](size_t i) { return ints_[i]; },
                                 [this](size_t i) { return texts_[i]; });
        out.Commit(w);
    }

    // Reads the row's integers, in column order, and hands each text column
    // to readText(column, slot); false as soon as readText gives up.
    template <class ReadText>
    bool ReadColumns(IRowSet* rows, ReadText readText) {
        for (size_t column = 0; column < slots_.size(); ++column) {
            if (slots_[column] < 0) continue;
            const auto slot = static_cast<size_t>(slots_[column]);
            const int index = static_cast<int>(column);
            if (layout_.written[slot].member.kind != kinds::MemberKind::Text) ReadInt(rows, index, slot);
            else if (!readText(index, slot)) return false;
        }
        return true;
    }

    void ReadInt(IRowSet* rows, int index, size_t slot) {
        if (layout_.written[slot].member.kind == kinds::MemberKind::Int32) {
            int value = 0;
            rows->getInt(index, &value);
            ints_[slot] = value;
        } else {
            int64_t value = 0;
            rows->getInt64(index, &value);
            ints_[slot] = value;
        }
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
    std::vector<int> slots_;  // per column: the written member it fills, or -1
    std::vector<int64_t> ints_;
    std::vector<std::string_view> texts_;
    std::vector<std::string> scratch_;  // converted texts, their room kept from row to row
};

}  // namespace store

#endif
