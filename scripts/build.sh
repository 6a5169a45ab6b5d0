#!/usr/bin/env bash
# Configures and builds one preset: cross (charcoal.zpi, stand-ins, host
# program, tests), native (engine under the sanitizers), bench, tool (the
# charcoal command, which runs the cross build's host program), or tool-asan
# (the command under the sanitizers, with its fuzz targets).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: build.sh cross|native|bench|tool|tool-asan}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
