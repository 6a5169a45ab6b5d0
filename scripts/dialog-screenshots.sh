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

display=":$((200 + $$ % 500))"
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
sleep 1

build/tool/bin/charcoal --dialog --level 70 samples/coffee.png "$work/out.png" \
  >"$work/host.log" 2>&1 &
host=$!
dialog=""
for _ in $(seq 1 120); do
  dialog=$(xdotool search --name '^Charcoal$' 2>/dev/null | head -n 1) && [ -n "$dialog" ] && break
  sleep 0.5
done
[ -n "$dialog" ] || { echo "the dialog did not open" >&2; cat "$work/host.log" >&2; exit 1; }

# The screen, cut to what the windows cover.
shoot() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -trim +repage -quality 88 "$1"
}
sleep 2
shoot docs/dialog-full.jpg
xdotool windowfocus --sync "$dialog" key alt+p
sleep 3
shoot docs/dialog-compact.jpg
xdotool key Escape
wait "$host" || true
echo "docs/dialog-full.jpg and docs/dialog-compact.jpg"
