#!/usr/bin/env bash
# Builds the language data of one language (deu, fra, spa, ita, por, nld) by fine-tuning the
# English model: corpus -> character set -> rendered lines -> training -> packing.
#
#   scripts/training/build-lang-model.sh LANG [--budget-minutes N] [--work DIR] [--threads N]
#                                        [--lines N] [--out FILE] [--from CHECKPOINT]
#                                        [--no-data]
#
# --budget-minutes  training wall-clock budget (default 30; with the data well within an hour)
# --work            work folder for corpus, caches and checkpoints (default /work/train-LANG)
# --threads         training and rendering threads (default 8)
# --lines           training lines to render (default: from the budget, 150000 at 30 minutes)
# --out             language data to write (default velldata/LANG.traineddata)
# --from            float checkpoint to start from (default velldata/eng.checkpoint); its
#                   network is moved to the language's character set (shared characters keep
#                   their outputs, accented letters start from their base letter)
# --refine CHECKPOINT --charset FILE
#                   continue a language's own float checkpoint on a fresh corpus instead: the
#                   character set stays FILE (lines outside it are left out), a fresh schedule
#                   at a lower learning rate
# --no-data         reuse the corpus and caches already in the work folder
# --data-only       stop after the corpus, caches and character set (prepare a language while
#                   another one trains)
# An interrupted run resumes WORK/run/latest.checkpoint on the same schedule.
# BUILD_DIR selects the build folder (default build); SEED (default 1).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
lang=${1:-}
case "$lang" in
  deu|fra|spa|ita|por|nld) shift ;;
  -h|--help) sed -n 2,25p "$0"; exit 0 ;;
  *) echo "Usage: $0 LANG [options] (LANG: deu fra spa ita por nld)" >&2; exit 1 ;;
esac
budget=30
work=/work/train-$lang
threads=8
lines=""
out="$here/velldata/$lang.traineddata"
from="$here/velldata/eng.checkpoint"
make_data=1
data_only=0
refine=""
fixed_charset=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --budget-minutes) budget=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --from) from=$(realpath "$2"); shift 2 ;;
    --refine) refine=$(realpath "$2"); shift 2 ;;
    --charset) fixed_charset=$(realpath "$2"); shift 2 ;;
    --no-data) make_data=0; shift ;;
    --data-only) data_only=1; shift ;;
    -h|--help) sed -n 2,25p "$0"; exit 0 ;;
    *) echo "Unknown option $1" >&2; exit 1 ;;
  esac
done
if [[ -n "$refine" && -z "$fixed_charset" ]]; then
  echo "--refine needs --charset (the character set of the checkpoint)" >&2
  exit 1
fi
build=${BUILD_DIR:-$here/build}
seed=${SEED:-1}
if [[ -z "$lines" ]]; then
  lines=$(( budget * 5000 ))
  (( lines < 5000 )) && lines=5000
  (( lines > 200000 )) && lines=200000
fi
training="$here/scripts/training"
fonts="$training/fonts.txt"
mkdir -p "$work/cache" "$work/run"
start_time=$(date +%s)

if (( make_data )); then
  "$here/scripts/install-deps.sh" --training
fi
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELLACORE_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" -j"$threads" --target render_lines vell_charset vell_train vell_export \
    velldata_tool >/dev/null

