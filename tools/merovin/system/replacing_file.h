// A file written whole before it takes the place of another.
#ifndef MEROVIN_TOOL_REPLACING_FILE_H
#define MEROVIN_TOOL_REPLACING_FILE_H

#include "system/os.h"

#include <string>
#include <string_view>

namespace tool {

// The new content of target, made beside it under a name of its own (never
// through a link, never into a file someone else made, readable by this user
// alone), then synced and renamed onto target, whose folder is synced after.
// Until Commit the target is as it was; an object destroyed before that
// removes its file. Failures throw ToolError naming what to say is the file.
class ReplacingFile {
public:
    // shown: how messages name the target ("the bundle to FILE"...).
    ReplacingFile(const std::string& target, const std::string& shown);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    void Write(std::string_view bytes);
    void Commit();

private:
    void Flush();
    [[noreturn]] void Failed(const std::string& error);

    std::string target_;
    std::string shown_;
    os::NewFile file_;
    std::string buffer_;
};

}  // namespace tool

#endif
