#!/usr/bin/env bash
# Configures and builds one preset: cross (charcoal.zpi, stand-ins, host
# program, tests) or native (engine under the sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: build.sh cross|native|bench}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
