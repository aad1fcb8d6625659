// tprintf: the diagnostic printer used throughout the engine.
//
//   void tprintf(const char* format, ...)   printf-style, adds no newline, prefix or time stamp.
//
// Notes:
//   (1) The destination is decided on every call from the global parameter `debug_file`: standard
//       error while it is empty, else a log file opened once ("wb") on first use and kept open
//       for the rest of the process. Clearing `debug_file` closes the log again.
//   (2) No locking: the log handle is process-wide, like the parameters that drive it.
#ifndef VELLACORE_CCUTIL_TPRINTF_H_
#define VELLACORE_CCUTIL_TPRINTF_H_

namespace vellacore {

#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 1, 2)))
#endif
void tprintf(const char* format, ...);

}  // namespace vellacore

#endif  // VELLACORE_CCUTIL_TPRINTF_H_
