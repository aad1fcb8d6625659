#!/usr/bin/env bash
# Renders every test image in every text output format (PDF, overlay and viewer aside) with a built vellacore, so that two
# builds can be compared byte for byte (a refactoring of the renderers must not change a byte).
#
#   scripts/dev/compare_outputs.sh render BIN OUTDIR   render all outputs of BIN into OUTDIR
#   scripts/dev/compare_outputs.sh diff DIR_A DIR_B    compare two output folders
#
# The PAGE XML head carries the time of the run (Created, LastChange); those two lines are
# blanked in the rendered files so that runs at different times compare equal.
# JOBS (default 4) images are processed in parallel.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)

render_one() {
  local bin=$1 out=$2 image=$3
  local name=${image#"$root"/testdata/}
  name=${name//\//__}
  name=${name%.*}
  local base=$out/$name
  run() {  # run TAG ARGS...: one vellacore run writing $base.TAG.*
    local tag=$1
    shift
    "$bin" "$image" "$base.$tag" --velldata-dir "$root/velldata" "$@" \
      >"$base.$tag.stdout" 2>"$base.$tag.stderr" || echo "status $?" >>"$base.$tag.stderr"
  }
  run plain txt hocr alto page tsv
  run boxes box lstmbox wordstrbox unlv
  run fontboxes -c hocr_font_info=1 -c hocr_char_boxes=1 hocr
  run choice1 -c lstm_choice_mode=1 hocr
  run choice2 -c lstm_choice_mode=2 hocr
  run boxes1 -c hocr_char_boxes=1 -c lstm_choice_mode=1 hocr
  run boxes2 -c hocr_char_boxes=1 -c lstm_choice_mode=2 hocr
  run nopoly -c page_xml_polygon=0 page
  run wordlevel -c page_xml_level=1 page
  run wordnopoly -c page_xml_level=1 -c page_xml_polygon=0 page
  case "$name" in
    sample | layout__paragraphs | layout__two_column | layout__picture | textord__page_serif)
      run legacy --oem 0 txt hocr alto page tsv
      ;;
  esac
  # Time stamps of the PAGE head.
  for f in "$base".*page.xml; do
    [ -e "$f" ] || continue
    sed -i -E 's#<(Created|LastChange)>[^<]*</#<\1>TIME</#' "$f"
  done
}

case "${1:-}" in
  render)
    bin=$(readlink -f "$2")
    out=$3
    mkdir -p "$out"
    export -f render_one
    export root
    find "$root/testdata" \( -name '*.png' -o -name '*.tif' \) | sort |
      xargs -P "${JOBS:-4}" -I{} bash -c 'render_one "$@"' _ "$bin" "$out" {}
    echo "$(find "$out" -type f | wc -l) files in $out"
    ;;
  diff)
    a=$2
    b=$3
    count=$(find "$a" -type f | wc -l)
    if diff -r "$a" "$b" >/dev/null; then
      echo "identical: $count files"
    else
      diff -rq "$a" "$b" | head -50
      echo "DIFFERENT"
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 render BIN OUTDIR | diff DIR_A DIR_B" >&2
    exit 2
    ;;
esac
