#!/usr/bin/env bash
# Takes the README's picture of the filter in GIMP 2.10: GIMP on a private
# Xvfb display with the sample photograph and a selection on it, the filter's
# dialog opened as Filters > Artistic > Charcoal opens it (Script-Fu runs it
# interactively), its preview drawn. GIMP gets a fresh home and only the
# plug-ins it needs here, the build's among them. Writes docs/gimp-dialog.jpg.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh cross >/dev/null
bash scripts/build.sh tool >/dev/null

source scripts/screen-shots.sh
start_screen 1280x860

mkdir "$work/home" "$work/plug-ins"
system_plug_ins=$(pkg-config --variable=gimplibdir gimp-2.0)/plug-ins
ln -s "$system_plug_ins/script-fu" "$system_plug_ins/file-png" "$work/plug-ins/"
ln -s "$PWD/build/tool/lib/gimp/2.0/plug-ins/charcoal" "$work/plug-ins/"
echo "(plug-in-path \"$work/plug-ins\")" >"$work/gimprc"
HOME=$work/home gimp -d -f --no-splash --gimprc "$work/gimprc" -b "
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$PWD/samples/coffee.png\" \"coffee.png\")))
         (layer (car (gimp-image-get-active-drawable image))))
    (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 150 60 300 260)
    (gimp-image-clean-all image)
    (gimp-display-new image)
    (plug-in-charcoal RUN-INTERACTIVE image layer 5 5 50))" >"$work/gimp.log" 2>&1 &
shown=$!
wait_for_window '^Charcoal$' "$work/gimp.log"
dialog=$window

# The level the picture shows, typed as a person would, then time for the preview.
xdotool windowfocus --sync "$dialog" key alt+l key ctrl+a type 70
xdotool key Tab
sleep 4
shoot docs/gimp-dialog.jpg
xdotool windowfocus --sync "$dialog" key Escape
echo "docs/gimp-dialog.jpg"
