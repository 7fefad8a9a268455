// A one-line progress bar on stderr: items done of total and items per
// second. Draws nothing unless enabled (stderr is a terminal).
#ifndef MEROVIN_TOOL_PROGRESS_H
#define MEROVIN_TOOL_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <string>

namespace tool {

class Progress {
public:
    Progress(std::string label, size_t total, bool enabled);
    ~Progress();  // ends the line if it is still open
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Advance();  // one more item done; redraws a few times a second
    void Finish();   // draws the last state and ends the line

private:
    void Draw();

    std::string label_;
    size_t total_;
    size_t done_ = 0;
    bool enabled_;
    bool open_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace tool

#endif
