# What the scripts that take the README's pictures share, sourced after the
# builds: a private Xvfb display of WIDTHxHEIGHT (DISPLAY set to it), a
# scratch folder $work, removed on exit with the display and the program
# started last ($shown), the wait for a window and a shot of the screen.

# start_screen WIDTHxHEIGHT
start_screen() {
  local display=":$((200 + $$ % 500))"
  Xvfb "$display" -screen 0 "$1x24" >/dev/null 2>&1 &
  xvfb=$!
  work=$(mktemp -d)
  shown=""
  trap 'kill $shown $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  export DISPLAY=$display
  sleep 1
}

# wait_for_window TITLE_PATTERN LOG: sets $window, or shows LOG and fails.
wait_for_window() {
  window=""
  for _ in $(seq 1 120); do
    window=$(xdotool search --name "$1" 2>/dev/null | head -n 1) && [ -n "$window" ] && return
    sleep 0.5
  done
  echo "no window $1 opened" >&2
  cat "$2" >&2
  exit 1
}

# shoot FILE: the screen, cut to what the windows cover.
shoot() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -trim +repage -quality 88 "$1"
}
