// The pieces of compact JSON text the converters write: quoted strings,
// integers, and the order in which an object's member names appear.
#ifndef MEROVIN_KINDS_JSON_WRITER_H
#define MEROVIN_KINDS_JSON_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kinds {

// The most a text of size bytes takes as a JSON string: every byte a
// six-character escape, and the quotes.
constexpr size_t JsonStringRoom(size_t size) { return 6 * size + 2; }
// The most an integer takes: -9223372036854775808.
constexpr size_t kJsonIntRoom = 20;

// Writes text as a JSON string in double quotes at out, which has room for
// JsonStringRoom(size) bytes, and returns the end of what was written.
// Escaped: \" \\ \b \f \n \r \t, and every other byte below 0x20 as \u00XX in
// upper-case hex. Every other byte (0x7F, '/', 0x80-0xFF of the ANSI code
// page) is copied unchanged.
char* WriteJsonString(char* out, const char* data, size_t size);
// The same for a text of ASCII bytes with no zero among them, in one pass that
// also checks it: null, with whatever was written at out left to be written
// over, when it meets a byte of 0x80 or above or a zero.
char* WriteAsciiJsonString(char* out, const char* data, size_t size);
// Writes the plain signed decimal form of value at out (kJsonIntRoom bytes of
// room) and returns the end of what was written.
char* WriteJsonInt(char* out, int64_t value);

// The same, appended to a string.
void AppendJsonString(std::string& out, const char* data, size_t size);
inline void AppendJsonString(std::string& out, const std::string& text) {
    AppendJsonString(out, text.data(), text.size());
}
void AppendJsonInt(std::string& out, int64_t value);

// The order of an object's members in written text: bytes compared as
// unsigned over the shorter name's length, the shorter name first on a tie.
bool JsonNameBefore(std::string_view a, std::string_view b);

}  // namespace kinds

#endif
