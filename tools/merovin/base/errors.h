// The two ways a verb ends badly: the operation failed (exit status 1) or the
// command line was wrong (exit status 2). Each carries what went wrong and,
// on further lines, what to do about it.
#ifndef MEROVIN_TOOL_ERRORS_H
#define MEROVIN_TOOL_ERRORS_H

#include <stdexcept>
#include <string>

namespace tool {

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& what, const std::string& hint = "")
        : std::runtime_error(what), hint_(hint) {}
    const std::string& hint() const { return hint_; }

private:
    std::string hint_;
};

class UsageError : public std::runtime_error {
public:
    // verb: the verb whose usage to point at, "" for the tool's.
    UsageError(const std::string& what, const std::string& verb)
        : std::runtime_error(what), verb_(verb) {}
    const std::string& verb() const { return verb_; }

private:
    std::string verb_;
};

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace tool

#endif
