// errcode.cpp: the messages printed for programming errors before the
// process stops. See errcode.h.
#include "ccutil/errcode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vellacore {

// Shortens source paths for messages, and reports failed assertions and list misuse on standard
// error before aborting.
const char* SourcePathUnderSrc(const char* path) {
  const char* result = path;
  for (const char* p = path; (p = std::strstr(p, "src/")) != nullptr; p += 4) {
    // The folder name must be whole: "/a/src/b/mysrc/c.cpp" gives "b/mysrc/c.cpp". Later matches
    // replace earlier ones, and p == path guards the read of p[-1].
    if (p == path || p[-1] == '/') result = p + 4;
  }
  return result;
}

void AssertFailed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "%s:Error:Assert failed:in file %s, line %d\n", expression,
               SourcePathUnderSrc(file), line);
  std::fflush(stderr);
  std::abort();
}

void ErrorAbort(const char* location, const char* message) {
  std::fprintf(stderr, "%s:Error:%s\n", location, message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vellacore
