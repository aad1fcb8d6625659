#!/usr/bin/env bash
# Builds the legacy engine's ambiguity table (unicharambigs) from its own confusions: corpus
# lines are rendered in the training faces with the usual degradations, read with the legacy
# engine alone (--psm 7 --oem 0), aligned with their text, and every confusion seen at least
# MIN_COUNT times becomes a dangerous ambiguity ("wrong correct 0"). The table is stored in
# the language data; no other component changes.
#
#   scripts/training/build-legacy-ambigs.sh --text FILE [--data FILE] [--lines N] [--jobs N]
#                                            [--min-count N] [--keep DIR]
#
# --text       corpus lines (one per line), e.g. the train.txt of build_corpus.py; never the
#              evaluation data
# --data       language data to extend (default velldata/eng.traineddata)
# --lines      how many corpus lines to render (default 6000, taken from the start)
# --jobs       parallel readers (default 6)
# --min-count  fewest sightings of a confusion (default 3)
# --keep       keep the rendered lines and readings in DIR
# BUILD_DIR selects the build folder (render_lines, vellacore, velldata_tool).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
data="$here/velldata/eng.traineddata"
text=""
lines=6000
jobs=6
min_count=3
keep=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --text) text=$(realpath "$2"); shift 2 ;;
    --data) data=$(realpath "$2"); shift 2 ;;
    --lines) lines="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --min-count) min_count="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    -h|--help) sed -n 2,17p "$0"; exit 0 ;;
    *) echo "Unknown option $1" >&2; exit 1 ;;
  esac
done
[[ -n "$text" && -f "$text" ]] || { echo "--text FILE is needed" >&2; exit 1; }
case "$text" in */shared/eval/*) echo "refusing evaluation data as training text" >&2; exit 1 ;; esac
bin=${BUILD_DIR:-$here/build}/bin
if [[ -n "$keep" ]]; then
  work=$(realpath -m "$keep"); mkdir -p "$work"
else
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fi
# The language data under its own name in a folder of its own, so the reader uses it.
lang=$(basename "$data" .traineddata)
mkdir -p "$work/data" "$work/lines" "$work/ocr"
cp "$data" "$work/data/$lang.traineddata"
# The confusions are those of the engine without a language table of its own.
printf 'v2\n' > "$work/empty.unicharambigs"
"$bin/velldata_tool" --overwrite "$work/data/$lang.traineddata" "$work/empty.unicharambigs" > /dev/null
head -n "$lines" "$text" > "$work/text.txt"
"$bin/render_lines" --fonts "$here/scripts/training/fonts.txt" --text "$work/text.txt" \
  --png-dir "$work/lines" --png-count "$lines" --out "$work/lines.cache" --threads "$jobs" \
  --min-dpi 200 --max-dpi 300 --seed 7 > "$work/render.log" 2>&1
export bin work lang
find "$work/lines" -name '*.png' | sort | xargs -P "$jobs" -I{} sh -c \
  'b=$(basename {} .png); "$bin/vellacore" {} - --psm 7 --oem 0 -l "$lang" \
     --velldata-dir "$work/data" > "$work/ocr/$b.txt" 2>/dev/null || true'
"$bin/velldata_tool" --extract "$data" "$work/x" > /dev/null
python3 "$here/scripts/training/legacy_confusions.py" --lines "$work/lines" --ocr "$work/ocr" \
  --charset "$work/x.unicharset" --min-count "$min_count" --out "$work/x.unicharambigs"
"$bin/velldata_tool" --overwrite "$data" "$work/x.unicharambigs"
"$bin/velldata_tool" --list "$data"
