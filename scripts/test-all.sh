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
xvfb-run -a ctest --preset tool-asan

# Two builds of the module in different folders give the same bytes.
bash scripts/check-reproducible.sh
