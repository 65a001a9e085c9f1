#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# `pip install .` as the README says it, for a Python user: a fresh venv over Debian's
# Python (with its numpy and pandas), a copy of the sources, no build isolation and no
# package index. The module imported from the venv must run a seed as vellorin-batch does.
# Usage: pip_package.sh SOURCE_DIR VELLORIN_BATCH
set -euo pipefail
source_dir=$1
batch=$2
scratch=$(mktemp -d /tmp/vellorin-pip.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The sources as a checkout has them: no build folders.
mkdir "$scratch/source"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=node_modules -cf - . | tar -C "$scratch/source" -xf -
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv" || fail "python3 -m venv (is python3-venv installed?)"
"$scratch/venv/bin/pip" install --no-build-isolation --no-index "$scratch/source" >"$scratch/pip.log" 2>&1 ||
  { tail -n 40 "$scratch/pip.log"; fail "pip install"; }
grep -q "Successfully installed vellorin-" "$scratch/pip.log" || { tail -n 20 "$scratch/pip.log"; fail "pip said nothing of vellorin"; }

"$batch" --seed 9 --frames 5 --threshold 40% --width 120 --height 80 --groups 3 --summary "$scratch/batch.csv"
cd /
"$scratch/venv/bin/python" - "$scratch/batch.csv" "$scratch/venv" <<'PY' || fail "the module from the venv"
import csv, sys
import vellorin
assert vellorin.__file__.startswith(sys.argv[2] + "/lib/"), vellorin.__file__
sim = vellorin.Simulation(seed=9, width=120, height=80, groups=3)
sim.fill()
table = sim.run(5, threshold="40%")
row = next(csv.DictReader(open(sys.argv[1])))
assert int(table["moves"].sum()) == int(row["total_moves"]), (table["moves"].sum(), row["total_moves"])
assert abs(table["like_share"].iloc[-1] - float(row["final_like_share"])) < 1e-6
print(f"{vellorin.__file__}: seed 9 equals vellorin-batch's run")
from importlib import metadata
assert metadata.metadata("vellorin")["License"] == "Apache-2.0", metadata.metadata("vellorin")["License"]
PY
# The stubs come with it, where type checkers look: mypy takes a right call and names a wrong keyword.
printf 'import vellorin\nsim = vellorin.Simulation(width=40, move_rule="unhappy", seed=3)\nsim.fill()\n' >"$scratch/right.py"
printf 'import vellorin\nsim = vellorin.Simulation(widht=40)\n' >"$scratch/wrong.py"
ls "$scratch"/venv/lib/python3*/site-packages/vellorin-stubs/__init__.pyi >/dev/null || fail "no stubs in the venv"
mypy --python-executable "$scratch/venv/bin/python" --ignore-missing-imports --no-error-summary "$scratch/right.py" ||
  fail "mypy refuses a right call"
wrong=$(mypy --python-executable "$scratch/venv/bin/python" --ignore-missing-imports --no-error-summary "$scratch/wrong.py" || true)
grep -q 'Unexpected keyword argument "widht" for "Simulation"; did you mean "width"?' <<<"$wrong" ||
  fail "mypy does not see the stubs: $wrong"
echo "pip install . into a fresh venv works, the module runs as the runner does, and mypy reads its stubs"
