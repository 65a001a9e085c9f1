#!/bin/bash
# Submits a Vellorin sweep to Slurm: an array job whose tasks each run one shard of the
# grid (sweep.sbatch), and a merge job that starts when every task has ended well
# (merge.sbatch, --dependency=afterok). Edit the grid and the paths below, or set them in
# the environment, then run: bash cluster/submit.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The runs: any of vellorin-batch's grid options (see vellorin-batch --help).
GRID=${GRID:-"--seeds 1-100 --thresholds 0-7 --frames 999"}
# The results folder, on a file system that every node sees.
OUT=${OUT:-$PWD/vellorin-results}
# Array tasks, and cores for each (its runs at once).
SHARDS=${SHARDS:-16}
CPUS=${CPUS:-2}
# The runner, as the nodes find it.
BATCH=${BATCH:-vellorin-batch}
# Anything else for sbatch, such as "--partition=short --time=02:00:00".
SBATCH_OPTIONS=${SBATCH_OPTIONS:-}

mkdir -p "$OUT"
export VELLORIN_GRID=$GRID VELLORIN_OUT=$OUT VELLORIN_BATCH=$BATCH
# shellcheck disable=SC2086
array=$(sbatch --parsable $SBATCH_OPTIONS --array=1-"$SHARDS" --cpus-per-task="$CPUS" \
  --output="$OUT/slurm-sweep-%A_%a.out" "$here/sweep.sbatch")
array=${array%%;*}
# shellcheck disable=SC2086
merge=$(sbatch --parsable $SBATCH_OPTIONS --dependency=afterok:"$array" --kill-on-invalid-dep=yes \
  --output="$OUT/slurm-merge-%j.out" "$here/merge.sbatch")
merge=${merge%%;*}
echo "sweep: array job $array of $SHARDS tasks; merge: job $merge; results in $OUT"
