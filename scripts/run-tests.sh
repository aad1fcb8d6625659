#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: first a warnings-as-
# errors release build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then every fuzz target for 20 seconds.
#   scripts/run-tests.sh            all three
#   scripts/run-tests.sh --quick    the release build only
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export LC_ALL=C.UTF-8

"$here/scripts/build.sh" "$here/build" -DVELLACORE_WERROR=ON -DVELLACORE_BUILD_TRAINING=ON \
    -DVELLACORE_BUILD_BENCHMARKS=ON
(cd "$here/build" && ctest --output-on-failure -j"$jobs")
# The installed library, headers, examples and Python module, as a new user meets them.
"$here/scripts/check-install.sh" "$here/build"

# The documented build options: without the training tools (configured and built in the release
# folder, so only what the option changes is built again; the sanitizer build below is the one
# without benchmarks). The folder is set back to the full build afterwards.
cmake -S "$here" -B "$here/build" -DVELLACORE_BUILD_TRAINING=OFF >/dev/null
cmake --build "$here/build" -j"$jobs"
cmake -S "$here" -B "$here/build" -DVELLACORE_BUILD_TRAINING=ON >/dev/null

if [[ "${1:-}" != "--quick" ]]; then
  # -O1 without debug information keeps the sanitizer build quick; the sanitizers' reports
  # still name functions and files through the symbol table.
  "$here/scripts/build.sh" "$here/build-asan" -DVELLACORE_WERROR=ON -DVELLACORE_SANITIZE=ON \
      -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1 \
      -DVELLACORE_BUILD_BENCHMARKS=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$here/build-asan" && ctest --output-on-failure -j"$jobs")
  # Each parser's fuzz target (clang, ASan+UBSan) from its seed corpus; a finding fails the run.
  "$here/fuzz/run.sh" --seconds 20 --seed 1 --build-dir "$here/build-fuzz" --jobs "$jobs"
fi
