// errcode.h: the engine's reaction to programming errors.
//
// Defines:
//   ASSERT_HOST(expr)         checks an internal invariant; on failure prints
//                             "<expr>:Error:Assert failed:in file <f>, line <n>"
//                             to standard error and aborts.
//   ErrorAbort(where, what)   prints "<where>:Error:<what>" and aborts; used by
//                             the intrusive lists for misuse.
//   SourcePathUnderSrc(path)  the part of a source path below "src/".
//
// Notes:
//   (1) These are for programming errors only. Bad files, images and options
//       are data errors: report them with tprintf and a failing return value.
#pragma once

namespace vellacore {

// Strips a compiler-given path down to "module/file.cpp" (the part below the
// last "src/" folder); returns the path itself when it has no such folder.
const char* SourcePathUnderSrc(const char* path);

[[noreturn]] void AssertFailed(const char* expression, const char* file, int line);

[[noreturn]] void ErrorAbort(const char* location, const char* message);

}  // namespace vellacore

#define ASSERT_HOST(expr) \
  ((expr) ? static_cast<void>(0) : ::vellacore::AssertFailed(#expr, __FILE__, __LINE__))
