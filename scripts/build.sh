#!/usr/bin/env bash
# Configures and builds one preset: cross (charcoal.zpi, stand-ins, host
# program, tests), native (engine under the sanitizers), bench, or tool (the
# charcoal command, which runs the cross build's host program).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: build.sh cross|native|bench|tool}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
