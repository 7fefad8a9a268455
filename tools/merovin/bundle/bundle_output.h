// Where a bundle goes (export, fleet baseline).
#ifndef MEROVIN_TOOL_BUNDLE_OUTPUT_H
#define MEROVIN_TOOL_BUNDLE_OUTPUT_H

#include "base/errors.h"
#include "system/os.h"
#include "system/replacing_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Where the bundle goes. A regular file, a new path or a symbolic link gets
// the bundle only once it is complete (ReplacingFile): a link is replaced,
// never followed, so that nobody who may write in the folder can send the
// bundle elsewhere. A FIFO or a device is written straight into and never
// replaced (through a link only when every link on the way is this user's or
// root's, as /dev/stderr is); standard output (also when named as
// /dev/stdout) is written to as it is. A FILE that is one of inputs, the
// files the command reads, by any name, is refused.
class BundleOutput {
public:
    explicit BundleOutput(const std::string* name, const std::vector<std::string>& inputs = {}) {
        if (!name || *name == "-") {
            file_ = stdout;
            return;
        }
        name_ = *name;
        if (os::IsStandardOutput(name_)) {
            file_ = stdout;
            return;
        }
        for (const auto& input : inputs)
            if (os::SameFile(name_, input))
                throw ToolError("will not write the bundle to " + name_ + ": it is " +
                                    (input == name_ ? "the file" : input + ", the file") + " this command reads",
                                "give another FILE; " + input + " was left as it was");
        const os::PathFacts facts = os::InspectPath(name_);
        // A FIFO or device is another user's to read when that user made it
        // (or a link to it): then it is replaced like a file.
        const bool trusted = facts.link ? os::LinkChainIsTrusted(name_) : os::OwnedByUserOrRoot(name_);
        if (trusted && (facts.kind == os::FileKind::kFifo || facts.kind == os::FileKind::kDevice)) {
            file_ = os::OpenExistingForWriting(name_, facts.link);
            if (!file_)
                throw ToolError("cannot write " + name_ + ": " + std::strerror(errno),
                                "check the rights of the target");
            return;
        }
        if (trusted && facts.kind == os::FileKind::kDirectory)
            throw ToolError("cannot write the bundle to " + name_ + ": it is a directory",
                            "give the name of a file to write, such as " + name_ + "/study.bundle.json");
        if (!facts.link && (facts.kind == os::FileKind::kSocket || facts.kind == os::FileKind::kOther))
            throw ToolError("cannot write the bundle to " + name_ + ": it is neither a file nor a FIFO or device",
                            "give the name of a file to write");
        replacing_ = std::make_unique<ReplacingFile>(name_, "the bundle to " + name_);
    }
    ~BundleOutput() {
        if (file_ && file_ != stdout) std::fclose(file_);
    }
    BundleOutput(const BundleOutput&) = delete;
    BundleOutput& operator=(const BundleOutput&) = delete;

    void Write(std::string_view bytes) {
        if (replacing_) return replacing_->Write(bytes);
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Failed();
    }

    void Complete() {
        if (replacing_) return replacing_->Commit();
        if (file_ == stdout) {
            if (std::fflush(file_) != 0) Failed();
            return;
        }
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) Failed();
    }

    // Whether a line about the export may go to standard output.
    bool apart() const { return file_ != stdout; }
    std::string name() const { return name_.empty() ? "standard output" : name_; }

private:
    [[noreturn]] void Failed() {
        if (file_ == stdout && os::StandardOutputWasClosed())
            throw ToolError("cannot write the bundle to standard output: it is closed");
        if (file_ == stdout) throw ToolError("cannot write the bundle to standard output: " + std::string(std::strerror(errno)));
        throw ToolError("cannot write the bundle to " + name() + ": " + std::strerror(errno),
                        "check the free space and the rights of the target");
    }

    FILE* file_ = nullptr;
    std::unique_ptr<ReplacingFile> replacing_;
    std::string name_;  // as given
};

}  // namespace tool

#endif
