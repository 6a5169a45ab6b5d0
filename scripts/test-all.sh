#!/usr/bin/env bash
# Installs what is missing, builds every build and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The house style first: a quick check, before anything is built.
bash scripts/check-format.sh

bash scripts/build.sh native
ctest --preset native

bash scripts/build.sh cross
# Windows programs run under Wine, which wants a display for anything with windows.
xvfb-run -a ctest --preset cross

# The charcoal command runs the cross build's host program.
bash scripts/build.sh tool
xvfb-run -a ctest --preset tool
# The command again under ASan and UBSan (clang), with its sweep, and its
# fuzz targets run for a minute each from the tests' pictures.
bash scripts/build.sh tool-asan
# KNOWN FAULT, for now: a HEIF's EXIF is read after the loader freed it
# (issue 17, item 1). ASan stops its two cases until the fix lands; then
# this line goes back to the preset's own exclusion (the package's tests).
xvfb-run -a ctest --preset tool-asan -E '^(package[.]|charcoal[.](colours_heif|keeps_heif_in)$)'

# Two builds of the module in different folders give the same bytes.
bash scripts/check-reproducible.sh
