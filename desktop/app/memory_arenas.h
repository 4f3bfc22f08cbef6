#pragma once
// How many pools the allocator keeps for the application's threads. Left to itself
// it gives each of many worker threads a pool of its own, and each pool keeps what the
// large import or rebuild that ran on it freed: after a download of 12,000 products the
// application stayed about 100 MB above a fresh start with the same window, and the
// next download came on top of that (a peak of 330-380 MB; about 300 MB with four pools).
// Fewer pools made the main thread wait for the workers' allocations.

namespace desktop {

inline constexpr int kMemoryArenas = 4;

// Before the first worker thread starts (in main); later threads share the pools.
void limitMemoryArenas();

}  // namespace desktop
