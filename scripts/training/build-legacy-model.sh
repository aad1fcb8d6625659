#!/usr/bin/env bash
# Trains the legacy character classifier of a language and adds its components (unicharset,
# inttemp, shapetable, pffmtable, normproto) to the language data; every other component,
# the neural model among them, stays byte for byte as it was.
#
#   scripts/training/build-legacy-model.sh [--data FILE] [--lang eng] [--threads N]
#                                          [--work DIR] [--chars TEXT] [--unicharset FILE]
#                                          [--lone-clusters N]
#
# --data     language data to extend (default velldata/eng.traineddata); its neural model's
#            character set gives the classes, and its layout reads the training images
# --lang     language code of the data (default eng)
# --threads  clustering threads (default 6)
# --work     folder for the trained components (default /tmp/vell-legacy-LANG)
# --chars    train only these characters
# --unicharset  classes from this character set instead of the neural model's (for the
#            orientation data, whose classes come from several scripts); layout still reads
#            the images with --data
# --lone-clusters  also norm prototypes of lone characters for N groups of alike faces
#            (the shipped English data: 6), which the size check of lone characters uses
# Fonts: the "train" faces of scripts/training/fonts.txt; sizes 10, 14 and 20 points at
# 300 dpi; clean and three mild degradations. BUILD_DIR selects the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
data="$here/velldata/eng.traineddata"
lang=eng
threads=6
work=""
chars=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --data) data=$(realpath "$2"); shift 2 ;;
    --lang) lang=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --chars) chars+=(--chars "$2"); shift 2 ;;
    --unicharset) chars+=(--unicharset "$(realpath "$2")"); shift 2 ;;
    --lone-clusters) chars+=(--lone-clusters "$2"); shift 2 ;;
    -h|--help) sed -n 2,22p "$0"; exit 0 ;;
    *) echo "Unknown option $1" >&2; exit 1 ;;
  esac
done
build=${BUILD_DIR:-$here/build}
work=${work:-/tmp/vell-legacy-$lang}
mkdir -p "$work/data"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$threads" --target vell_legacy_train vell_legacy_eval velldata_tool
cp "$data" "$work/data/$lang.traineddata"
start=$(date +%s)
"$build/bin/vell_legacy_train" --fonts "$here/scripts/training/fonts.txt" --split train \
    --datadir "$work/data" --lang "$lang" --out "$work/$lang" --sizes 10,14,20 --variants 4 \
    --threads "$threads" "${chars[@]}" | tee "$work/train.log" | grep -v '^face '
echo "training took $(( $(date +%s) - start )) s"
rm -rf "$work/before" "$work/after"
mkdir -p "$work/before" "$work/after"
"$build/bin/velldata_tool" --extract "$data" "$work/before/$lang" >/dev/null
# The data's own character set stays when it lists the same characters in the same order: it
# may carry what the trainer does not write (the characters' top and bottom ranges and widths,
# from build-char-extents.sh).
charset="$work/$lang.unicharset"
if [[ -f "$work/before/$lang.unicharset" ]] &&
    cmp -s <(cut -d' ' -f1 "$work/before/$lang.unicharset") <(cut -d' ' -f1 "$charset"); then
  charset="$work/before/$lang.unicharset"
fi
"$build/bin/velldata_tool" --overwrite "$work/data/$lang.traineddata" \
    "$charset" "$work/$lang.inttemp" "$work/$lang.shapetable" \
    "$work/$lang.pffmtable" "$work/$lang.normproto"
# Every component that was there before must come back unchanged.
"$build/bin/velldata_tool" --extract "$work/data/$lang.traineddata" "$work/after/$lang" >/dev/null
for part in "$work"/before/*; do
  name=$(basename "$part")
  case "$name" in
    *.unicharset|*.inttemp|*.shapetable|*.pffmtable|*.normproto) continue ;;
  esac
  cmp -s "$part" "$work/after/$name" || { echo "component $name changed" >&2; exit 1; }
done
cp "$work/data/$lang.traineddata" "$data"
"$build/bin/velldata_tool" --list "$data"
