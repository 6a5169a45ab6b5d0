#!/usr/bin/env bash
# Installs what is missing, builds every build and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

bash scripts/build.sh native
ctest --preset native

bash scripts/build.sh cross
# Windows programs run under Wine, which wants a display for anything with windows.
xvfb-run -a ctest --preset cross

# The charcoal command runs the cross build's host program.
bash scripts/build.sh tool
xvfb-run -a ctest --preset tool
