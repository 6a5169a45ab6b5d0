#!/usr/bin/env bash
# The main job: installs what is missing, builds charcoal.zpi and the host
# program, and turns the bundled sample photograph into a charcoal drawing.
# Arguments, if any, go to the host program instead (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh cross >/dev/null
mkdir -p out
if [ $# -gt 0 ]; then
  exec build/cross/wine-run build/cross/bin/zpihost.exe "$@"
fi
build/cross/wine-run build/cross/bin/zpihost.exe --time samples/coffee.png out/coffee-charcoal.png
echo "The charcoal drawing of samples/coffee.png is in out/coffee-charcoal.png"
