#!/usr/bin/env bash
# Measures the bottom/top ranges and widths of the legacy character set's characters on
# lines rendered in the training fonts and writes them into the language data's
# `unicharset` component; every other component (the neural model's `lstm-unicharset`
# among them) stays byte for byte as it was.
#
#   scripts/training/build-char-extents.sh [--data FILE] [--lang eng] [--work DIR]
#                                          [--max-faces N]
#
# --data       language data to complete (default velldata/eng.traineddata); its layout
#              reads the rendered lines
# --lang       language code of the data (default eng)
# --work       folder for the intermediate files (default /tmp/vell-extents-LANG)
# --max-faces  measure with at most this many faces (default: every "train" face)
# Fonts: the "train" faces of scripts/training/fonts.txt; sizes 10, 14 and 20 points at
# 300 dpi. The ranges leave out 2 % of the measurements at each end and are then widened by 8
# (the x-height refit's own tolerance) at each end: scanned faces stray beyond the rendered
# ones (uw3-dev's ascenders stand lower), and a range too tight makes the language model call
# a well-read word's x-heights inconsistent. BUILD_DIR selects the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
data="$here/velldata/eng.traineddata"
lang=eng
work=""
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --data) data=$(realpath "$2"); shift 2 ;;
    --lang) lang=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --max-faces) extra+=(--max-faces "$2"); shift 2 ;;
    -h|--help) sed -n 2,19p "$0"; exit 0 ;;
    *) echo "Unknown option $1" >&2; exit 1 ;;
  esac
done
build=${BUILD_DIR:-$here/build}
work=${work:-/tmp/vell-extents-$lang}
rm -rf "$work/before" "$work/after"
mkdir -p "$work/data" "$work/before" "$work/after"

cmake --build "$build" -j6 --target vell_char_extents velldata_tool
cp "$data" "$work/data/$lang.traineddata"
"$build/bin/velldata_tool" --extract "$data" "$work/before/$lang" >/dev/null
if [[ ! -f "$work/before/$lang.unicharset" ]]; then
  echo "$data has no unicharset component" >&2
  exit 1
fi
start=$(date +%s)
"$build/bin/vell_char_extents" --fonts "$here/scripts/training/fonts.txt" --split train \
    --datadir "$work/data" --lang "$lang" --unicharset "$work/before/$lang.unicharset" \
    --out "$work/$lang.unicharset" --sizes 10,14,20 --trim 0.02 --pad 8 "${extra[@]}" | tee "$work/extents.log" |
    grep -v '^face '
echo "measuring took $(( $(date +%s) - start )) s"
"$build/bin/velldata_tool" --overwrite "$work/data/$lang.traineddata" "$work/$lang.unicharset"
# Every other component must come back unchanged.
"$build/bin/velldata_tool" --extract "$work/data/$lang.traineddata" "$work/after/$lang" >/dev/null
for part in "$work"/before/*; do
  name=$(basename "$part")
  [[ "$name" == "$lang.unicharset" ]] && continue
  if ! cmp -s "$part" "$work/after/$name"; then
    echo "component $name changed" >&2
    exit 1
  fi
done
cp "$work/data/$lang.traineddata" "$data"
echo "wrote the unicharset component of $data"
