#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
#SBATCH --job-name=vellorin-sweep
#SBATCH --cpus-per-task=2
#SBATCH --requeue
#SBATCH --signal=B:USR1@180
#SBATCH --open-mode=append
# One task of the sweep's array job: shard SLURM_ARRAY_TASK_ID of VELLORIN_SHARDS. The
# count travels with the job, so a task submitted again on its own (a retry: an array of
# one) still takes its own slice. Each run's results go into the shared folder as the run
# ends; a task run again skips the runs already there. submit.sh sets the variables below,
# and writes retry.sh into the results folder to submit tasks again with them.
#
# Stopping and coming back: Slurm sends SIGTERM when it preempts or requeues the task (or
# on scancel), and USR1 three minutes before its time limit (--signal above). Either way the
# runner is told to stop: it drops the run in progress, keeps every complete run and exits
# with 143. Before a time limit the task then requeues itself, and comes back to resume
# where it stopped; a preempted or requeued task comes back through --requeue.
set -euo pipefail
: "${VELLORIN_GRID:?is not set: submit.sh sets it; to run a task again use the retry.sh it wrote into the results folder}"
: "${VELLORIN_OUT:?is not set: submit.sh sets it; to run a task again use the retry.sh it wrote into the results folder}"
: "${VELLORIN_SHARDS:?is not set: submit.sh sets it; to run a task again use the retry.sh it wrote into the results folder}"

out_of_time=no
runner=
stop_runner() { [ -n "$runner" ] && kill -TERM "$runner" 2>/dev/null || true; }
trap 'out_of_time=yes; stop_runner' USR1
trap 'stop_runner' TERM

# VELLORIN_GRID stays unquoted: it is the grid's options, word by word.
# shellcheck disable=SC2086
"${VELLORIN_BATCH:-vellorin-batch}" $VELLORIN_GRID --shard "${SLURM_ARRAY_TASK_ID}/${VELLORIN_SHARDS}" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" --out "$VELLORIN_OUT" &
runner=$!
# A trapped signal ends `wait` early: wait again until the runner has really ended.
status=0
while :; do
  wait "$runner" && status=0 || status=$?
  kill -0 "$runner" 2>/dev/null || break
done
if [ "$status" -eq 143 ] && [ "$out_of_time" = yes ]; then
  echo "vellorin-sweep: stopped before the time limit; requeueing task ${SLURM_ARRAY_TASK_ID} to resume" >&2
  # In an array, the job id alone may name the whole array: requeue this task only.
  scontrol requeue "${SLURM_ARRAY_JOB_ID:-$SLURM_JOB_ID}${SLURM_ARRAY_JOB_ID:+_$SLURM_ARRAY_TASK_ID}"
fi
exit "$status"
