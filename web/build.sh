#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the page into the folder given (build/web): the core and the measures compiled to
# WebAssembly with Debian's clang for wasm32-wasi, beside the page's own files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/web}"
objects_dir="${out}-obj"
mkdir -p "$out" "$objects_dir"

sources=(core/run_options.cpp session/run_session.cpp output/result_tables.cpp output/chart_layout.cpp output/chart_svg.cpp output/run_chart.cpp core/model_settings.cpp core/settings_table.cpp core/general_model.cpp core/general_trials.cpp core/variant_trials.cpp core/relocation_trials.cpp core/rule_settled.cpp core/engines.cpp core/run_loop.cpp core/world_checkpoint.cpp session/run_command.cpp
  core/simulation.cpp core/world_grid.cpp core/run_trials.cpp core/scaled_view.cpp
  analysis/clusters.cpp analysis/world_tally.cpp analysis/measures.cpp analysis/model_measures.cpp analysis/measure_columns.cpp analysis/cell_account.cpp core/rule_in_words.cpp
  web/vellorin_wasm.cpp)
flags=(--target=wasm32-wasi --sysroot=/usr -O3 -std=c++20 -Wall -Wextra -fno-exceptions
  -msimd128 -mbulk-memory -mnontrapping-fptoint -DNDEBUG -I"$root")
objects=()
for source in "${sources[@]}"; do
  object="$objects_dir/$(echo "$source" | tr / _).o"
  if [ ! -e "$object" ] || [ "$root/$source" -nt "$object" ] || [ "$0" -nt "$object" ] ||
     [ -n "$(find "$root/core" "$root/analysis" "$root/session" "$root/output" -name '*.h' -newer "$object" -print -quit)" ]; then
    clang++-14 "${flags[@]}" -c "$root/$source" -o "$object"
  fi
  objects+=("$object")
done
clang++-14 --target=wasm32-wasi --sysroot=/usr -O3 -mexec-model=reactor -fno-exceptions \
  -Wl,--strip-all -Wl,-z,stack-size=1048576 -Wl,--initial-memory=33554432 \
  -Wl,--max-memory=2147483648 -Wl,--growable-table "${objects[@]}" -o "$out/vellorin.wasm"
cp "$root"/web/page/* "$out/"
# The same page as one file, for a folder or a USB stick (file://).
python3 "$root/web/single_file.py" "$out"
echo "built $out ($(du -sk "$out/vellorin.wasm" | cut -f1) KB of WebAssembly)"
