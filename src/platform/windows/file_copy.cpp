// CopyFileBytes: the same on every system, through OpenFile.
#include "platform/program.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace platform::program {
namespace {

constexpr std::uint64_t kLockBytesStart = 0x40000000;  // SQLite's pending byte
constexpr std::uint64_t kLockBytesCount = 512;          // pending, reserved and shared bytes

// unique_ptr calls this only for a non-null pointer, so a failed open never reaches fclose.
struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// Always returns false, so that a caller can report and leave in one statement.
bool Failed(const std::string& what, std::string* error) {
    *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool CopyFileBytes(const std::string& from, const std::string& to, std::string* error) {
    File in(OpenFile(from, "rb"));
    if (!in) return Failed("cannot read " + from, error);
    // "r+b" neither creates nor truncates: the target must exist already, and its bytes past the
    // end of the source stay as they were.
    File out(OpenFile(to, "r+b"));
    if (!out) return Failed("cannot write " + to, error);
    std::vector<char> chunk(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        size_t want = chunk.size();
        const bool lockBytes = offset == kLockBytesStart;
        // Reads must stop exactly at 0x40000000, or this branch would never match. With 1 MiB
        // chunks, 1024 full reads land there; the clipping below keeps that true for other chunk
        // sizes.
        if (lockBytes) want = kLockBytesCount;
        else if (offset < kLockBytesStart && kLockBytesStart - offset < want) want = kLockBytesStart - offset;
        size_t got;
        if (lockBytes) {
            // Never read: Windows refuses to read bytes another handle has locked.
            errno = 0;
            if (std::fseek(in.get(), static_cast<long>(kLockBytesCount), SEEK_CUR) != 0)
                return Failed("cannot read " + from, error);
            // Seeking past the end succeeds, so only the size tells how much remains. A source of
            // 0x40000064 bytes gives 100 zero bytes here, and the short count then ends the loop.
            std::uint64_t size = InspectPath(from).size;
            got = size <= offset ? 0 : static_cast<size_t>(std::min<std::uint64_t>(size - offset, kLockBytesCount));
            std::memset(chunk.data(), 0, got);
        } else {
            got = std::fread(chunk.data(), 1, want, in.get());
            if (got < want && std::ferror(in.get())) return Failed("cannot read " + from, error);
        }
        if (got == 0) break;
        if (std::fwrite(chunk.data(), 1, got, out.get()) != got) return Failed("cannot write " + to, error);
        offset += got;
        if (got < want) break;
    }
    // Closer drops what fclose returns, so a failed write of buffered bytes has to be caught here.
    if (std::fflush(out.get()) != 0) return Failed("cannot write " + to, error);
    return true;
}

}  // namespace platform::program
