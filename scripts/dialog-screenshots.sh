#!/usr/bin/env bash
# Takes the README's pictures of the settings dialog from the real module:
# charcoal --dialog over the sample photograph on a private Xvfb display, the
# full dialog first, then the compact bar after Preview (Alt+P, typed as a
# person would), then Esc. Writes docs/dialog-full.jpg and docs/dialog-compact.jpg.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
command -v xdotool >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xdotool >/dev/null
bash scripts/build.sh cross >/dev/null
bash scripts/build.sh tool >/dev/null

source scripts/screen-shots.sh
start_screen 1024x768

build/tool/bin/charcoal --dialog --level 70 samples/coffee.png "$work/out.png" \
  >"$work/host.log" 2>&1 &
host=$!
wait_for_window '^Charcoal$' "$work/host.log"
dialog=$window
sleep 2
shoot docs/dialog-full.jpg
xdotool windowfocus --sync "$dialog" key alt+p
sleep 3
shoot docs/dialog-compact.jpg
xdotool key Escape
wait "$host" || true
echo "docs/dialog-full.jpg and docs/dialog-compact.jpg"
