#!/usr/bin/env bash
# The main job: installs what is missing, builds charcoal.zpi and the host
# program, and turns the bundled sample photograph into a charcoal drawing.
# Arguments, if any, go to the host program instead (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh cross >/dev/null
mkdir -p out
if [ $# -eq 0 ]; then
  set -- --time samples/coffee.png out/coffee-charcoal.png
fi
build/cross/wine-run build/cross/bin/zpihost.exe "$@"
