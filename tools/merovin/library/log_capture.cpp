#include "library/log_capture.h"

#include "system/os.h"

#include <filesystem>
#include <fstream>

namespace tool {

namespace {
constexpr const char* kLogVariable = "TRACESINK_LOG";
constexpr const char* kCopyVariable = "TRACESINK_LOG_COPY";
}

LogCapture::~LogCapture() {
    os::RemoveQuietly(path_);
    os::ForgetRemoveIfEndedBySignal(path_);
}

void LogCapture::Install() {
    path_ = os::CreatePrivateTempFile("merovin-log");
    if (path_.empty()) return;
    // Where the user sends the log, it still goes; the tool reads its copy.
    os::SetVariable(os::GetVariable(kLogVariable, nullptr) ? kCopyVariable : kLogVariable, path_);
    os::RemoveIfEndedBySignal(path_);
}

// The mark is the file's size in bytes; if that cannot be read, 0 makes LinesSince start at the
// beginning.
std::uint64_t LogCapture::Mark() const {
    if (path_.empty()) return 0;
    std::error_code error;
    auto size = std::filesystem::file_size(os::FilePath(path_), error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

std::vector<std::string> LogCapture::LinesSince(std::uint64_t mark) const {
    std::vector<std::string> lines;
    if (path_.empty()) return lines;
    std::ifstream in(os::FilePath(path_), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written has no line end yet
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

}  // namespace tool
