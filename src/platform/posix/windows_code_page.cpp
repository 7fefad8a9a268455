/*
 * Builds lookup tables for a numbered Windows code page by probing iconv, and converts text with
 * them. WindowsCodePageTables builds a page on first request and keeps it for later callers. Build
 * tries the single bytes first, because that finds the lead bytes which the pair table and the
 * narrow table depend on, and lays the corrections over the result last. Decoding and encoding
 * then use the finished tables without calling iconv, and put kDefault where there is no mapping.
 */
#include "platform/posix/windows_code_page.h"

#include <cerrno>
#include <iconv.h>

#include <map>
#include <mutex>

namespace platform {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
const size_t kIconvFailed = static_cast<size_t>(-1);

// One conversion of a short input through a converter, from its initial state
// to its end (a converter may hold a character back until it is flushed).
// False when iconv refuses or leaves input unconverted.
bool ConvertWhole(iconv_t converter, const void* input, size_t inputSize, void* output,
                  size_t outputSize, size_t& written, bool& incomplete) {
    // Build reuses one converter for thousands of probes; this reset keeps the state of a failed
    // or unfinished one out of the next.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = static_cast<char*>(const_cast<void*>(input));
    size_t inLeft = inputSize;
    char* out = static_cast<char*>(output);
    size_t outLeft = outputSize;
    incomplete = false;
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == kIconvFailed) {
        // EINVAL means that the input ended inside a sequence, unlike a sequence that is invalid.
        // Build recognises lead bytes by this difference.
        incomplete = errno == EINVAL;
        return false;
    }
    // Flushing comes before the count, so that a character held back by the converter is included
    // in written.
    if (iconv(converter, nullptr, nullptr, &out, &outLeft) == kIconvFailed || inLeft != 0) return false;
    written = outputSize - outLeft;
    return true;
}

// The one UTF-16 code unit that the bytes decode to, or false.
bool DecodeOne(iconv_t toWide, const unsigned char* bytes, size_t count, uint16_t& unit,
               bool& incomplete) {
    // Room for more than one character, so that bytes which decode to several are seen by their
    // size and refused.
    wchar_t wide[4];
    size_t written = 0;
    if (!ConvertWhole(toWide, bytes, count, wide, sizeof wide, written, incomplete) ||
        written != sizeof(wchar_t))
        return false;
    const auto c = static_cast<unsigned long>(wide[0]);
    if (c > 0xFFFF) return false;
    // Set on success alone: callers fill the table entry with kDefault beforehand and rely on a
    // failure leaving it.
    unit = static_cast<uint16_t>(c);
    return true;
}

// Lead bytes come before the runs, because a page that iconv showed as single-byte has no pair
// table until the first block creates it. A run maps consecutive codes to consecutive units: from
// 0x8140 to 0x3000 with count 3 fills pairs 0x8140 to 0x8142 with 0x3000 to 0x3002. Codes below
// 0x100 are single bytes.
void ApplyToWide(const CodePageCorrections& corrections, WindowsCodePage& page) {
    if (corrections.leadCount > 0 && !page.doubleByte) {
        page.doubleByte = true;
        page.pairs.assign(0x10000, WindowsCodePage::kDefault);
    }
    for (size_t i = 0; i < corrections.leadCount; ++i) {
        const uint8_t lead = corrections.leads[i];
        page.lead[lead] = true;
        // A lead byte without its trail stands for no character, so a mapping that iconv gave it
        // is dropped.
        page.single[lead] = WindowsCodePage::kDefault;
    }
    for (size_t r = 0; r < corrections.toWideCount; ++r) {
        const CodePageRun& run = corrections.toWide[r];
        for (unsigned i = 0; i < run.count; ++i) {
            const unsigned key = run.from + i;
            const auto unit = static_cast<uint16_t>(run.to + i);
            if (key < 0x100)
                page.single[key] = unit;
            else if (page.doubleByte)
                page.pairs[key] = unit;
        }
    }
}

// The reverse direction: from is a UTF-16 unit, and to is a byte or a pair with the lead in the
// high half. The bound on the table size cuts off a run that would go past its end.
void ApplyToNarrow(const CodePageCorrections& corrections, WindowsCodePage& page) {
    for (size_t r = 0; r < corrections.toNarrowCount; ++r) {
        const CodePageRun& run = corrections.toNarrow[r];
        for (unsigned i = 0; i < run.count && run.from + i < page.toNarrow.size(); ++i)
            page.toNarrow[run.from + i] = static_cast<uint16_t>(run.to + i);
    }
}

