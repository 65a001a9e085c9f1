#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
#SBATCH --job-name=vellorin-merge
#SBATCH --cpus-per-task=1
# Runs once every task of the array has ended well: joins the runs into summary.csv and
# frames.csv, and fails, naming them, if any run of the grid is missing.
set -euo pipefail
exec "${VELLORIN_BATCH:-vellorin-batch}" merge "$VELLORIN_OUT"
