/*
 * Turns fleet data into what the verbs show: aligned columns, times, percentages and names for
 * people, and stored items made fit for JSON output. Text is handled as UTF-8 bytes, and
 * characters are counted only to line columns up. The name check decodes the whole name to wide
 * characters first, while the item repair walks a bad text sequence by sequence. Nothing here
 * reads the database.
 */
#include "fleet_text.h"

#include "base/errors.h"
#include "base/json_text.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace fleet {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes, so C3 A9, one accented letter, counts as
// 1 and not 2.
size_t Characters(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

void PrintColumns(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> titles;
    std::vector<bool> right;
    for (const auto& header : headers) {
        right.push_back(!header.empty() && header[0] == '>');
        titles.push_back(right.back() ? header.substr(1) : header);
    }
    std::vector<size_t> widths;
    for (const auto& title : titles) widths.push_back(Characters(title));
    // Cells past the last header are not measured, and print indexes widths and right by cell, so
    // a row must not have more cells than there are headers.
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], Characters(row[c]));
    auto print = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); ++c) {
            bool last = c + 1 == cells.size();
            std::string pad(widths[c] - std::min(widths[c], Characters(cells[c])), ' ');
            // A right-aligned cell keeps its padding even in the last column, since the padding
            // comes first; left-aligned text there goes without.
            if (right[c]) line += pad + cells[c];
            else line += last ? cells[c] : cells[c] + pad;
            if (!last) line += "  ";
        }
        std::printf("%s\n", line.c_str());
    };
    print(titles);
    for (const auto& row : rows) print(row);
}

std::string UtcTime(std::int64_t seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "";
    // When gmtime cannot convert the value, parts stays zeroed and the text reads 1900-01-00
    // 00:00:00.
    if (const std::tm* utc = std::gmtime(&time)) parts = *utc;
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string Percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", share * 100.0);
    return text;
}

Json::Value ContentValue(const std::string& content) {
    Json::Value value;
    std::string error;
    if (!tool::ParseLenient(content, &value, &error))
        throw tool::ToolError("the fleet store holds an item that is not JSON: " + error,
                              "push that host again to replace its snapshot");
    return value;
}

namespace {

bool IsSpace(wchar_t c) {
    return c == L' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Tabs and line feeds are caught here at any position, which is why IsSpace does not list them.
bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// The length of the valid UTF-8 sequence at text[at], 0 when none starts there.
size_t ValidSequence(const std::string& text, size_t at) {
    // Lead bytes 80 to C1 and F5 to FF start no sequence and give 0. For the others the length
    // must fit in the text before the decoder judges the bytes that follow, because substr would
    // quietly shorten a cut-off sequence.
    auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    std::wstring wide;
    if (length == 0 || at + length > text.size() || !tool::Utf8ToWide(text.substr(at, length), &wide)) return 0;
    return length;
}

}  // namespace

bool ValidName(const std::string& name) {
    std::wstring wide;
    if (name.empty() || name.size() > 255 || !tool::Utf8ToWide(name, &wide)) return false;
    if (IsSpace(wide.front()) || IsSpace(wide.back())) return false;
    return std::none_of(wide.begin(), wide.end(), IsControl);
}

std::string ShownName(const std::string& name) {
    if (name.find_first_of(" ,\"\\") == std::string::npos) return name;
    std::string shown = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') shown += '\\';
        shown += c;
    }
    return shown + "\"";
}

Json::Value Utf8Item(const Json::Value& item, Json::Value* bytes) {
    static const char kHex[] = "0123456789abcdef";
    Json::Value shown = item;
    for (const auto& name : item.getMemberNames()) {
        const Json::Value& value = item[name];
        if (!value.isString()) continue;
        const std::string text = value.asString();
        std::wstring wide;
        if (tool::Utf8ToWide(text, &wide)) continue;
        std::string repaired, hex;
        for (size_t at = 0; at < text.size();) {
            size_t length = ValidSequence(text, at);
            repaired += length ? text.substr(at, length) : "\xEF\xBF\xBD";
            at += length ? length : 1;
        }
        // The hex covers the whole text, not just the bad bytes: 61 FF 62 is shown as a, U+FFFD, b
        // and gives 61ff62.
        for (unsigned char byte : text) hex += {kHex[byte >> 4], kHex[byte & 15]};
        shown[name] = repaired;
        (*bytes)[name] = hex;
    }
    return shown;
}

}  // namespace fleet
