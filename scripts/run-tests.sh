#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every test: the release build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer in a second build directory.
set -euo pipefail
build=${1:-build}
asan_build=${2:-build-asan}
jobs=$(nproc)

# Qt wants a private runtime directory; as root there is none by default.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -un)}
install -d -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

echo "== tests (release)"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== the static runner (make static-batch), alone in an empty root"
make --no-print-directory static-batch >/dev/null
status=0
bash tests/install/static_runner.sh build-static/bin/vellorin-batch "$build/bin/vellorin-batch" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"

echo "== tests (address and undefined-behaviour sanitizers)"
# The Python module is left out here: a sanitized extension needs the runtime preloaded
# into the interpreter; its tests run in the release build above, as do the page's.
cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORIN_SANITIZE=ON \
  -DVELLORIN_BENCHMARKS=OFF -DVELLORIN_PYTHON=OFF -DVELLORIN_WEB=OFF >/dev/null
cmake --build "$asan_build" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan_build" --output-on-failure -j "$jobs"

echo "== fuzzing the bitmap loader and the core (${FUZZ_SECONDS:=45} s, clang libFuzzer with AddressSanitizer)"
fuzz_build=${3:-build-fuzz}
CXX=clang++ cmake -S . -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORIN_FUZZ=ON \
  -DVELLORIN_BENCHMARKS=OFF -DVELLORIN_WEB=OFF >/dev/null
cmake --build "$fuzz_build" -j "$jobs"
corpus="$fuzz_build/corpus"
rm -rf "$corpus" && mkdir -p "$corpus"
"$fuzz_build/bin/make-fuzz-seeds" "$corpus"
"$fuzz_build/bin/bitmap_load_fuzzer" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=4096 \
  -artifact_prefix="$fuzz_build/" "$corpus" 2>"$fuzz_build/fuzz.log" || {
  tail -n 40 "$fuzz_build/fuzz.log"
  echo "fuzz: the bitmap loader crashed; the input is in $fuzz_build/"
  exit 1
}
grep -E 'cov: [0-9]+' "$fuzz_build/fuzz.log" | tail -n 1 | sed 's/^/fuzz: edges and features: /'
grep -E 'Done [0-9]+ runs' "$fuzz_build/fuzz.log" | tail -n 1 | sed 's/^/fuzz: /'
