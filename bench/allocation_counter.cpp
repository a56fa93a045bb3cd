/*
 * Replaces the program's global new and delete: both forms of new pass through one function that
 * adds to an atomic counter before calling malloc, and the deletes release with std::free without
 * touching the count, so it never falls.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> allocation_count{0};

void* counted_allocation(std::size_t n) {
    ++allocation_count;
    // A zero-byte malloc may return null, which would look like failure, so one byte is requested.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted_allocation(n); }
void* operator new[](std::size_t n) { return counted_allocation(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zuzivurez::bench {

long long allocations() { return allocation_count.load(); }

}  // namespace zuzivurez::bench
