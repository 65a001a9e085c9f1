#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The static runner on a machine with none of its libraries: an empty root holding only the
# binary, entered with chroot. Its results must equal the dynamic runner's, byte for byte.
# Usage: static_runner.sh STATIC_VELLORIN_BATCH VELLORIN_BATCH. Exit 77 (skipped) when not root.
set -euo pipefail
static=$1
dynamic=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: chroot needs root"
  exit 77
fi
if ldd "$static" >/dev/null 2>&1; then
  echo "FAILED: $static is a dynamic executable:"
  ldd "$static"
  exit 1
fi
root=$(mktemp -d /tmp/vellorin-static.XXXXXX)
trap 'rm -rf "$root"' EXIT
install -m 755 "$static" "$root/vellorin-batch"
mkdir "$root/out"
grid=(--seeds 1-3 --frames 20 --width 80 --height 60 --groups 3 --threshold 40% --measure-every 5)
chroot "$root" /vellorin-batch "${grid[@]}" --out /out/sweep --jobs 2 2>"$root/err" || {
  echo "FAILED: the static runner in an empty root"; cat "$root/err"; exit 1; }
chroot "$root" /vellorin-batch --seed 4 --frames 10 --image /out/w.png --plot /out/c.svg --animation /out/a.gif \
  --stats /out/s.csv || { echo "FAILED: pictures from the static runner"; exit 1; }
"$dynamic" "${grid[@]}" --out "$root/reference" --jobs 2 2>/dev/null
"$dynamic" --seed 4 --frames 10 --image "$root/reference/w.png" --plot "$root/reference/c.svg" \
  --animation "$root/reference/a.gif" --stats "$root/reference/s.csv"
for file in sweep/summary.csv sweep/frames.csv w.png c.svg a.gif s.csv; do
  cmp "$root/out/$file" "$root/reference/${file#sweep/}" || { echo "FAILED: $file differs"; exit 1; }
done
echo "the static runner ($(stat -c %s "$static") bytes) ran in an empty root and matched the dynamic one"
