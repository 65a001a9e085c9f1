#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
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
export VELLORIN_GRID=$GRID VELLORIN_OUT=$OUT VELLORIN_BATCH=$BATCH VELLORIN_SHARDS=$SHARDS

# retry.sh: submits tasks of this sweep again (bash retry.sh 5, or 3,7-9) with this
# sweep's variables, and the merge after them.
{
  echo '#!/bin/bash'
  echo "# Runs tasks of the sweep in $OUT again, then merges: bash retry.sh 5 (or 3,7-9)."
  echo 'set -euo pipefail'
  echo '[ $# -eq 1 ] || { echo "usage: bash retry.sh TASKS, such as 5 or 3,7-9" >&2; exit 2; }'
  printf 'export VELLORIN_GRID=%q VELLORIN_OUT=%q VELLORIN_BATCH=%q VELLORIN_SHARDS=%q\n' \
    "$GRID" "$OUT" "$BATCH" "$SHARDS"
  printf 'array=$(sbatch --parsable %s --array="$1" --cpus-per-task=%q --output=%q %q)\n' \
    "$SBATCH_OPTIONS" "$CPUS" "$OUT/slurm-sweep-%A_%a.out" "$here/sweep.sbatch"
  echo 'array=${array%%;*}'
  printf 'merge=$(sbatch --parsable %s --dependency=afterok:"$array" --kill-on-invalid-dep=yes --output=%q %q)\n' \
    "$SBATCH_OPTIONS" "$OUT/slurm-merge-%j.out" "$here/merge.sbatch"
  echo 'echo "tasks $1 again: array job $array; merge: job ${merge%%;*}"'
} > "$OUT/retry.sh"

# shellcheck disable=SC2086
array=$(sbatch --parsable $SBATCH_OPTIONS --array=1-"$SHARDS" --cpus-per-task="$CPUS" \
  --output="$OUT/slurm-sweep-%A_%a.out" "$here/sweep.sbatch")
array=${array%%;*}
# shellcheck disable=SC2086
merge=$(sbatch --parsable $SBATCH_OPTIONS --dependency=afterok:"$array" --kill-on-invalid-dep=yes \
  --output="$OUT/slurm-merge-%j.out" "$here/merge.sbatch")
merge=${merge%%;*}
echo "sweep: array job $array of $SHARDS tasks; merge: job $merge; results in $OUT"
echo "to run a failed task again (task 5, say) and merge: bash $OUT/retry.sh 5"
echo "to merge by hand: ${BATCH} merge $OUT"
