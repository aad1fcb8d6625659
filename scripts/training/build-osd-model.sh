#!/usr/bin/env bash
# Trains the orientation and script data velldata/osd.traineddata: a legacy classifier over
# characters of Latin, Cyrillic, Greek, Arabic, Hebrew, Devanagari, Thai, Han, Hiragana,
# Katakana and Hangul, rendered in the faces of scripts/training/osd-fonts.txt (Debian font
# packages; scripts/install-deps.sh --training installs them).
#
#   scripts/training/build-osd-model.sh [--threads N] [--work DIR] [--out FILE]
#
# The character set comes from scripts/training/osd-chars.txt through vell_charset (which
# gives each character its script), plus two entries whose scripts are "Japanese" and
# "Korean", so that the script table names the languages the Han, kana and Hangul votes add
# up to. The eng data's layout reads the rendered characters. BUILD_DIR selects the build
# folder. About a minute on 4 threads.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
threads=4
work=/tmp/vell-osd
out="$here/velldata/osd.traineddata"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --threads) threads=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n 2,14p "$0"; exit 0 ;;
    *) echo "Unknown option $1" >&2; exit 1 ;;
  esac
done
build=${BUILD_DIR:-$here/build}
mkdir -p "$work/data" "$work/parts"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$threads" --target vell_legacy_train vell_charset velldata_tool
cp "$here/velldata/eng.traineddata" "$work/data/eng.traineddata"
# Each character 25 times, so that vell_charset keeps it.
python3 - "$here/scripts/training/osd-chars.txt" "$work/chars.txt" <<'PY'
import sys
chars = ''.join(open(sys.argv[1], encoding='utf-8').read().split())
with open(sys.argv[2], 'w', encoding='utf-8') as f:
    for c in dict.fromkeys(chars):
        f.write((c + ' ') * 25 + '\n')
PY
"$build/bin/vell_charset" --text "$work/chars.txt" --min-count 20 --out "$work/osd.base.unicharset"
python3 - "$work/osd.base.unicharset" "$work/osd.unicharset" <<'PY'
import sys
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
n = int(lines[0])
body = [l for l in lines[1:] if l != '']
extra = [('\u3005', 'Japanese', '3005', 0), ('\u314e', 'Korean', '314e', 0)]
# Arabic letters join up: a page's components are groups of letters, most of those short
# enough to be sampled two letters long. Classes of every pair of a joining letter and a
# following letter, in the dotless letter bodies (the dots are components of their own).
joining = '\u066e\u062d\u0633\u0635\u0637\u0639\u06a1\u066f\u0643\u0644\u0645\u0647\u0649'
following = joining + '\u0627\u062f\u0631\u0648'
for a in joining:
    for b in following:
        extra.append((a + b, 'Arabic', ' '.join('%x' % ord(ch) for ch in a + b), 13))
# Devanagari letters join under the head line: the components short enough to be sampled
# are syllables and short words. Classes of every consonant with each vowel sign, and of pairs
# of the commonest consonants.
rare = '\u0919\u091e\u0929\u0931\u0933\u0934'
consonants = ''.join(chr(c) for c in range(0x915, 0x939 + 1) if chr(c) not in rare)
signs = '\u093e\u093f\u0940\u0941\u0942\u0947\u0948\u094b\u094c\u0902'
common = '\u0915\u0928\u092e\u0930\u0938\u0924\u0932\u092a\u0935\u0926'
groups = [c + v for c in consonants for v in signs] + [a + b for a in common for b in common]
for g in groups:
    extra.append((g, 'Devanagari', ' '.join('%x' % ord(ch) for ch in g), 0))
for i, (c, script, code, direction) in enumerate(extra):
    body.append(f"{c} 1 0,255,0,255,0,0,0,0,0,0 {script} {n + i} {direction} {n + i} {c}"
                f"\t# {c} [{code} ]x")
with open(sys.argv[2], 'w', encoding='utf-8') as f:
    f.write(str(n + len(extra)) + '\n' + '\n'.join(body) + '\n')
PY
start=$(date +%s)
"$build/bin/vell_legacy_train" --fonts "$here/scripts/training/osd-fonts.txt" --split train \
    --datadir "$work/data" --lang eng --out "$work/parts/osd" --sizes 10,16 --variants 2 \
    --threads "$threads" --max-protos 48 --unicharset "$work/osd.unicharset" | tee "$work/train.log"
echo "training took $(( $(date +%s) - start )) s"
printf 'osd' > "$work/parts/osd.version"
"$build/bin/velldata_tool" --combine "$work/parts/osd" "$out"
"$build/bin/velldata_tool" --list "$out"