// Gives null when iconv lacks either direction or when the code page does not fit the tables.
std::shared_ptr<WindowsCodePage> Build(unsigned number) {
    const std::string name = "CP" + std::to_string(number);
    iconv_t toWide = iconv_open("WCHAR_T", name.c_str());
    iconv_t toNarrow = iconv_open(name.c_str(), "WCHAR_T");
    std::shared_ptr<WindowsCodePage> page;
    if (toWide != kNoConverter && toNarrow != kNoConverter) {
        page = std::make_shared<WindowsCodePage>();
        page->number = number;
        bool incomplete = false;
        // Tables cannot hold a code page with longer sequences or with shift
        // bytes (a byte that converts to nothing but changes the state).
        bool notTables = false;
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned char byte = static_cast<unsigned char>(b);
            page->single[b] = WindowsCodePage::kDefault;
            // An incomplete single byte is a lead byte; one that fails otherwise is just unmapped
            // and keeps kDefault.
            if (!DecodeOne(toWide, &byte, 1, page->single[b], incomplete) && incomplete)
                page->doubleByte = page->lead[b] = true;
            wchar_t wide[4];
            size_t written = 0;
            // Success with no output marks a shift byte.
            notTables |= ConvertWhole(toWide, &byte, 1, wide, sizeof wide, written, incomplete) && written == 0;
        }
        if (page->doubleByte) {
            page->pairs.assign(0x10000, WindowsCodePage::kDefault);
            for (unsigned lead = 0; lead < 256; ++lead) {
                if (!page->lead[lead]) continue;
                // Zero is left out as a trail, matching DecodeWindowsCodePage, which does not join
                // a zero byte to a lead.
                for (unsigned trail = 1; trail < 256; ++trail) {
                    const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                                   static_cast<unsigned char>(trail)};
                    DecodeOne(toWide, pair, 2, page->pairs[lead << 8 | trail], incomplete);
                    // Still incomplete after two bytes means a sequence of three or more.
                    notTables |= incomplete;
                }
            }
        }
        page->toNarrow.assign(0x10000, WindowsCodePage::kNoBytes);
        for (unsigned c = 0; c < 0x10000; ++c) {
            // Surrogates are no characters by themselves; they keep kNoBytes and are encoded as
            // the default character.
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const wchar_t wide = static_cast<wchar_t>(c);
            unsigned char bytes[8];
            size_t written = 0;
            if (!ConvertWhole(toNarrow, &wide, sizeof wide, bytes, sizeof bytes, written, incomplete))
                continue;
            // Two bytes are accepted only when decoding would read them as a pair again: a known
            // lead and a trail other than zero. Longer results keep kNoBytes.
            if (written == 1)
                page->toNarrow[c] = bytes[0];
            else if (written == 2 && page->lead[bytes[0]] && bytes[1] != 0)
                page->toNarrow[c] = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        }
        // Applied after the probing, so that a correction wins over what iconv answered.
        if (const CodePageCorrections* corrections = FindCodePageCorrections(number)) {
            ApplyToWide(*corrections, *page);
            ApplyToNarrow(*corrections, *page);
        }
        if (notTables) page.reset();
    }
    if (toWide != kNoConverter) iconv_close(toWide);
    if (toNarrow != kNoConverter) iconv_close(toNarrow);
    return page;
}

}  // namespace

// The lock is held while building, so concurrent callers for one number wait and share a single
// result. A null result is kept as well, so a page that could not be built is not tried again.
std::shared_ptr<const WindowsCodePage> WindowsCodePageTables(unsigned number) {
    static std::mutex lock;
    static std::map<unsigned, std::shared_ptr<const WindowsCodePage>> built;
    std::lock_guard<std::mutex> guard(lock);
    auto found = built.find(number);
    if (found != built.end()) return found->second;
    std::shared_ptr<const WindowsCodePage> page = Build(number);
    built.emplace(number, page);
    return page;
}

std::wstring DecodeWindowsCodePage(const WindowsCodePage& page, const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // One unit per byte is exact for a single-byte page and an upper bound for a double-byte one,
    // where the end cuts it down.
    std::wstring out(length, L'\0');
    if (!page.doubleByte) {
        for (size_t i = 0; i < length; ++i) out[i] = static_cast<wchar_t>(page.single[bytes[i]]);
        return out;
    }
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        // A lead byte takes the next byte with it unless that is a zero byte
        // or there is none; an unmapped pair is one default character.
        if (page.lead[b] && i + 1 < length && bytes[i + 1] != 0) {
            // The increment inside the index also steps over the trail byte. With 0x81 as a lead,
            // the bytes 41 81 40 give two units.
            out[used++] = static_cast<wchar_t>(page.pairs[b << 8 | bytes[++i]]);
        } else {
            // A lead byte at the end or before a zero byte lands here too and is decoded alone;
            // the zero byte then gets its own turn.
            out[used++] = static_cast<wchar_t>(page.single[b]);
        }
    }
    out.resize(used);
    return out;
}

std::string EncodeWindowsCodePage(const WindowsCodePage& page, const wchar_t* text, size_t length) {
    // Two bytes at most for each character, as a UTF-16 text would have two
    // code units for a character beyond U+FFFF.
    std::string out(length * 2, '\0');
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned long>(text[i]);
        uint16_t bytes = WindowsCodePage::kNoBytes;
        if (c <= 0xFFFF) {
            bytes = page.toNarrow[c];
        } else if (c <= 0x10FFFF) {
            // Windows writes one default character for each of its two code units.
            out[used++] = static_cast<char>(WindowsCodePage::kDefault);
        }
        // A character past U+FFFF arrives with kNoBytes still set, so this writes the second of
        // its two default characters. A value past U+10FFFF gets just this one.
        if (bytes == WindowsCodePage::kNoBytes) {
            out[used++] = static_cast<char>(WindowsCodePage::kDefault);
        } else if (bytes > 0xFF) {
            // The lead byte goes first: 0x8140 is written as 81 40.
            out[used++] = static_cast<char>(bytes >> 8);
            out[used++] = static_cast<char>(bytes & 0xFF);
        } else {
            out[used++] = static_cast<char>(bytes);
        }
    }
    out.resize(used);
    return out;
}

}  // namespace platform
