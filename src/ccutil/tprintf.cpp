// tprintf: formats a diagnostic message and sends it to standard error or the `debug_file` log.
//
// Notes:
//   (1) The message is formatted into memory first and written with one fwrite, so a message is
//       never interleaved with itself.
//   (2) A log file that cannot be opened is not retried for the same name on every call; the
//       messages go to standard error instead.
//   (3) Calls from several threads (lines recognised in parallel) take a lock around choosing
//       the destination and writing, so messages never mix.
#include "ccutil/tprintf.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ccutil/globalparams.h"

namespace vellacore {

namespace {

// The name of the null device when `debug_file` asks for "/dev/null".
const char* NullDeviceName() {
#ifdef _WIN32
  return "nul";
#else
  return "/dev/null";
#endif
}

struct LogState {
  std::mutex mutex;
  FILE* file = nullptr;
  std::string failed_name;  // last name that could not be opened
};

LogState& Log() {
  static LogState state;
  return state;
}

// Decides the destination for this call, opening or closing the log as `debug_file` says.
FILE* Destination() {
  if (!GlobalParamsReady()) {
    return stderr;  // called during static initialisation, before the parameters exist
  }
  LogState& log = Log();
  const std::string& name = debug_file.value();
  if (log.file != nullptr) {
    if (!name.empty()) {
      return log.file;
    }
    fclose(log.file);
    log.file = nullptr;
    return stderr;
  }
  if (name.empty()) {
    log.failed_name.clear();
    return stderr;
  }
  if (name == "/dev/null" && NullDeviceName() != name) {
    debug_file = NullDeviceName();
  }
  const std::string& path = debug_file.value();
  if (path == log.failed_name) {
    return stderr;
  }
  log.file = fopen(path.c_str(), "wb");
  if (log.file == nullptr) {
    log.failed_name = path;
    return stderr;
  }
  log.failed_name.clear();
  return log.file;
}

}  // namespace

void tprintf(const char* format, ...) {
  char stack_buffer[1024];
  va_list args;
  va_start(args, format);
  va_list args_copy;
  va_copy(args_copy, args);
  int length = vsnprintf(stack_buffer, sizeof(stack_buffer), format, args);
  va_end(args);
  if (length < 0) {
    va_end(args_copy);
    return;
  }
  const char* text = stack_buffer;
  std::vector<char> heap_buffer;
  if (static_cast<size_t>(length) >= sizeof(stack_buffer)) {
    heap_buffer.resize(static_cast<size_t>(length) + 1);
    vsnprintf(heap_buffer.data(), heap_buffer.size(), format, args_copy);
    text = heap_buffer.data();
  }
  va_end(args_copy);
  std::lock_guard<std::mutex> lock(Log().mutex);
  FILE* out = Destination();
  fwrite(text, 1, static_cast<size_t>(length), out);
  // Flushed so that the log is complete even if the process dies right after.
  fflush(out);
}

}  // namespace vellacore
