// Where a bundle goes (export, fleet baseline).
#ifndef MEROVIN_TOOL_BUNDLE_OUTPUT_H
#define MEROVIN_TOOL_BUNDLE_OUTPUT_H

#include "base/errors.h"
#include "system/os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace tool {

// Where the bundle goes. A regular file (or a new path) gets the bundle only
// once it is complete: it is written beside the file and renamed over it, at
// the end of any symbolic links, so that a link stays a link. A FIFO or a
// device is written straight into and never replaced; standard output (also
// when named as /dev/stdout) is written to as it is.
class BundleOutput {
public:
    explicit BundleOutput(const std::string* name) {
        if (!name || *name == "-") {
            file_ = stdout;
            return;
        }
        name_ = *name;
        if (os::IsStandardOutput(name_)) {
            file_ = stdout;
            return;
        }
        const os::PathFacts facts = os::InspectPath(name_);
        switch (facts.kind) {
        case os::FileKind::kMissing:
        case os::FileKind::kRegular:
            target_ = os::FollowLinks(name_);
            if (target_.empty())
                throw ToolError("cannot write " + name_ + ": its symbolic links lead round in a loop",
                                "check the links");
            partial_ = target_ + ".merovin-partial";
            file_ = os::OpenFile(partial_, "wb");
            if (!file_)
                throw ToolError("cannot write " + partial_ + ": " + std::strerror(errno),
                                "check that the directory exists and is writable");
            return;
        case os::FileKind::kFifo:
        case os::FileKind::kDevice:
            file_ = os::OpenExistingForWriting(name_);
            if (!file_)
                throw ToolError("cannot write " + name_ + ": " + std::strerror(errno),
                                "check the rights of the target");
            straight_ = true;
            return;
        case os::FileKind::kDirectory:
            throw ToolError("cannot write the bundle to " + name_ + ": it is a directory",
                            "give the name of a file to write, such as " + name_ + "/study.bundle.json");
        default:
            throw ToolError("cannot write the bundle to " + name_ + ": it is neither a file nor a FIFO or device",
                            "give the name of a file to write");
        }
    }
    ~BundleOutput() {
        if (file_ && file_ != stdout) std::fclose(file_);
        os::RemoveQuietly(partial_);  // only left when the export failed
    }
    BundleOutput(const BundleOutput&) = delete;
    BundleOutput& operator=(const BundleOutput&) = delete;

    void Write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Failed();
    }

    void Complete() {
        if (file_ == stdout) {
            if (std::fflush(file_) != 0) Failed();
            return;
        }
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) Failed();
        if (straight_) return;
        std::error_code error;
        std::filesystem::rename(os::FilePath(partial_), os::FilePath(target_), error);
        if (error) throw ToolError("cannot put the bundle at " + target_ + ": " + error.message(), "check the path");
        partial_.clear();
    }

    // Whether a line about the export may go to standard output.
    bool apart() const { return file_ != stdout; }
    std::string name() const { return name_.empty() ? "standard output" : name_; }

private:
    [[noreturn]] void Failed() {
        throw ToolError("cannot write the bundle to " + name() + ": " + std::strerror(errno),
                        "check the free space and the rights of the target");
    }

    FILE* file_ = nullptr;
    bool straight_ = false;
    std::string name_;     // as given
    std::string target_;   // where the rename puts the bundle
    std::string partial_;
};

}  // namespace tool

#endif
