// The ANSI code page with the rules of MultiByteToWideChar and
// WideCharToMultiByte (flags 0). A Windows code page (CP1252, 936, ...) goes
// through lookup tables that give Windows' own answers; UTF-8 takes the
// hand-written converters of utf8.cpp (invalid input U+FFFD); any other name
// iconv knows goes through iconv: an invalid byte becomes U+FFFD and
// conversion goes on after it, a character the code page lacks becomes '?'.
// Every byte and every character is converted, embedded zeros included.
//
// iconv descriptors carry conversion state and must not be used by two
// threads at once, so a conversion borrows a pair from a pool and gives it
// back; a pair reopens when the code page changes (the generation counter says
// when). The pool is an ordinary static object, not a thread_local one: a
// thread_local with a destructor keeps the library from being unloaded. The
// tables are shared: they never change once built.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/code_page_name.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/posix/windows_code_page.h"

namespace platform {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
const size_t kIconvFailed = static_cast<size_t>(-1);
const char kWideName[] = "WCHAR_T";

bool IconvKnows(const std::string& name) {
    iconv_t toWide = iconv_open(kWideName, name.c_str());
    iconv_t toNarrow = iconv_open(name.c_str(), kWideName);
    bool known = toWide != kNoConverter && toNarrow != kNoConverter;
    if (toWide != kNoConverter) iconv_close(toWide);
    if (toNarrow != kNoConverter) iconv_close(toNarrow);
    return known;
}

// All of text through one converter, or false.
bool IconvWhole(const std::string& from, const std::string& to, const std::string& text, std::string* out) {
    iconv_t converter = iconv_open(to.c_str(), from.c_str());
    if (converter == kNoConverter) return false;
    std::string result(text.size() * 8 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* next = &result[0];
    size_t outLeft = result.size();
    const bool whole = iconv(converter, &in, &inLeft, &next, &outLeft) != kIconvFailed &&
                       iconv(converter, nullptr, nullptr, &next, &outLeft) != kIconvFailed && inLeft == 0;
    iconv_close(converter);
    result.resize(static_cast<size_t>(next - result.data()));
    *out = result;
    return whole;
}

// The code page every thread converts with: UTF-8 when neither tables nor
// an iconv name are set.
struct CodePage {
    std::mutex lock;
    std::shared_ptr<const WindowsCodePage> tables;
    std::string iconvName;
    std::atomic<unsigned> generation{1};
    // What lets UTF-8 from the database stand as it is: the code page is
    // UTF-8, or it writes every ASCII character as that same byte.
    std::atomic<bool> utf8{true};
    std::atomic<bool> asciiAsItself{true};
};

// The characters 1 to 127 in a row, and their bytes.
const wchar_t* AsciiWide() {
    static const std::wstring text = [] {
        std::wstring t;
        for (wchar_t c = 1; c < 0x80; ++c) t.push_back(c);
        return t;
    }();
    return text.c_str();
}

// Whether iconv's code page writes the printable ASCII characters without a
// zero byte: texts travel as zero-ended strings, so a wide encoding (UTF-16,
// UTF-32) would cut each one after its first character.
bool IconvKeepsTextWhole(const std::string& name) {
    std::wstring printable;
    for (wchar_t c = 0x20; c < 0x7F; ++c) printable.push_back(c);
    const std::string wide(reinterpret_cast<const char*>(printable.data()), printable.size() * sizeof(wchar_t));
    std::string narrow;
    return IconvWhole(kWideName, name, wide, &narrow) && !narrow.empty() && narrow.find('\0') == std::string::npos;
}

// Sets the code page; an unknown or unfit name leaves UTF-8 in force and
// gives false (*unfit true for a name iconv knows that cannot carry text).
bool Assign(CodePage& page, const std::string& name, bool* unfit) {
    const unsigned number = WindowsCodePageNumber(name);
    std::shared_ptr<const WindowsCodePage> tables;
    bool known = name.empty() || number == kUtf8CodePage;
    if (!known && number != 0) {
        tables = WindowsCodePageTables(number);
        known = tables != nullptr;
    }
    // A name of another form is iconv's to know (ISO-8859-1, UTF-7, ...), and
    // so is a Windows code page that tables cannot hold (longer sequences).
    const std::string iconvName = number == 0               ? name
                                  : number == kUtf7CodePage ? "UTF-7"
                                                            : "CP" + std::to_string(number);
    const bool iconvKnows = !known && IconvKnows(iconvName);
    const bool viaIconv = iconvKnows && IconvKeepsTextWhole(iconvName);
    if (unfit) *unfit = iconvKnows && !viaIconv;
    // iconv's code pages (UTF-7 writes '+' as "+-") never let the bytes stand.
    bool asciiAsItself = !viaIconv;
    if (tables) {
        const std::string ascii = EncodeWindowsCodePage(*tables, AsciiWide(), 127);
        asciiAsItself = ascii.size() == 127;
        for (size_t i = 0; asciiAsItself && i < ascii.size(); ++i) asciiAsItself = ascii[i] == static_cast<char>(i + 1);
    }
    std::lock_guard<std::mutex> guard(page.lock);
    page.tables = tables;
    page.iconvName = viaIconv ? iconvName : std::string();
    page.utf8.store(!tables && !viaIconv, std::memory_order_relaxed);
    page.asciiAsItself.store(asciiAsItself, std::memory_order_relaxed);
    page.generation.fetch_add(1, std::memory_order_release);
    return known || viaIconv;
}

CodePage& Shared() {
    static CodePage page;
    // The setting's first use; attach reports a name that is unknown.
    static const bool loaded = Assign(page, CurrentSettings().codePage, nullptr);
    (void)loaded;
    return page;
}

// One thread's converters for the code page of one generation.
class Converters {
public:
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters() { Close(); }

    bool utf8() const { return !tables_ && toWide_ == kNoConverter; }
    const WindowsCodePage* tables() const { return tables_.get(); }

    // Reopens the converters when the shared code page has changed.
    void Refresh() {
        CodePage& page = Shared();
        if (generation_ == page.generation.load(std::memory_order_acquire)) return;
        std::string name;
        unsigned generation;
        Close();
        {
            std::lock_guard<std::mutex> guard(page.lock);
            name = page.iconvName;
            tables_ = page.tables;
            generation = page.generation.load(std::memory_order_relaxed);
        }
        if (!name.empty() && !Open(name)) {
            // Out of descriptors or memory: convert as UTF-8 this time and
            // try to open again on the next call.
            Close();
            return;
        }
        generation_ = generation;
    }

    std::wstring Decode(const char* text, size_t length) const;
    std::string Encode(const wchar_t* text, size_t length) const;

private:
    bool Open(const std::string& name) {
        toWide_ = iconv_open(kWideName, name.c_str());
        toNarrow_ = iconv_open(name.c_str(), kWideName);
        if (toWide_ == kNoConverter || toNarrow_ == kNoConverter) return false;
        question_ = EncodeExactly(L'?', "?");
        replacement_ = EncodeExactly(static_cast<wchar_t>(0xFFFD), question_);
        return true;
    }

    void Close() {
        if (toWide_ != kNoConverter) iconv_close(toWide_);
        if (toNarrow_ != kNoConverter) iconv_close(toNarrow_);
        toWide_ = toNarrow_ = kNoConverter;
        tables_.reset();
        generation_ = 0;
    }

    // The code page's bytes for one character, or fallback if it lacks it.
    std::string EncodeExactly(wchar_t c, const std::string& fallback) const {
        char bytes[16];
        char* in = reinterpret_cast<char*>(&c);
        size_t inLeft = sizeof c;
        char* out = bytes;
        size_t outLeft = sizeof bytes;
        iconv(toNarrow_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(toNarrow_, &in, &inLeft, &out, &outLeft) == kIconvFailed ||
            iconv(toNarrow_, nullptr, nullptr, &out, &outLeft) == kIconvFailed)
            return fallback;
        return std::string(bytes, static_cast<size_t>(out - bytes));
    }

    std::shared_ptr<const WindowsCodePage> tables_;
    iconv_t toWide_ = kNoConverter;
    iconv_t toNarrow_ = kNoConverter;
    unsigned generation_ = 0;
    std::string question_;     // '?' in the code page
    std::string replacement_;  // U+FFFD in the code page, else '?'
};

bool IsScalarValue(wchar_t c) {
    auto v = static_cast<unsigned long>(c);
    return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

std::wstring Converters::Decode(const char* text, size_t length) const {
    // No code page gives more characters than bytes; growing covers any that might.
    std::wstring out(length + 1, L'\0');
    size_t used = 0;
    // Runs one iconv call into the free end of out. With no input it writes
    // what the converter holds back (a letter that a combining mark after it
    // might still change, in code pages such as TCVN5712-1).
    auto convert = [&](char** in, size_t* inLeft) {
        for (;;) {
            char* start = reinterpret_cast<char*>(&out[0]);
            char* next = start + used * sizeof(wchar_t);
            size_t outLeft = (out.size() - used) * sizeof(wchar_t);
            size_t result = iconv(toWide_, in, inLeft, &next, &outLeft);
            used = static_cast<size_t>(next - start) / sizeof(wchar_t);
            if (result != kIconvFailed || errno != E2BIG) return result != kIconvFailed;
            out.resize(out.size() * 2 + 16);
        }
    };
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    iconv(toWide_, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0 && !convert(&in, &inLeft)) {
        // An invalid or incomplete sequence: what came before it, then one
        // U+FFFD for its first byte, then go on with the next byte.
        convert(nullptr, nullptr);
        if (used == out.size()) out.resize(out.size() * 2 + 16);
        out[used++] = static_cast<wchar_t>(0xFFFD);
        ++in;
        --inLeft;
        iconv(toWide_, nullptr, nullptr, nullptr, nullptr);
    }
    convert(nullptr, nullptr);
    out.resize(used);
    return out;
}

std::string Converters::Encode(const wchar_t* text, size_t length) const {
    std::string out(length + 16, '\0');
    size_t used = 0;
    // Runs one iconv call into the free end of out, growing it while it is short.
    // With no input it writes a stateful code page's return to its initial shift.
    auto convert = [&](char** in, size_t* inLeft) {
        for (;;) {
            char* next = &out[used];
            size_t outLeft = out.size() - used;
            size_t result = iconv(toNarrow_, in, inLeft, &next, &outLeft);
            used = static_cast<size_t>(next - &out[0]);
            if (result != kIconvFailed || errno != E2BIG) return result != kIconvFailed;
            out.resize(out.size() * 2 + 16);
        }
    };
    char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text));
    size_t inLeft = length * sizeof(wchar_t);
    iconv(toNarrow_, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0 && !convert(&in, &inLeft)) {
        // A character the code page lacks becomes '?'; a code unit that is no
        // character at all becomes the replacement character where the code
        // page has one. Either is written in the initial shift state.
        convert(nullptr, nullptr);
        wchar_t c;
        std::memcpy(&c, in, sizeof c);
        const std::string& bytes = IsScalarValue(c) ? question_ : replacement_;
        if (out.size() - used < bytes.size()) out.resize(out.size() * 2 + bytes.size());
        out.replace(used, bytes.size(), bytes);
        used += bytes.size();
        in += sizeof(wchar_t);
        inLeft -= sizeof(wchar_t);
    }
    convert(nullptr, nullptr);
    out.resize(used);
    return out;
}

// Converter pairs not in use; there are never more than the threads that
// converted at the same moment.
struct ConverterPool {
    std::mutex lock;
    std::vector<std::unique_ptr<Converters>> idle;
};

ConverterPool& Pool() {
    static ConverterPool pool;
    return pool;
}

// One pair, borrowed for one conversion and given back when it ends.
class BorrowedConverters {
public:
    BorrowedConverters() {
        ConverterPool& pool = Pool();
        {
            std::lock_guard<std::mutex> guard(pool.lock);
            if (!pool.idle.empty()) {
                converters_ = std::move(pool.idle.back());
                pool.idle.pop_back();
            }
        }
        if (!converters_) converters_.reset(new Converters());
        converters_->Refresh();
    }
    ~BorrowedConverters() {
        ConverterPool& pool = Pool();
        try {
            std::lock_guard<std::mutex> guard(pool.lock);
            pool.idle.push_back(std::move(converters_));
        } catch (...) {
            // No room to keep it: it closes here.
        }
    }
    BorrowedConverters(const BorrowedConverters&) = delete;
    BorrowedConverters& operator=(const BorrowedConverters&) = delete;
    const Converters& operator*() const { return *converters_; }

private:
    std::unique_ptr<Converters> converters_;
};

// ASCII text, the common case, is the same in UTF-8 and in wide characters.
bool IsAscii(const unsigned char* text, size_t length) {
    // Eight bytes at a time: none of them has its top bit set.
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < length; ++i)
        if (text[i] >= 0x80) return false;
    return true;
}

