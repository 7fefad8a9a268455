// JSON text as the tool reads and writes it.
#ifndef MEROVIN_TOOL_JSON_TEXT_H
#define MEROVIN_TOOL_JSON_TEXT_H

#include <json/value.h>

#include <string>
#include <string_view>

namespace tool {

// Compact text in the library's own form: no blanks, members in byte order of
// their names, control bytes as \b \f \n \r \t or \u00XX (upper-case hex),
// every other byte (0x80-0xFF included) unchanged. No final line feed.
std::string WriteCompact(const Json::Value& value);

// Indented text for a person, bytes 0x80-0xFF unchanged, with a final line feed.
std::string WritePretty(const Json::Value& value);

// Parses with the same lenient rules the library applies to a host's text
// (comments allowed, anything as the root). False with a message on failure.
bool ParseLenient(std::string_view text, Json::Value* root, std::string* error);

// Parses strictly (an object or array as the root, no comments, no duplicate
// member names, nothing after the root). False with a message on failure.
bool ParseStrict(std::string_view text, Json::Value* root, std::string* error);

// 3 when text starts with the UTF-8 byte-order mark that Windows editors
// write, else 0: the text is the same without it, and JSON has no place for it.
size_t ByteOrderMarkLength(std::string_view text);

}  // namespace tool

#endif
