#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command on a private X server (Xvfb, its screen SIZE such as 1600x1000) with openbox
# managing the windows, as on a desktop. Both are started here and stopped by their process
# ids; the server listens on no network port.
#   on_x_server.sh SIZE COMMAND...
set -euo pipefail
size="$1"
shift
work="$(mktemp -d)"
server="" manager=""
stop() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
# The server picks a free display and writes its number to descriptor 5.
Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$work/display" 2>"$work/server.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
# openbox runs its startup command once it manages the screen.
openbox --sm-disable --startup "touch $work/managed" >"$work/manager.log" 2>&1 &
manager=$!
for _ in $(seq 100); do [ -e "$work/managed" ] && break; sleep 0.1; done
[ -e "$work/managed" ] || { echo "openbox did not start:" >&2; cat "$work/manager.log" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
