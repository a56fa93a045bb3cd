/*
 * Checks that run_parallel calls its function once for every index and spreads the calls over no
 * more threads than a limit set per case.
 */
#include "api/batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zuzivurez::api {
namespace {

TEST(RunParallel, EveryItemRunsOnceOnAtMostTheThreadsAsked) {
    struct Case {
        std::size_t count;
        unsigned jobs;
        std::size_t most_threads;
    };
    // Zero jobs must still run all 20 items, on one thread.
    for (const Case c : {Case{0, 4, 0}, Case{1, 8, 1}, Case{20, 0, 1}, Case{20, 3, 3}, Case{5, 16, 5}}) {
        std::vector<std::atomic<int>> runs(c.count);
        std::mutex m;
        std::set<std::thread::id> threads;
        run_parallel(c.count, c.jobs, [&](std::size_t k) {
            ++runs[k];
            // The counters are atomic, but std::set is not, so inserts are serialised.
            const std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
        });
        for (std::size_t k = 0; k < c.count; ++k) EXPECT_EQ(runs[k], 1) << c.count << " " << k;
        EXPECT_LE(threads.size(), c.most_threads) << c.count << " items, " << c.jobs << " jobs";
    }
}

}  // namespace
}  // namespace zuzivurez::api
