// A progress bar on standard error, shown only when standard error is a
// terminal and the run has taken more than a second.
#pragma once

#include <chrono>
#include <string>

namespace zuzivurez::tool {

class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(double fraction, const char* what);
    // Clears the bar, if it was drawn.
    void finish();

    // Adapter for NavigateRequest::progress.
    static void report(void* bar, double fraction, const char* what) {
        static_cast<ProgressBar*>(bar)->update(fraction, what);
    }

private:
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace zuzivurez::tool
