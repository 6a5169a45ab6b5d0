#!/usr/bin/env bash
# Makes the release: builds the cross build, runs its tests against the very
# module that ships, and writes build/release/charcoal-<version>-win32.zip
# (the module, the install note, the licence, the module's SHA-256) with the
# module's debug file, charcoal.zpi.debug, beside it for reading crash
# addresses; then builds and tests the charcoal command and writes its Debian
# package, charcoal_<version>_<arch>.deb, beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Every entry of the archive carries the commit's time.
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
  if ! git diff --quiet HEAD --; then
    echo "warning: uncommitted changes: this archive is not the commit's" >&2
  fi
fi

bash scripts/build.sh cross
xvfb-run -a ctest --preset cross
# Made anew each time, so that it carries this commit's time.
rm -rf build/cross/release
cmake --build --preset cross --target charcoal_release >/dev/null

bash scripts/build.sh tool
xvfb-run -a ctest --preset tool

rm -rf build/release && mkdir -p build/release
cp build/cross/release/* build/release/
bash packaging/make-deb.sh build/tool build/release >/dev/null
cd build/release
for file in charcoal-*-win32.zip charcoal.zpi.debug charcoal_*.deb; do
  echo "build/release/$file  $(stat -c %s "$file") bytes  SHA-256 $(sha256sum "$file" | cut -d' ' -f1)"
done