if (( make_data )); then
  if [[ ! -s "$work/corpus/train.txt" ]]; then
    corpus_options=()
    [[ -n "$fixed_charset" ]] && corpus_options=(--charset "$fixed_charset")
    python3 "$training/lang_corpus.py" --lang "$lang" --out "$work/corpus" --seed "$seed" \
        --threads "$threads" "${corpus_options[@]}"
  fi
  render="$build/bin/render_lines"
  # The corpus prints options' dashes as groff does, as minus signs; the text layer of such a
  # page names them "-", and so do the labels.
  # A corpus smaller than the lines wanted is rendered several times, each line in other faces.
  text_lines=$(wc -l < "$work/corpus/train.txt")
  variants=$(( (lines + text_lines - 1) / text_lines ))
  count=$(( variants > 1 ? text_lines : lines ))
  "$render" --fonts "$fonts" --split train --text "$work/corpus/train.txt" --count "$count" \
      --variants "$variants" --seed "$seed" --threads "$threads" --label-fold "−=-" \
      --out "$work/cache/train.vlc" --png-dir "$work/samples" --png-count 50
  # Held-out text in training fonts, and other held-out text in the held-out fonts (each half
  # of the held-out lines, at most 2,500).
  half=$(( $(wc -l < "$work/corpus/heldout.txt") / 2 ))
  (( half > 2500 )) && half=2500
  "$render" --fonts "$fonts" --split train --text "$work/corpus/heldout.txt" --count "$half" \
      --seed "$((seed + 1000))" --threads "$threads" --label-fold "−=-" \
      --out "$work/cache/heldout-text.vlc"
  "$render" --fonts "$fonts" --split heldout --text "$work/corpus/heldout.txt" --start "$half" \
      --count "$half" --seed "$((seed + 2000))" --threads "$threads" --label-fold "−=-" \
      --out "$work/cache/heldout-fonts.vlc"
fi
run="$work/run"
charset="$work/$lang.charset"
[[ -n "$fixed_charset" && ! -s "$charset" ]] && cp "$fixed_charset" "$charset"
[[ -s "$charset" ]] || "$build/bin/vell_charset" --text "$work/corpus/train.txt" --min-count 10 \
    --out "$charset"
data_minutes=$(( ($(date +%s) - start_time) / 60 ))
if (( data_only )); then
  echo "$lang: data in $work ($data_minutes min)"
  exit 0
fi

# About 12 batches of 24 lines a second on 8 threads of a 2 GHz Xeon shared with other jobs (17
# when quiet); the rate halves four times over the budget.
iterations=$(( budget * 60 * 12 * threads / 8 ))
half_life=$(( iterations / 4 > 200 ? iterations / 4 : 200 ))
# The best checkpoint is chosen on held-out text in the training fonts; the held-out fonts are
# only measured.
eval_sets="$work/cache/heldout-text.vlc,$work/cache/heldout-fonts.vlc"
lr=5e-4
if [[ -f "$run/latest.checkpoint" ]]; then
  start=(--resume "$run/latest.checkpoint")
elif [[ -n "$refine" ]]; then
  start=(--resume "$refine" --restart-schedule --reset-best)
  lr=2e-4
else
  start=(--resume "$from" --new-charset "$charset" --reset-best)
fi
"$build/bin/vell_train" --train "$work/cache/train.vlc" --eval "$eval_sets" --eval-lines 1000 \
    --eval-every 1000 --out-dir "$run" --threads "$threads" "${start[@]}" \
    --batch 24 --lr "$lr" --warmup 200 --tight-crop 0.15 \
    --half-life "$half_life" --min-lr 2e-5 --clip 200 --seed "$seed" --log-every 50 \
    --budget-minutes "$budget" --checkpoint-minutes 5 | tee -a "$run/train.log"

best="$run/best.checkpoint"
[[ -f "$best" ]] || best="$run/latest.checkpoint"
words=()
[[ -s "$work/corpus/words.txt" ]] && words=(--words "$work/corpus/words.txt")
mkdir -p "$(dirname "$out")"
"$build/bin/vell_export" --checkpoint "$best" --out "$out" --text "$work/corpus/train.txt" \
    "${words[@]}" --config "$training/$lang.config" --punctuation "$training/$lang.punc" \
    --version "vellacore $lang $(date -u +%Y%m%d) int8"
"$build/bin/velldata_tool" --list "$out"
echo "$lang: data $data_minutes min, total $(( ($(date +%s) - start_time) / 60 )) min"
