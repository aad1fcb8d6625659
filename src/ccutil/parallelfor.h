// parallelfor.h: indexed work spread over a number of threads, the one way the engine runs work
// of a page in parallel (line recognition, pre-classification, thresholding, blob measures), and
// the page's memory faulted in on threads.
//
// Defines:
//   RecognitionThreads  the thread count velledit_parallelize asks for
//   ParallelFor         runs indexed work items on a number of threads
//   ParallelRows        splits [0, count) into contiguous ranges, one per work item
//   HeapReserve, PopulateHeap   memory the heap will hand out soon, faulted in on threads
//
// Notes:
//   (1) Helper threads read the calling thread's active layout parameter set.
#pragma once

#include <functional>

namespace vellacore {

// The number of threads for velledit_parallelize = parallelize: 0 and 1 (and negative values)
// mean one; larger values are capped at kMaxRecognitionThreads.
constexpr int kMaxRecognitionThreads = 256;
int RecognitionThreads(int parallelize);

// Calls work(worker, index) once for every index in [0, count), spread over min(threads, count)
// threads (worker in [0, threads)); indices are handed out in increasing order. With one thread
// everything runs on the calling thread. Returns when all calls have returned.
void ParallelFor(int threads, int count, const std::function<void(int, int)>& work);

// Cuts [0, count) into at most `threads` contiguous ranges of nearly equal length (at least
// min_length each, except when count is smaller) and calls work(part, begin, end) for each, in
// parallel with ParallelFor; part numbers the ranges in order from 0. Returns the number of
// ranges (0 when count <= 0).
int ParallelRows(int threads, int count, int min_length,
                 const std::function<void(int, int, int)>& work);

// The address range of the calling thread's heap that its next allocations of up to `bytes`
// will come from: a block of that size is allocated and freed again at once. Only meaningful
// in a program that keeps freed memory in the heap (the vellacore program raises the
// allocator's trim threshold); elsewhere populating it below merely does nothing.
struct HeapRange {
  char* start = nullptr;
  size_t bytes = 0;
};
HeapRange HeapReserve(size_t bytes);

// Faults in the pages of the range on `threads` threads (the kernel's zeroing of fresh pages
// is then done in parallel, and ahead of the code that writes them). No byte of the range is
// read or changed, so it is safe whatever the allocator has since put there or handed out;
// where the system cannot populate pages it does nothing.
void PopulateHeap(const HeapRange& range, int threads);

}  // namespace vellacore
