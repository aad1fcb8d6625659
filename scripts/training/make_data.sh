#!/usr/bin/env bash
# Builds the training corpus and renders the line caches, outside the repository.
#   scripts/training/make_data.sh [WORK_DIR] [TRAIN_LINES]
# WORK_DIR (default /work/training-work) receives:
#   corpus/train.txt, corpus/heldout.txt   text lines (build_corpus.py)
#   cache/train.vlc                        TRAIN_LINES training lines, training fonts
#   cache/heldout-text.vlc                 held-out text, training fonts
#   cache/heldout-fonts.vlc                other held-out text, held-out fonts (no line shared
#                                          with heldout-text, so it measures fonts alone)
#   samples/                               a few PNG + .gt.txt files to look at
# Needs the render_lines tool: set BUILD_DIR (default build) to its build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/work/training-work}
train_lines=${2:-200000}
build=${BUILD_DIR:-$here/build}
seed=${SEED:-1}
render="$build/bin/render_lines"
fonts="$here/scripts/training/fonts.txt"

"$here/scripts/install-deps.sh" --training
if [[ ! -x "$render" ]]; then
  cmake -S "$here" -B "$build" -DVELLACORE_BUILD_BENCHMARKS=OFF
  cmake --build "$build" -j"$(nproc)" --target render_lines
fi
mkdir -p "$work/cache" "$work/samples"
if [[ ! -s "$work/corpus/train.txt" ]]; then
  python3 "$here/scripts/training/build_corpus.py" --out "$work/corpus" --seed "$seed"
fi
"$render" --fonts "$fonts" --split train --text "$work/corpus/train.txt" --count "$train_lines" \
    --seed "$seed" --out "$work/cache/train.vlc" --png-dir "$work/samples" --png-count 200
"$render" --fonts "$fonts" --split train --text "$work/corpus/heldout.txt" --count 5000 \
    --seed "$((seed + 1000))" --out "$work/cache/heldout-text.vlc"
"$render" --fonts "$fonts" --split heldout --text "$work/corpus/heldout.txt" --start 5000 \
    --count 5000 --seed "$((seed + 2000))" --out "$work/cache/heldout-fonts.vlc"
ls -l "$work/cache"
