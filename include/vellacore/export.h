// VELLACORE_API marks the classes and functions that the shared library exports.
//
// The library is built with hidden visibility: everything not marked here stays internal to
// libvellacore.so and may change between releases without notice. Programs that link the
// static library see the same declarations; the mark then has no effect.
#pragma once

#if defined(_WIN32)
#if defined(VELLACORE_BUILDING_SHARED)
#define VELLACORE_API __declspec(dllexport)
#elif defined(VELLACORE_USING_SHARED)
#define VELLACORE_API __declspec(dllimport)
#else
#define VELLACORE_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define VELLACORE_API __attribute__((visibility("default")))
#else
#define VELLACORE_API
#endif
