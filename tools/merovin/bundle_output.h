// Where a bundle goes (export, fleet baseline).
#ifndef MEROVIN_TOOL_BUNDLE_OUTPUT_H
#define MEROVIN_TOOL_BUNDLE_OUTPUT_H

#include "errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace tool {

// Standard output, or a file that appears under its name only once it is
// complete (written beside it, then renamed over it).
class BundleOutput {
public:
    explicit BundleOutput(const std::string* name) {
        if (!name || *name == "-") {
            file_ = stdout;
            return;
        }
        // An empty target_ is how the other methods recognise standard output.
        target_ = *name;
        // The same directory keeps the rename within one file system.
        partial_ = target_ + ".merovin-partial";
        file_ = std::fopen(partial_.c_str(), "wb");
        if (!file_)
            throw ToolError("cannot write " + partial_ + ": " + std::strerror(errno),
                            "check that the directory exists and is writable");
    }
    ~BundleOutput() {
        if (target_.empty()) return;
        // file_ is null here once Complete has taken it over.
        if (file_) std::fclose(file_);
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);  // only left when the export failed
    }
    BundleOutput(const BundleOutput&) = delete;
    BundleOutput& operator=(const BundleOutput&) = delete;

    void Write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Failed();
    }

    // Must be called once everything is written: without it the destructor deletes the partial
    // file and the target stays as it was.
    void Complete() {
        if (target_.empty()) {
            if (std::fflush(file_) != 0) Failed();
            return;
        }
        FILE* file = file_;
        // Cleared before closing, because the stream is gone even when fclose fails and the
        // destructor must not close it again.
        file_ = nullptr;
        // Closing writes out the last buffered bytes, so a full disk may show only here, still
        // before the rename touches the target.
        if (std::fclose(file) != 0) Failed();
        std::error_code error;
        std::filesystem::rename(partial_, target_, error);
        if (error) throw ToolError("cannot put the bundle at " + target_ + ": " + error.message(), "check the path");
    }

    std::string name() const { return target_.empty() ? "standard output" : target_; }

private:
    [[noreturn]] void Failed() {
        throw ToolError("cannot write the bundle to " + name() + ": " + std::strerror(errno),
                        "check the free space and the rights of the target");
    }

    FILE* file_ = nullptr;
    std::string target_;
    std::string partial_;
};


}  // namespace tool

#endif
