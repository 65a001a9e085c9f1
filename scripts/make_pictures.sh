#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Remakes every picture the README and the guide show, from the commands they quote:
# docs/chart.svg, docs/run.gif and docs/phase-diagram.svg with the runner, docs/screenshot.png
# from the window under a virtual X server, docs/page.png and docs/page-phone.png from the
# page in Chromium. Needs `make build` and `cmake --build build --target web_test_tools`.
set -euo pipefail
cd "$(dirname "$0")/.."
batch=build/bin/vellorin-batch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$batch" --seed 42 --frames 300 --threshold 3 --plot docs/chart.svg
"$batch" --seed 42 --frames 80 --width 160 --height 100 --groups 2 \
  --density 0.9 --threshold 50% --no-red-quadrant --animation docs/run.gif --snapshot-every 2
"$batch" --seeds 1-3 --width 80 --height 80 --groups 2 \
  --move-rule destination --no-red-quadrant --no-free-zone --stop-when settled \
  --cluster-neighbourhood von-neumann --vary density=0.5-0.95/0.05 \
  --thresholds 0%-90%/10% --frames 1000 --measure-every 50 --out "$work/phase" 2>/dev/null
"$batch" report "$work/phase" >/dev/null
cp "$work/phase/report/figure-final_segregation_coefficient.svg" docs/phase-diagram.svg
bash scripts/screenshot.sh docs/screenshot.png
node scripts/page_screenshot.mjs build docs/page.png
echo "pictures remade in docs/"
