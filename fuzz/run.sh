#!/usr/bin/env bash
# Builds every fuzz target with clang, AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for N seconds from its seed corpus; exits non-zero on any finding (crash, sanitizer
# report, leak, timeout or memory limit) or when a target cannot be built.
#   fuzz/run.sh --seconds N [--build-dir DIR] [--jobs J] [--only NAME] [--seed S]
# Targets run J at a time (default 2). --seed fixes libFuzzer's random seed (CI uses one, so a run
# repeats the previous one's mutations as far as its speed allows); without it every run differs. Findings land in DIR/findings/<target>/, the corpus
# grown during the run in DIR/corpus/<target>/ (the committed seeds are never written), each
# target's log in DIR/logs/<target>.log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=""
build="$here/../build-fuzz"
jobs=2
only=""
seed=0
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: $0 --seconds N [--build-dir DIR] [--jobs J] [--only NAME] [--seed S]" >&2
       exit 2 ;;
  esac
done
if [[ ! "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)) || [[ ! "$seed" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 --seconds N [--build-dir DIR] [--jobs J] [--only NAME] [--seed S]" >&2
  exit 2
fi
mkdir -p "$build"
build=$(cd "$build" && pwd)

"$here/../scripts/install-deps.sh"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" "${launcher[@]}" > /dev/null
build_jobs=$(nproc)
((build_jobs > 6)) && build_jobs=6  # the machines are shared
cmake --build "$build" -j"$build_jobs" > "$build/build.log" 2>&1 || {
  tail -40 "$build/build.log" >&2
  echo "fuzz: the targets did not build (log: $build/build.log)" >&2
  exit 1
}

targets=()
for source in "$here"/*_fuzzer.cpp; do
  name=$(basename "$source" .cpp)
  [[ -z "$only" || "$name" == "$only" ]] && targets+=("$name")
done
mkdir -p "$build/logs" "$build/findings" "$build/corpus"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local name=$1
  local corpus="$build/corpus/$name" findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  # -timeout: one input may take at most 25 s; -rss_limit_mb and -malloc_limit_mb catch inputs
  # that would take absurd memory.
  if "$build/$name" -max_total_time="$seconds" -seed="$seed" -timeout=25 -rss_limit_mb=2560 \
      -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$corpus" "$here/seeds/$name" > "$build/logs/$name.log" 2>&1; then
    local log="$build/logs/$name.log"
    echo "fuzz: $name: $(grep -a '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs," \
         "coverage $(grep -a -E '^#[0-9]+.*cov:' "$log" | tail -1 | sed -E 's/.*cov: ([0-9]+).*/\1/')," \
         "peak $(grep -a '^stat::peak_rss_mb' "$log" | awk '{print $2}') MB, no finding"
  else
    echo "fuzz: $name: FINDING (log: $build/logs/$name.log)"
    grep -E 'ERROR|SUMMARY|Fuzz check failed|runtime error' "$build/logs/$name.log" | head -5
    return 1
  fi
}
export -f run_one
export build here seconds seed
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' && status=0 || status=1
exit $status
