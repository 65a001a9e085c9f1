#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Remakes docs/screenshot.png: the real window under a virtual X server, in the middle of a
# run after Fill World and Render World, with the measures panel beside the form. Needs the
# program built (make build).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}

need=()
for tool in Xvfb:xvfb xdotool:xdotool xwd:x11-apps; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
[ -x /usr/bin/convert ] && /usr/bin/convert -version >/dev/null 2>&1 || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

display=:97
Xvfb $display -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $program $xvfb 2>/dev/null || true' EXIT
sleep 1
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -un)}
install -d -m 700 "$XDG_RUNTIME_DIR"
DISPLAY=$display QT_QPA_PLATFORM=xcb build/bin/vellorin --threshold 3 &
program=$!
window=$(DISPLAY=$display xdotool search --sync --onlyvisible --name Vellorin | head -n 1)
sleep 1

DISPLAY=$display xdotool windowfocus --sync "$window"
key() {  # the menus' shortcuts, wherever the window puts its controls
  DISPLAY=$display xdotool key "$1"
  sleep 0.3
}
key ctrl+f      # Fill World
key ctrl+r      # Render World
key F5          # Run
sleep 0.7       # mid-run: the chart and the readout follow the frames
DISPLAY=$display xwd -id "$window" -silent | /usr/bin/convert xwd:- "$out"
key Escape      # Stop
echo "wrote $out"
