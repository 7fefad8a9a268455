// UTF-8 command-line text to the wide text of the host interface.
#ifndef MEROVIN_TOOL_UTF8_H
#define MEROVIN_TOOL_UTF8_H

#include <string>

namespace tool {

// Decodes UTF-8 strictly (no overlong forms, surrogates or values past
// U+10FFFF); false when text is not valid UTF-8.
bool Utf8ToWide(const std::string& text, std::wstring* wide);

}  // namespace tool

#endif
