// ProgressMonitor: progress reporting, cancellation and a deadline for one recognition run.
//
// The caller owns the monitor and passes it to VellBaseAPI::RunRecognition; recognition updates
// `progress` (percent) and asks `cancel` (with the number of words done) and the deadline whether
// to stop. A monitor without a deadline never times out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vellacore {

class ProgressMonitor;

// Returns true to cancel recognition; `words` is the number of words recognised so far.
using CancelFunction = bool (*)(void* cancel_data, int words);
// Progress in percent and the box of the word being recognised (image coordinates).
using ProgressFunction = bool (*)(int progress, int left, int right, int top, int bottom);
// The same with the monitor itself, for callers that keep their state in it.
using MonitorProgressFunction = bool (*)(ProgressMonitor* monitor, int left, int right, int top,
                                         int bottom);

class ProgressMonitor {
 public:
  using Clock = std::chrono::steady_clock;

  int16_t count = 0;        // chars in this buffer
  int16_t progress = 0;     // percent complete, 0 to 100
  int8_t more_to_come = 0;  // true while more is coming
  int8_t ocr_alive = 0;     // set by recognition, cleared by the caller to check liveness
  int8_t err_code = 0;      // for errors
  CancelFunction cancel = nullptr;
  ProgressFunction progress_callback = nullptr;
  MonitorProgressFunction progress_callback2 = nullptr;
  void* cancel_data = nullptr;
  std::optional<Clock::time_point> deadline;  // none: no deadline

  // Deadline := now + milliseconds.
  void SetDeadline(int milliseconds) {
    deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  }
  bool DeadlineExceeded() const { return deadline.has_value() && Clock::now() > *deadline; }
  // Whether recognition should stop now: the cancel callback says so or the deadline passed.
  bool ShouldStop(int words) const {
    return (cancel != nullptr && cancel(cancel_data, words)) || DeadlineExceeded();
  }
};

}  // namespace vellacore
