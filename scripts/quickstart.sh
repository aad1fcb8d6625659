#!/usr/bin/env bash
# Installs what is missing, builds vellacore and recognises the bundled sample.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" "$here/build"
"$here/build/bin/vellacore" "$here/testdata/sample.png" - "$@"
