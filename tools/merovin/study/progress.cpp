/*
 * Counts finished items and redraws one stderr line in place, while open_ remembers whether that
 * line still needs its line feed from Finish or the destructor.
 */
#include "study/progress.h"

#include <cstdio>

namespace tool {
namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr size_t kBarWidth = 30;
}

Progress::Progress(std::string label, size_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::~Progress() {
    if (open_) std::fputc('\n', stderr);
}

void Progress::Advance() {
    ++done_;
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    // The item that reaches total_ is drawn even inside the 100 ms pause, so the bar does not stop
    // short of full.
    if (now - lastDraw_ < kRedrawEvery && done_ != total_) return;
    lastDraw_ = now;
    Draw();
}

void Progress::Finish() {
    if (!enabled_) return;
    Draw();
    std::fputc('\n', stderr);
    open_ = false;
}

void Progress::Draw() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    // Rounds down: 50 of 200 gives 50 * 30 / 200 = 7 marks. A total of zero shows a full bar
    // instead of dividing by zero.
    size_t filled = total_ ? done_ * kBarWidth / total_ : kBarWidth;
    std::string bar(filled, '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\r%s [%s] %zu/%zu items  %.0f items/s ", label_.c_str(), bar.c_str(), done_, total_, rate);
    std::fflush(stderr);
    open_ = true;
}

}  // namespace tool
