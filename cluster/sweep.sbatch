#!/bin/bash
#SBATCH --job-name=vellorin-sweep
#SBATCH --cpus-per-task=2
# One task of the sweep's array job. vellorin-batch takes its slice of the grid from
# SLURM_ARRAY_TASK_ID itself and writes each run's results into the shared folder as the
# run ends; a task that is run again skips the runs already there. submit.sh sets the
# variables below.
set -euo pipefail
# VELLORIN_GRID stays unquoted: it is the grid's options, word by word.
# shellcheck disable=SC2086
exec "${VELLORIN_BATCH:-vellorin-batch}" $VELLORIN_GRID --jobs "${SLURM_CPUS_PER_TASK:-1}" --out "$VELLORIN_OUT"
