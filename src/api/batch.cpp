/*
 * Spreads indexed work over threads that draw their next index from one shared atomic counter, so
 * no index is handed out twice.
 */
#include "api/batch.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zuzivurez::api {

void run_parallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t k = next++; k < count; k = next++) work(k);
    };
    const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(jobs, count));
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread is a worker too.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
}

}  // namespace zuzivurez::api
