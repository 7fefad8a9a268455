// Writes the conversion tables of the platform seam's code pages as text, one
// conversion to a line, so that the tables of two systems compare with diff:
//
//   CP1252 A 81 0081        bytes 81 -> the wide code units 0081
//   CP1252 W 0100 3F        wide code units 0100 -> the bytes 3F
//
// Wide text is written as UTF-16 code units on both systems. Per code page:
// every byte; for a double-byte code page every pair of bytes; every wide
// character U+0000..U+FFFF (lone surrogates included); a few characters
// beyond U+FFFF and a few longer sequences.
//
//   code_page_table_dump OUT_FILE [CODE_PAGE...]
//
// A code page named "ACP" is the system's default (the empty setting).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct CodePage {
    const char* name;
    bool doubleByte;
};

const CodePage kCodePages[] = {
    {"CP1250", false}, {"CP1251", false}, {"CP1252", false}, {"CP1253", false},
    {"CP1254", false}, {"CP1255", false}, {"CP1256", false}, {"CP1257", false},
    {"CP1258", false}, {"CP874", false},  {"CP936", true},   {"CP932", true},
    {"CP949", true},   {"CP950", true},   {"UTF-8", false},
};

// Text that crosses more than one byte or one code unit at a time.
const char* const kNarrowSequences[] = {
    "\x81\x81\x81", "\x81\x27\x27", "\x81\x30\x81\x30", "\xd6\xd0\xce", "\xfe\xfe\xfe\xfe",
    "a\x80\x81" "b", "\xa1\x7f\xa1\xa1", "\xff\xff\x40", "\xaa\xa1\x81", "\x80\x80\x80",
};
const unsigned long kCodePoints[] = {0x10000, 0x1F600, 0x20000, 0x2A6D6, 0x10FFFF};

// A character beyond U+FFFF as UTF-16 code units.
std::wstring FromCodePoint(unsigned long c) {
    if (c > 0xFFFF) {
        c -= 0x10000;
        return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
    }
    return std::wstring(1, static_cast<wchar_t>(c));
}

// A character as this system's wchar_t holds it.
std::wstring Character(unsigned long c) {
    return sizeof(wchar_t) == 2 ? FromCodePoint(c) : std::wstring(1, static_cast<wchar_t>(c));
}

void AppendHex(std::string& out, unsigned long value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

std::string BytesHex(const std::string& bytes) {
    std::string out;
    for (char b : bytes) {
        if (!out.empty()) out.push_back('.');
        AppendHex(out, static_cast<unsigned char>(b), 2);
    }
    return out.empty() ? "-" : out;
}

// UTF-16 code units, whatever the width of wchar_t.
std::string WideHex(const std::wstring& text) {
    std::string out;
    for (wchar_t w : text) {
        const unsigned long c = static_cast<unsigned long>(w);
        const std::wstring units = c > 0xFFFF && c <= 0x10FFFF ? FromCodePoint(c) : std::wstring(1, w);
        for (wchar_t u : units) {
            if (!out.empty()) out.push_back('.');
            AppendHex(out, static_cast<unsigned long>(u), 4);
        }
    }
    return out.empty() ? "-" : out;
}

class Dump {
public:
    explicit Dump(std::FILE* out) : out_(out) {}

    void Narrow(const std::string& name, const std::string& bytes) {
        Line(name, 'A', BytesHex(bytes), WideHex(platform::AnsiToWide(bytes.data(), bytes.size())));
    }
    void Wide(const std::string& name, const std::wstring& text) {
        Line(name, 'W', WideHex(text), BytesHex(platform::WideToAnsi(text.data(), text.size())));
    }

private:
    void Line(const std::string& name, char direction, const std::string& in, const std::string& out) {
        line_.assign(name).append(1, ' ').append(1, direction).append(1, ' ');
        line_.append(in).append(1, ' ').append(out).append(1, '\n');
        std::fwrite(line_.data(), 1, line_.size(), out_);
    }
    std::FILE* out_;
    std::string line_;
};

void DumpCodePage(Dump& dump, const std::string& name, bool doubleByte) {
    for (int b = 0; b < 256; ++b) dump.Narrow(name, std::string(1, static_cast<char>(b)));
    if (doubleByte)
        for (int lead = 0; lead < 256; ++lead)
            for (int trail = 0; trail < 256; ++trail)
                dump.Narrow(name, {static_cast<char>(lead), static_cast<char>(trail)});
    for (const char* sequence : kNarrowSequences) dump.Narrow(name, sequence);
    for (unsigned long c = 0; c <= 0xFFFF; ++c) dump.Wide(name, std::wstring(1, static_cast<wchar_t>(c)));
    for (unsigned long c : kCodePoints) dump.Wide(name, L"a" + Character(c) + L"b");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_FILE [CODE_PAGE...]\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::vector<CodePage> pages(std::begin(kCodePages), std::end(kCodePages));
    if (argc > 2) {
        pages.clear();
        for (int i = 2; i < argc; ++i) {
            const std::string name = argv[i];
            bool doubleByte = name == "ACP";  // may be a double-byte code page
            for (const CodePage& known : kCodePages) doubleByte |= known.doubleByte && name == known.name;
            pages.push_back({argv[i], doubleByte});
        }
    }
    Dump dump(out);
    int status = 0;
    for (const CodePage& page : pages) {
        const std::string name = page.name;
        if (!platform::SetAnsiCodePage(name == "ACP" ? std::string() : name)) {
            std::fprintf(stderr, "%s: the code page %s is unknown here\n", argv[0], page.name);
            status = 1;
            continue;
        }
        DumpCodePage(dump, name, page.doubleByte);
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: writing %s failed\n", argv[0], argv[1]);
        return 1;
    }
    return status;
}
