#include "fleet_text.h"

#include "base/errors.h"
#include "base/json_text.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace fleet {
namespace {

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
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], Characters(row[c]));
    auto print = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); ++c) {
            bool last = c + 1 == cells.size();
            std::string pad(widths[c] - std::min(widths[c], Characters(cells[c])), ' ');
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

bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    std::wstring wide;
    return tool::Utf8ToWide(name, &wide);
}

}  // namespace fleet
