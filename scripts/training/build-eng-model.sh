#!/usr/bin/env bash
# Rebuilds the English model from scratch: corpus -> rendered lines -> training -> packing.
#
#   scripts/training/build-eng-model.sh [--budget-minutes N] [--work DIR] [--threads N]
#                                       [--lines N] [--out FILE] [--no-data]
#                                       [--finetune CHECKPOINT]
#
# --budget-minutes  training wall-clock budget (default 150, which with data preparation fits
#                   3 hours on 15 cores); smaller budgets also render fewer lines
# --work            work folder for the corpus, caches and checkpoints (default /work/training-work)
# --threads         training threads (default: all cores but 3)
# --lines           training lines to render (default: from the budget, 200000 at 150 minutes)
# --out             language data to write (default velldata/eng.traineddata); the float
#                   checkpoint goes beside it as eng.checkpoint
# --no-data         reuse the corpus and caches already in the work folder
# --finetune        continue a float checkpoint (e.g. velldata/eng.checkpoint) instead of
#                   starting from nothing: its network and character set are kept, a fresh
#                   warm-up to a lower rate decays over the budget (new fonts, new degradations);
#                   the corpus gets document lines (DOCUMENT_LINES, default 0.2: leaders,
#                   listings in monospaced faces, code in running text, formulas, spaced
#                   capitals), and the graphs of the eng.traineddata beside the checkpoint are kept
# BUILD_DIR selects the build folder (default build). Deterministic for SEED (default 1) and a
# thread count.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
budget=150
work=/work/training-work
threads=$(( $(nproc) > 4 ? $(nproc) - 3 : 1 ))
lines=""
out="$here/velldata/eng.traineddata"
make_data=1
finetune=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --budget-minutes) budget=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-data) make_data=0; shift ;;
    --finetune) finetune=$(realpath "$2"); shift 2 ;;
    -h|--help) sed -n 2,23p "$0"; exit 0 ;;
    *) echo "Unknown option $1" >&2; exit 1 ;;
  esac
done
build=${BUILD_DIR:-$here/build}
seed=${SEED:-1}
if [[ -z "$lines" ]]; then
  lines=$(( budget * 200000 / 150 ))
  (( lines < 2000 )) && lines=2000
  (( lines > 200000 )) && lines=200000
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELLACORE_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)" --target render_lines vell_charset vell_train vell_export \
    velldata_tool
if (( make_data )); then
  if [[ -n "$finetune" && ! -s "$work/corpus/train.txt" ]]; then
    # The corpus of the shipped model plus document lines (make_data.sh keeps a corpus it finds).
    python3 "$here/scripts/training/build_corpus.py" --out "$work/corpus" --seed "$seed" \
        --document-lines "${DOCUMENT_LINES:-0.2}"
  fi
  BUILD_DIR="$build" "$here/scripts/training/make_data.sh" "$work" "$lines"
fi
cache="$work/cache"
run="$work/run-eng"
mkdir -p "$run"
"$build/bin/vell_charset" --text "$work/corpus/train.txt" --min-count 10 --out "$run/eng.charset"

# The rate halves every half-life iterations; aim for about three halvings in the budget
# (about 3 iterations of 24 lines per second on 12 threads of a 2 GHz Xeon; 4.5 when quiet).
iterations=$(( budget * 60 * 3 * threads / 12 ))
half_life=$(( iterations / 3 > 200 ? iterations / 3 : 200 ))
eval_sets="$cache/heldout-fonts.vlc,$cache/heldout-text.vlc"
if [[ -d /work/shared/eval/uw3-dev ]]; then
  # Real scans for choosing the best checkpoint (measured only, never trained on).
  eval_sets="/work/shared/eval/uw3-dev,$eval_sets"
fi
if [[ -n "$finetune" ]]; then
  # Fine-tuning: about five halvings over the budget, from a rate well below the first run's.
  # An interrupted fine-tune resumes its latest checkpoint on the same schedule.
  half_life=$(( iterations / 5 > 200 ? iterations / 5 : 200 ))
  start=(--resume "$finetune" --restart-schedule --reset-best)
  [[ -f "$run/latest.checkpoint" ]] && start=(--resume "$run/latest.checkpoint")
  "$build/bin/vell_train" --train "$cache/train.vlc" --eval "$eval_sets" --eval-lines 1000 \
      --eval-every 1000 --out-dir "$run" --threads "$threads" "${start[@]}" \
      --batch 24 --lr 4e-4 --warmup 300 --tight-crop 0.15 \
      --half-life "$half_life" --min-lr 2e-5 --clip 200 --seed "$seed" --log-every 50 \
      --budget-minutes "$budget" --checkpoint-minutes 5 | tee -a "$run/train.log"
else
  resume=()
  [[ -f "$run/latest.checkpoint" ]] && resume=(--resume "$run/latest.checkpoint")
  "$build/bin/vell_train" --train "$cache/train.vlc" --eval "$eval_sets" --eval-lines 400 \
      --eval-every 250 --out-dir "$run" --charset "$run/eng.charset" --threads "$threads" \
      --batch 24 --lr 1.5e-3 --warmup 200 --half-life "$half_life" --min-lr 1e-4 --clip 200 \
      --tight-crop 0.15 \
      --seed "$seed" --log-every 25 --budget-minutes "$budget" --checkpoint-minutes 3 \
      "${resume[@]}" | tee -a "$run/train.log"
fi

mkdir -p "$(dirname "$out")"
best="$run/best.checkpoint"
[[ -f "$best" ]] || best="$run/latest.checkpoint"
words=()
for list in /usr/share/dict/american-english /usr/share/dict/british-english; do
  [[ -f "$list" ]] && words+=(--words "$list")
done
base=""
if [[ -n "$finetune" && -f "$(dirname "$finetune")/eng.traineddata" ]]; then
  # A fine-tune keeps the character set, so the graphs of the model it started from stay valid
  # (the corpus's document lines carry the renderer's span marks, which no graph should see).
  base="$run/base.traineddata"
  cp "$(dirname "$finetune")/eng.traineddata" "$base"
fi
if [[ -n "$base" ]]; then
  "$build/bin/vell_export" --checkpoint "$best" --out "$out" --base "$base" \
      --version "vellacore eng $(date -u +%Y%m%d) int8"
else
  "$build/bin/vell_export" --checkpoint "$best" --out "$out" --text "$work/corpus/train.txt" \
      "${words[@]}" --config "$here/scripts/training/eng.config" \
      --version "vellacore eng $(date -u +%Y%m%d) int8"
fi
cp "$best" "$(dirname "$out")/eng.checkpoint"
# The legacy classifier's components join the neural model in the same file.
BUILD_DIR="$build" "$here/scripts/training/build-legacy-model.sh" --data "$out" --lang eng
