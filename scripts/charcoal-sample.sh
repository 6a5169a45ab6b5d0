#!/usr/bin/env bash
# The main job: installs what is missing, builds charcoal.zpi, its host
# program and the charcoal command, and turns the bundled sample photograph
# into a charcoal drawing. Arguments, if any, go to the charcoal command
# instead (see --help); relative paths in them mean what they mean in the
# caller's folder, so the script stays where it was started.
# When everything is in place the check costs a few milliseconds: setup.sh
# runs only when it changed since its last success (a stamp beside the
# builds), and an up-to-date build is a no-op of ninja's.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
stamp=$repo/build/.setup-done
if [ ! -f "$stamp" ] || [ "$repo/scripts/setup.sh" -nt "$stamp" ]; then
  bash "$repo/scripts/setup.sh"
  mkdir -p "$repo/build" && touch "$stamp"
fi
for preset in cross tool; do
  if [ -f "$repo/build/$preset/build.ninja" ]; then
    ninja -C "$repo/build/$preset" >/dev/null
  else
    (cd "$repo" && bash scripts/build.sh "$preset" >/dev/null)
  fi
done
if [ $# -gt 0 ]; then
  exec "$repo/build/tool/bin/charcoal" "$@"
fi
mkdir -p "$repo/out"
"$repo/build/tool/bin/charcoal" --time "$repo/samples/coffee.png" "$repo/out/coffee-charcoal.png"
echo "The charcoal drawing of samples/coffee.png is in out/coffee-charcoal.png"
