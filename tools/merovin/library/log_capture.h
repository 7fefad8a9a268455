// The library's log, caught in a private file so that a failed call can show
// the lines the library wrote about it (a converter's message, a loader error).
// When the user has pointed TRACESINK_LOG somewhere, the log still goes there
// and the log component writes a copy of each line into the private file
// (TRACESINK_LOG_COPY), so that the tool learns the same whatever it says.
#ifndef MEROVIN_TOOL_LOG_CAPTURE_H
#define MEROVIN_TOOL_LOG_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

class LogCapture {
public:
    LogCapture() = default;
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Must run before the library is loaded: the library's log component reads
    // TRACESINK_LOG when it is attached.
    void Install();

    bool capturing() const { return !path_.empty(); }

    // Position to read from later; 0 when not capturing.
    std::uint64_t Mark() const;
    // The complete lines written since mark (without line ends).
    std::vector<std::string> LinesSince(std::uint64_t mark) const;

private:
    std::string path_;
};

}  // namespace tool

#endif
