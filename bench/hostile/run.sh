#!/usr/bin/env bash
# Times the whole program on inputs that once took super-linear time: a 2000 x 2000 noise image
# read as one text line (word building), and a user-words list of 2 000 000 words in which most
# words extend a shorter one (loading the word list).
#   bench/hostile/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import random, struct, sys, zlib
work = sys.argv[1]
random.seed(1)
w = h = 2000
raw = b''.join(b'\0' + bytes(random.choice((0, 255)) for _ in range(w)) for _ in range(h))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
with open(work + '/noise.png', 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
random.seed(5)
with open(work + '/words.txt', 'w') as f:
    n = 0
    while n < 2000000:
        stem = ''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 7)))
        for suffix in ('', 's', 'ed', 'ing', 'er', 'ers'):
            f.write(stem + suffix + '\n')
            n += 1
PY
program=$build/bin/vellacore
sample=$here/testdata/sample.png
/usr/bin/time -f "noise 2000x2000 --psm 7: %e s, %M KB" "$program" "$work/noise.png" - --psm 7 > /dev/null
/usr/bin/time -f "user words 2000000 ($(du -h "$work/words.txt" | cut -f1)): %e s, %M KB" \
    "$program" "$sample" - --user-words "$work/words.txt" > /dev/null
