/*
 * Draws a one-line bar on standard error that each update overwrites through a carriage return,
 * and wipes it on finish or destruction.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zuzivurez::tool {

namespace {
constexpr int kBarWidth = 40;
constexpr double kQuietSeconds = 1.0;  // short runs show no bar
}  // namespace

ProgressBar::ProgressBar()
    : terminal_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(double fraction, const char* what) {
    if (!terminal_) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    if (elapsed.count() < kQuietSeconds) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Rounded down, so 0.5 gives 20 marks and the bar is full only at 1.0.
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\r[%s] %3d%% %-14s", bar.c_str(), static_cast<int>(fraction * 100.0),
                 what);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!drawn_) return;
    // Blanks out the widest normal line: the bar plus 2 brackets, 2 blanks, 4 for the percentage
    // and 14 for the text.
    std::fprintf(stderr, "\r%*s\r", kBarWidth + 22, "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace zuzivurez::tool
