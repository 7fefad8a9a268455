// UTF-8 text (the tool's own) to and from the wide text of the host interface
// and of the system: UTF-32 where wchar_t holds a whole code point, UTF-16
// (surrogate pairs past U+FFFF) where it has 16 bits.
#ifndef MEROVIN_TOOL_UTF8_H
#define MEROVIN_TOOL_UTF8_H

#include <string>

namespace tool {

// Decodes UTF-8 strictly (no overlong forms, surrogates or values past
// U+10FFFF); false when text is not valid UTF-8.
bool Utf8ToWide(const std::string& text, std::wstring* wide);

// Encodes wide text as UTF-8; false when it holds an unpaired surrogate or a
// value past U+10FFFF.
bool WideToUtf8(const std::wstring& wide, std::string* text);

}  // namespace tool

#endif
