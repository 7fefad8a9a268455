#include "text/text_column.h"

#include <climits>
#include <new>

#include "text/ansi_wide_text.h"

bool ReadTextColumn(IRowSet* rows, int column, std::string& out) {
    if (!rows) {
        out.clear();
        return false;
    }
    // The probe only learns the length; its content is not used.
    wchar_t probe[512] = {};
    int length = 512;
    if (!rows->getText(column, probe, &length) || length <= 0 || length == INT_MAX) {
        out.clear();
        return false;
    }
    int capacity = length + 1;
    AnsiWideText text(nullptr);
    try {
        text.wide.assign(static_cast<size_t>(capacity), L'\0');
    } catch (const std::exception&) {  // bad_alloc or length_error
        out.clear();
        return false;
    }
    if (rows->getText(column, &text.wide[0], &capacity)) {
        text.wide.resize(std::char_traits<wchar_t>::length(text.wide.c_str()));
        text.ToNarrow();
        out = std::move(text.narrow);
    }
    return true;
}
