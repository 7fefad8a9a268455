/*
 * Turns an insert text of quoted literals into a shape and a list of values in one pass from left
 * to right. The text up to the first literal is copied as it stands, then each literal becomes a ?
 * while commas and blanks are kept. When the result is false, out may already be partly
 * overwritten.
 */
#include "literal_insert.h"

#include <cstring>

namespace rowkeeper {

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// at must not be greater than the text's size, or the unsigned subtraction would wrap.
bool StartsWith(const std::string& text, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() - at >= n && text.compare(at, n, prefix) == 0;
}

// Moves past the blanks at *at, copying them to the shape.
void Blanks(const std::string& sql, size_t* at, std::string* shape) {
    while (*at < sql.size() && sql[*at] == ' ') shape->push_back(sql[(*at)++]);
}

// Reads the literal starting at the quote at *at into value; false when it never ends.
bool Literal(const std::string& sql, size_t* at, std::string* value) {
    value->clear();
    size_t i = *at + 1;
    for (;;) {
        const size_t quote = sql.find('\'', i);
        if (quote == std::string::npos) return false;
        value->append(sql, i, quote - i);
        // For 'it''s' the first round appends it and one quote, and the second appends s and ends
        // at the closing quote.
        if (quote + 1 < sql.size() && sql[quote + 1] == '\'') {  // a doubled quote stands for one
            value->push_back('\'');
            i = quote + 2;
            continue;
        }
        *at = quote + 1;
        return true;
    }
}

}  // namespace

bool SplitLiteralInsert(const std::string& sql, LiteralInsert* out) {
    size_t at = 0;
    if (StartsWith(sql, 0, "replace into ")) at = 13;
    else if (StartsWith(sql, 0, "insert into ")) at = 12;
    else return false;

    // Table name, then the column list.
    const size_t nameStart = at;
    while (at < sql.size() && IsNameChar(sql[at])) ++at;
    if (at == nameStart || at >= sql.size() || sql[at] != '(') return false;
    ++at;
    const size_t columnsStart = at;
    while (at < sql.size() && (IsNameChar(sql[at]) || sql[at] == ',')) ++at;
    if (at == columnsStart || !StartsWith(sql, at, ") values (")) return false;
    at += 10;

    // Blanks stay in the shape, so ('x','y') gives (?,?) but ('x', 'y') gives (?, ?), which is a
    // different shape.
    out->shape.assign(sql, 0, at);
    size_t count = 0;
    for (;;) {
        Blanks(sql, &at, &out->shape);
        if (at >= sql.size() || sql[at] != '\'') return false;
        if (out->values.size() <= count) out->values.emplace_back();
        if (!Literal(sql, &at, &out->values[count])) return false;
        ++count;
        out->shape.push_back('?');
        Blanks(sql, &at, &out->shape);
        if (at >= sql.size()) return false;
        if (sql[at] == ',') {
            out->shape.push_back(sql[at++]);
            continue;
        }
        if (sql[at] != ')' || at + 1 != sql.size()) return false;
        out->shape.push_back(')');
        // Drops values left over from an earlier call that had more literals.
        out->values.resize(count);
        return true;
    }
}

}  // namespace rowkeeper
