// Heap allocations made by the benchmark program so far: the global
// allocation functions are replaced by counting ones, so that a benchmark
// can report how many allocations each call of a routine makes.
#pragma once

namespace zuzivurez::bench {

long long allocations();

}  // namespace zuzivurez::bench