// One pass: the ASCII start is copied as it is checked, the rest encoded.
std::string WideToUtf8Text(const wchar_t* text, size_t length) {
    std::string out(length, '\0');
    size_t i = 0;
    for (; i < length && static_cast<unsigned long>(text[i]) < 0x80; ++i) out[i] = static_cast<char>(text[i]);
    if (i == length) return out;
    out.resize(i);
    AppendUtf8(out, text + i, length - i);
    return out;
}

}  // namespace

std::wstring AnsiToWide(const char* text, size_t length) {
    if (!text || length == 0) return std::wstring();
    const BorrowedConverters borrowed;
    const Converters& converters = *borrowed;
    if (const WindowsCodePage* tables = converters.tables())
        return DecodeWindowsCodePage(*tables, text, length);
    if (converters.utf8()) {
        if (IsAscii(reinterpret_cast<const unsigned char*>(text), length))
            return std::wstring(text, text + length);
        return Utf8ToWide(text, length);
    }
    return converters.Decode(text, length);
}

std::string WideToAnsi(const wchar_t* text, size_t length) {
    if (!text || length == 0) return std::string();
    const BorrowedConverters borrowed;
    const Converters& converters = *borrowed;
    if (const WindowsCodePage* tables = converters.tables())
        return EncodeWindowsCodePage(*tables, text, length);
    if (converters.utf8()) return WideToUtf8Text(text, length);
    return converters.Encode(text, length);
}

bool AsciiStandsAsAnsi() { return Shared().asciiAsItself.load(std::memory_order_relaxed); }

bool Utf8StandsAsAnsi(const char* text, size_t length) {
    if (AsciiStandsAsAnsi() && IsAscii(reinterpret_cast<const unsigned char*>(text), length)) return true;
    return Shared().utf8.load(std::memory_order_relaxed) && IsUtf8(text, length);
}

void Utf8ToAnsi(const char* text, size_t length, std::string& out) {
    if (Utf8StandsAsAnsi(text, length)) {
        out.assign(text, length);
        return;
    }
    const std::wstring wide = Utf8ToWide(text, length);
    out = WideToAnsi(wide.data(), wide.size());
}

const char* const kDefaultCodePageName = "UTF-8";

bool SetAnsiCodePage(const std::string& name, bool* unfit) {
    if (unfit) *unfit = false;
    return Assign(Shared(), name, unfit);
}

}  // namespace platform
