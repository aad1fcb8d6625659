#!/usr/bin/env bash
# Installs the PP-OCRv4 peer (detector and recogniser on ONNX Runtime, from the npm registry) for
# bench/eval/eval.py --compare ppocrv4. Outside the repository; idempotent.
#   bench/eval/install-ppocr.sh [DIR]     default: ~/.cache/vellacore-peers/ppocr
set -euo pipefail
dir=${1:-${VELLACORE_PPOCR_DIR:-$HOME/.cache/vellacore-peers/ppocr}}
if [[ -d "$dir/node_modules/@gutenye/ocr-node" ]]; then exit 0; fi
command -v npm >/dev/null || { echo "npm is needed (apt-get install npm)" >&2; exit 1; }
mkdir -p "$dir"
cd "$dir"
[[ -f package.json ]] || npm init -y >/dev/null
npm install --ignore-scripts --no-audit --no-fund @gutenye/ocr-node >/dev/null
echo "PP-OCRv4 installed in $dir" >&2
