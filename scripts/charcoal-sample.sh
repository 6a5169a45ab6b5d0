#!/usr/bin/env bash
# The main job: installs what is missing, builds charcoal.zpi and the host
# program, and turns the bundled sample photograph into a charcoal drawing.
# Arguments, if any, go to the host program instead (see --help); relative
# paths in them mean what they mean in the caller's folder, so the script
# stays where it was started and names the repository by its full path.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bash "$repo/scripts/setup.sh"
(cd "$repo" && bash scripts/build.sh cross >/dev/null)
if [ $# -gt 0 ]; then
  exec "$repo/build/cross/wine-run" "$repo/build/cross/bin/zpihost.exe" "$@"
fi
mkdir -p "$repo/out"
"$repo/build/cross/wine-run" "$repo/build/cross/bin/zpihost.exe" --time \
  "$repo/samples/coffee.png" "$repo/out/coffee-charcoal.png"
echo "The charcoal drawing of samples/coffee.png is in out/coffee-charcoal.png"
