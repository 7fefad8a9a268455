// export: the whole study as one bundle.
#include "verbs.h"

#include "bundle.h"
#include "errors.h"
#include "os.h"
#include "table_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tool {
namespace {

// Standard output, or a file that appears under its name only once it is
// complete (written beside it, then renamed over it).
class BundleOutput {
public:
    explicit BundleOutput(const std::string* name) {
        if (!name || *name == "-") {
            file_ = stdout;
            return;
        }
        target_ = *name;
        // The partial file sits in the target's own directory, so the final rename stays within
        // one file system.
        partial_ = target_ + ".merovin-partial";
        file_ = os::OpenFile(partial_, "wb");
        if (!file_)
            throw ToolError("cannot write " + partial_ + ": " + std::strerror(errno),
                            "check that the directory exists and is writable");
    }
    ~BundleOutput() {
        // An empty target_ marks standard output, which this class does not own and must not
        // close.
        if (target_.empty()) return;
        if (file_) std::fclose(file_);
        std::error_code ignored;
        // After a successful rename the partial name no longer exists, and the error code keeps
        // this call from throwing in a destructor.
        std::filesystem::remove(os::FilePath(partial_), ignored);  // only left when the export failed
    }
    BundleOutput(const BundleOutput&) = delete;
    BundleOutput& operator=(const BundleOutput&) = delete;

    void Write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Failed();
    }

    // Call once, after the last Write. Until the rename, an existing file at the target keeps its
    // old content.
    void Complete() {
        if (target_.empty()) {
            if (std::fflush(file_) != 0) Failed();
            return;
        }
        FILE* file = file_;
        // Cleared before fclose because Failed throws: the destructor would otherwise close the
        // same stream a second time.
        file_ = nullptr;
        // Buffered bytes may reach the disk only here, so a full disk can first show up at this
        // close.
        if (std::fclose(file) != 0) Failed();
        std::error_code error;
        std::filesystem::rename(os::FilePath(partial_), os::FilePath(target_), error);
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

}  // namespace

int RunExport(Session& session) {
    const Invocation& inv = session.invocation();
    std::string key;
    bool sign = BundleKeyFromEnvironment(&key);
    auto study = session.Open(inv.db, OpenMode::kExisting);
    // The output is opened before the transaction begins, so an unwritable target fails before any
    // table is read.
    BundleOutput output(inv.args.empty() ? nullptr : &inv.args[0]);

    // One read transaction: every table as of the same moment.
    study->BeginTransaction();
    // Bytes go to the output as the writer produces them; a null key makes the bundle unsigned.
    BundleWriter writer([&](std::string_view bytes) { output.Write(bytes); }, sign ? &key : nullptr);
    size_t items = 0;
    for (const auto& table : AllTables()) {
        writer.BeginTable(table);
        ForEachItem(*study, table, [&](const Json::Value& item) {
            writer.Item(item);
            ++items;
        });
        writer.EndTable();
    }
    writer.Finish();
    study->CommitTransaction();  // ends the read; nothing was written
    // This comes last: an exception from any earlier step unwinds through the destructor, which
    // deletes the partial file and leaves the target untouched.
    output.Complete();
    // With standard output as the target, this summary would land in the bundle itself, so it is
    // printed only for a named file.
    if (!inv.args.empty() && inv.args[0] != "-")
        std::printf("exported %zu item%s to %s (%s)\n", items, items == 1 ? "" : "s", output.name().c_str(),
                    sign ? "signed with MEROVIN_BUNDLE_KEY" : "unsigned");
    return kExitDone;
}

}  // namespace tool
