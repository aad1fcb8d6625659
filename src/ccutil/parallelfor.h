// parallelfor.h: indexed work spread over a number of threads, the one way the engine runs work
// of a page in parallel (recognition, pre-classification, thresholding, line finding).
//
// Defines:
//   RecognitionThreads  the thread count velledit_parallelize asks for
//   ParallelFor         runs indexed work items on a number of threads
//   ParallelRows        splits [0, count) into contiguous ranges, one per work item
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

}  // namespace vellacore
