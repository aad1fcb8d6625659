// ParallelFor on a process-wide pool of helper threads; see parallelfor.h.
//
// Notes:
//   (1) Helper threads are started on first need and stay, blocked on a condition variable
//       between calls, so a call costs a wake-up instead of a thread start per helper (a page
//       makes dozens of calls). The pool grows to the largest count asked for and never shrinks.
//   (2) The pool runs one call at a time. A call made while it is busy (from a helper's work
//       item, or from another thread using another facade) runs on threads of its own, as
//       before the pool existed, so calls never wait for each other or deadlock.
//   (3) The pool object and its threads are never destroyed: they block in a wait at exit.
#include "ccutil/parallelfor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "ccutil/layoutparams.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vellacore {

namespace {

// One call's work items, taken in increasing order by every participating thread.
struct Job {
  const std::function<void(int, int)>* work = nullptr;
  int count = 0;
  std::atomic<int> next{0};
  LayoutParams* layout_params = nullptr;

  void Run(int worker) {
    LayoutParamsScope layout_scope(layout_params);
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) (*work)(worker, i);
  }
};

// The old way: helpers started for this call alone.
void RunOnOwnThreads(int threads, Job* job) {
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (int worker = 1; worker < threads; ++worker) {
    helpers.emplace_back([job, worker] { job->Run(worker); });
  }
  job->Run(0);
  for (std::thread& helper : helpers) helper.join();
}

class HelperPool {
 public:
  // Runs job on the calling thread and threads - 1 pool helpers; false (nothing run) when the
  // pool is busy with another call.
  bool Run(int threads, Job* job) {
    // A flag, not a mutex: the thread that holds the pool may ask again from a work item.
    if (busy_.exchange(true)) return false;
    const int helpers = threads - 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        while (static_cast<int>(threads_.size()) < helpers) {
          const int id = static_cast<int>(threads_.size()) + 1;
          threads_.emplace_back([this, id] { Serve(id); });
          threads_.back().detach();
        }
      } catch (const std::exception&) {
        // No more threads to be had: the call is made as without the pool.
        busy_.store(false);
        return false;
      }
      job_ = job;
      wanted_ = helpers;
      unfinished_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    job->Run(0);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      finished_.wait(lock, [this] { return unfinished_ == 0; });
      job_ = nullptr;
    }
    busy_.store(false);
    return true;
  }

 private:
  void Serve(int id) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (id > wanted_) continue;
      Job* job = job_;
      lock.unlock();
      job->Run(id);
      lock.lock();
      if (--unfinished_ == 0) finished_.notify_one();
    }
  }

  std::atomic<bool> busy_{false};  // set while the pool serves a call
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;  // detached; thread i + 1 is helper i + 1
  Job* job_ = nullptr;
  int wanted_ = 0;      // helpers 1..wanted_ take part in the current call
  int unfinished_ = 0;  // of those, the ones still running it
  uint64_t generation_ = 0;
};

HelperPool& Pool() {
  static HelperPool* pool = new HelperPool;  // never destroyed (note 3)
  return *pool;
}

}  // namespace

int RecognitionThreads(int parallelize) {
  return std::clamp(parallelize, 1, kMaxRecognitionThreads);
}

void ParallelFor(int threads, int count, const std::function<void(int, int)>& work) {
  if (count <= 0) return;
  threads = std::clamp(threads, 1, std::min(count, kMaxRecognitionThreads));
  if (threads == 1) {
    for (int i = 0; i < count; ++i) work(0, i);
    return;
  }
  Job job;
  job.work = &work;
  job.count = count;
  job.layout_params = &ActiveLayoutParams();  // the helpers read the caller's set
  if (!Pool().Run(threads, &job)) RunOnOwnThreads(threads, &job);
}

int ParallelRows(int threads, int count, int min_length,
                 const std::function<void(int, int, int)>& work) {
  if (count <= 0) return 0;
  const int longest = std::max(1, min_length);
  const int parts = std::clamp(std::min(threads, (count + longest - 1) / longest), 1, count);
  ParallelFor(parts, parts, [&](int, int part) {
    const int begin = static_cast<int>(static_cast<int64_t>(count) * part / parts);
    const int end = static_cast<int>(static_cast<int64_t>(count) * (part + 1) / parts);
    work(part, begin, end);
  });
  return parts;
}

HeapRange HeapReserve(size_t bytes) {
  HeapRange range;
  void* block = bytes > 0 ? malloc(bytes) : nullptr;
  if (block == nullptr) return range;
  range.start = static_cast<char*>(block);
  range.bytes = bytes;
  free(block);
  return range;
}

void PopulateHeap(const HeapRange& range, int threads) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr size_t kPage = 4096;
  constexpr size_t kChunk = size_t{4} << 20;
  const auto first = (reinterpret_cast<uintptr_t>(range.start) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(range.start) + range.bytes) & ~(kPage - 1);
  if (range.start == nullptr || end <= first) return;
  const int chunks = static_cast<int>((end - first + kChunk - 1) / kChunk);
  ParallelFor(threads, chunks, [&](int, int chunk) {
    const uintptr_t from = first + static_cast<uintptr_t>(chunk) * kChunk;
    const uintptr_t to = std::min<uintptr_t>(end, from + kChunk);
    // Fails harmlessly (EINVAL on older kernels, ENOMEM where part of it is no longer mapped).
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)range;
  (void)threads;
#endif
}

}  // namespace vellacore
