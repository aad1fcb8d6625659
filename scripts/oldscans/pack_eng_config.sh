#!/bin/sh
# Packs scripts/training/eng.config into velldata/eng.traineddata as its config component; every
# other component stays byte for byte. Run after editing the config. BUILD_DIR (default build)
# holds velldata_tool.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build}
tool="$build/bin/velldata_tool"
[ -x "$tool" ] || { echo "pack_eng_config.sh: no $tool (build velldata_tool)" >&2; exit 1; }
"$tool" --overwrite "$here/velldata/eng.traineddata" "$here/scripts/training/eng.config"
"$tool" --list "$here/velldata/eng.traineddata"
