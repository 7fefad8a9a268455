/*
 * Gathers written bytes in memory, passes them to a new file beside the target, and swaps that
 * file in at Commit. An error before the rename goes through Failed, which discards the new file;
 * a later one is reported with the new content already in place.
 */
#include "system/replacing_file.h"

#include "base/errors.h"

namespace tool {
namespace {
constexpr size_t kBufferBytes = 1 << 16;
}

ReplacingFile::ReplacingFile(const std::string& target, const std::string& shown) : target_(target), shown_(shown) {
    std::string error;
    if (!os::CreateFileBeside(target_, &file_, &error))
        throw ToolError("cannot write " + shown_ + ": " + error,
                        "check that the folder exists and that you may write there");
    buffer_.reserve(kBufferBytes);
}

ReplacingFile::~ReplacingFile() { os::Discard(&file_); }

void ReplacingFile::Write(std::string_view bytes) {
    // Flushing first keeps the bytes in order: 65000 buffered and 1000 more exceed 65536, so the
    // 65000 go out before the 1000 are buffered.
    if (buffer_.size() + bytes.size() > kBufferBytes) Flush();
    // The buffer is empty here, so a piece this large can go straight to the file.
    if (bytes.size() >= kBufferBytes) {
        std::string error;
        if (!os::WriteAll(file_, bytes.data(), bytes.size(), &error)) Failed(error);
        return;
    }
    buffer_.append(bytes);
}

void ReplacingFile::Flush() {
    std::string error;
    if (!buffer_.empty() && !os::WriteAll(file_, buffer_.data(), buffer_.size(), &error)) Failed(error);
    buffer_.clear();
}

void ReplacingFile::Commit() {
    Flush();
    std::string error;
    if (!os::SyncFile(&file_, &error)) Failed(error);
    bool moved = false;
    const bool placed = os::PutInPlace(file_.path, target_, true, &error, &moved);
    if (moved) file_.path.clear();  // no longer ours to remove
    // Once the rename has happened, Failed would be wrong: its message says the target was left as
    // it was.
    if (!placed && !moved) Failed(error);
    const bool closed = os::CloseFile(&file_, &error);
    if (!placed || !closed)
        throw ToolError("cannot finish writing " + shown_ + ": " + error,
                        "its whole new content is at " + target_ + ", but may not outlast a power cut; "
                        "check the disk, and write it again");
}

void ReplacingFile::Failed(const std::string& error) {
    os::Discard(&file_);
    throw ToolError("cannot write " + shown_ + ": " + error, "check the free space and the rights of the target; " +
                                                                 target_ + " was left as it was");
}

}  // namespace tool
