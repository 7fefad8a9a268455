#include "study/session.h"

#include "base/errors.h"
#include "base/json_text.h"
#include "system/os.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <vector>

namespace tool {

// Only a reference to invocation is kept, so it must outlive the session.
Session::Session(const Invocation& invocation) : invocation_(invocation) { log_.Install(); }

std::unique_ptr<Study> Session::Open(const std::string& path, OpenMode mode, const std::string& givenAs) {
    // One look at the path: what the open is checked against, and whether it made the study.
    const StorePath store = LookAtStorePath(path, givenAs);
    const bool missing = mode == OpenMode::kCreate && store.facts.kind == os::FileKind::kMissing && !store.facts.link;
    auto study = Library().Open(store, mode);
    if (missing) made_ = path;
    return study;
}

std::unique_ptr<Study> Session::OpenSnapshot(const std::string& path, const std::string& givenAs) {
    return Library().OpenSnapshot(path, givenAs);
}

const std::string& Session::LibraryPath() { return Library().path(); }

StudyLibrary& Session::Library() {
    // The library is handed log_, so log_ must stay declared before library_: members are
    // destroyed in reverse order, and the library goes first.
    if (!library_) library_ = std::make_unique<StudyLibrary>(invocation_.libDir, log_);
    return *library_;
}

const TableSlots& RequireTable(const std::string& key, const std::string& verb) {
    const TableSlots* table = FindTable(key);
    if (!table) throw UsageError("unknown table '" + key + "'; the tables are: " + TableKeyList(), verb);
    return *table;
}

std::string InputName(const std::string* name) {
    return name && *name != "-" ? *name : std::string("standard input");
}

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;
constexpr std::uint64_t kDefaultMaxInputMegabytes = 512;
constexpr const char* kMaxInputSetting = "MEROVIN_MAX_INPUT_MB";

// The most bytes add and import read: MEROVIN_MAX_INPUT_MB megabytes.
std::uint64_t MaxInputMegabytes() {
    std::string text;
    if (!os::GetVariable(kMaxInputSetting, &text)) return kDefaultMaxInputMegabytes;
    std::uint64_t megabytes = 0;
    // Nine digits also keep the later product in range: 999999999 * 1048576 is about 1.05e15, well
    // inside 64 bits.
    bool valid = !text.empty() && text.size() <= 9;  // a billion megabytes is past any memory
    for (char c : text) {
        // Once false, valid stays false, so digits after a bad character are not added. An empty
        // text skips the loop and is refused below, as is 0.
        valid = valid && c >= '0' && c <= '9';
        if (valid) megabytes = megabytes * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!valid || megabytes == 0)
        throw ToolError(std::string(kMaxInputSetting) + " must be a whole number of megabytes from 1, not '" + text +
                            "'",
                        "unset it for the default of " + std::to_string(kDefaultMaxInputMegabytes) + " MB");
    return megabytes;
}

[[noreturn]] void TooLarge(const std::string& name, std::uint64_t megabytes) {
    throw ToolError(name + " is larger than the input limit of " + std::to_string(megabytes) +
                        " MB; nothing was read into the study",
                    "split the document, or raise the limit with " + std::string(kMaxInputSetting) +
                        " (in megabytes) if this machine has the memory for it");
}

// expected is the size known beforehand, or 0 when there is none. It serves to refuse early and to
// reserve memory; the bytes that arrive are counted separately.
std::string ReadAll(std::istream& in, const std::string& name, std::uint64_t expected) {
    const std::uint64_t megabytes = MaxInputMegabytes();
    const std::uint64_t limit = megabytes * kMegabyte;
    if (expected > limit) TooLarge(name, megabytes);
    // Declared outside the try so that the handler can still tell how much had been read.
    std::string text;
    try {
        text.reserve(static_cast<size_t>(expected));
        std::vector<char> chunk(1 << 16);
        for (;;) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const auto got = static_cast<size_t>(in.gcount());
            if (got == 0) break;
            // Checked before the append, so text never grows past the limit even when the input is
            // longer than expected said.
            if (text.size() + got > limit) TooLarge(name, megabytes);
            text.append(chunk.data(), got);
        }
    } catch (const std::bad_alloc&) {
        throw ToolError("ran out of memory while reading " + name + " (after " +
                            std::to_string(text.size() / kMegabyte) + " MB)",
                        "the input does not fit in this machine's free memory: split it, or free memory and try again");
    }
    // The last, short read sets the fail and end flags in the ordinary course, so only bad() tells
    // a read error from the end of the input.
    if (in.bad()) throw ToolError("cannot read " + name + ": " + std::strerror(errno));
    return text;
}

}  // namespace

namespace {
std::string WithoutByteOrderMark(std::string text) {
    text.erase(0, ByteOrderMarkLength(text));
    return text;
}
}  // namespace

std::string ReadInput(const std::string* name, const std::string& verb) {
    if (!name || *name == "-") {
        if (os::StandardInputIsTerminal())
            throw UsageError(verb + " reads from standard input, which is a terminal: give FILE or pipe the text in",
                             verb);
        return WithoutByteOrderMark(ReadAll(std::cin, "standard input", 0));
    }
    std::ifstream in(os::FilePath(*name), std::ios::binary);
    if (!in) throw ToolError("cannot read " + *name + ": " + std::strerror(errno), "check the file's name and rights");
    return WithoutByteOrderMark(ReadAll(in, *name, os::InspectPath(*name).size));
}

}  // namespace tool
