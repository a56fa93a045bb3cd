// Work on many files at once: items handed out one at a time to a fixed
// number of threads, each item done from start to end on one thread.
#pragma once

#include <cstddef>
#include <functional>

namespace zuzivurez::api {

// Runs work(k) for k = 0 .. count - 1 on min(jobs, count) threads (at
// least one) and returns when every item is done.  Items start in order
// of k; work must not throw.  work(k) writes its results where item k's
// belong, so that they come out in the same order whatever the threads.
void run_parallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work);

}  // namespace zuzivurez::api
