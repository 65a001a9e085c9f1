#!/bin/bash
#SBATCH --job-name=vellorin-sweep
#SBATCH --cpus-per-task=2
# One task of the sweep's array job: shard SLURM_ARRAY_TASK_ID of VELLORIN_SHARDS. The
# count travels with the job, so a task submitted again on its own (a retry: an array of
# one) still takes its own slice. Each run's results go into the shared folder as the run
# ends; a task run again skips the runs already there. submit.sh sets the variables below,
# and writes retry.sh into the results folder to submit tasks again with them.
set -euo pipefail
: "${VELLORIN_GRID:?is not set: submit.sh sets it; to run a task again use the retry.sh it wrote into the results folder}"
: "${VELLORIN_OUT:?is not set: submit.sh sets it; to run a task again use the retry.sh it wrote into the results folder}"
: "${VELLORIN_SHARDS:?is not set: submit.sh sets it; to run a task again use the retry.sh it wrote into the results folder}"
# VELLORIN_GRID stays unquoted: it is the grid's options, word by word.
# shellcheck disable=SC2086
exec "${VELLORIN_BATCH:-vellorin-batch}" $VELLORIN_GRID --shard "${SLURM_ARRAY_TASK_ID}/${VELLORIN_SHARDS}" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" --out "$VELLORIN_OUT"
