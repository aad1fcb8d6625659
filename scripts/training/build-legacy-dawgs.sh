#!/usr/bin/env bash
# Gives the legacy word search its dictionary graphs: the word, punctuation and number graphs
# of the language data's neural recogniser, which are built from the same word lists, are
# stored again as the legacy components (word-dawg, punc-dawg, number-dawg). They share the
# class ids only when both character sets are the same file, so the script stops otherwise.
# With --corpus, the frequent-word graph (freq-dawg: the corpus's most frequent words) and the
# word-pair graph (bigram-dawg: neighbouring words seen at least three times, digits as "?")
# are built from the corpus too (scripts/training/legacy_word_lists.py).
# Run it again after the legacy classifier or the neural graphs change.
#
#   scripts/training/build-legacy-dawgs.sh [--data FILE] [--corpus FILE]
#
# --data    language data to extend (default velldata/eng.traineddata). BUILD_DIR selects the
#           build folder holding velldata_tool and vell_wordgraph.
# --corpus  corpus lines, e.g. the train.txt of build_corpus.py (never the evaluation data)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
data="$here/velldata/eng.traineddata"
corpus=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --data) data=$(realpath "$2"); shift 2 ;;
    --corpus) corpus=$(realpath "$2"); shift 2 ;;
    -h|--help) sed -n 2,17p "$0"; exit 0 ;;
    *) echo "Unknown option $1" >&2; exit 1 ;;
  esac
done
tool=${BUILD_DIR:-$here/build}/bin/velldata_tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" --extract "$data" "$work/x" >/dev/null
if ! cmp -s "$work/x.unicharset" "$work/x.lstm-unicharset"; then
  echo "the legacy and neural character sets differ: the graphs must be built for the legacy set" >&2
  exit 1
fi
for kind in word punc number; do
  [[ -f "$work/x.lstm-$kind-dawg" ]] && cp "$work/x.lstm-$kind-dawg" "$work/x.$kind-dawg"
done
"$tool" --overwrite "$data" "$work"/x.word-dawg "$work"/x.punc-dawg "$work"/x.number-dawg
if [[ -n "$corpus" ]]; then
  case "$corpus" in */shared/eval/*) echo "refusing evaluation data as corpus" >&2; exit 1 ;; esac
  graph=${BUILD_DIR:-$here/build}/bin/vell_wordgraph
  python3 "$here/scripts/training/legacy_word_lists.py" --text "$corpus" \
    --freq "$work/freq.txt" --bigram "$work/bigram.txt"
  "$graph" --charset "$work/x.unicharset" --words "$work/freq.txt" --out "$work/x.freq-dawg"
  "$graph" --charset "$work/x.unicharset" --words "$work/bigram.txt" --out "$work/x.bigram-dawg"
  "$tool" --overwrite "$data" "$work"/x.freq-dawg "$work"/x.bigram-dawg > /dev/null
fi
"$tool" --list "$data"
