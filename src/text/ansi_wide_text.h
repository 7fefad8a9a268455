// One text in two forms: narrow bytes in the ANSI code page and wide
// characters. Each conversion fills one field from the other and leaves the
// source as it was. Out of memory, a conversion throws std::bad_alloc: a text
// left as it was would be stored or handed out as if it were the converted one.
#ifndef MEROVIN_TEXT_ANSI_WIDE_TEXT_H
#define MEROVIN_TEXT_ANSI_WIDE_TEXT_H

#include <string>

class AnsiWideText {
public:
    // Narrow text; the wide field starts empty.
    explicit AnsiWideText(std::string text) : narrow(std::move(text)) {}
    // Zero-terminated wide text, null for none; the narrow field starts empty.
    explicit AnsiWideText(const wchar_t* text) : wide(text ? text : L"") {}

    // Converts every byte of narrow, embedded zeros included, and keeps the
    // result up to its first zero character. An empty narrow text, or one that
    // converts to nothing, leaves wide as it was.
    void ToWide();
    // Converts every character of wide and keeps the result up to its first
    // zero byte; characters the code page lacks become '?'. An empty wide text
    // leaves narrow as it was.
    void ToNarrow();

    std::string narrow;
    std::wstring wide;
};

#endif
