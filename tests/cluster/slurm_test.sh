#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# A real Slurm on this machine: munged and the two Slurm daemons started here on loopback
# with private sockets, ports and folders, the shipped submit script run against them, and
# its merged results compared with the same grid run on one machine without shards.
# Usage: slurm_test.sh VELLORIN_BATCH SOURCE_DIR. Exit 77 (skipped) when not root.
set -euo pipefail
batch=$1
source_dir=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: Slurm's daemons must run as root here"
  exit 77
fi
for tool in munged mungekey slurmctld slurmd sbatch sinfo squeue scontrol; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh"; exit 1; }
done

work=$(mktemp -d /tmp/vellorin-slurm.XXXXXX)
chmod 711 "$work"  # munged wants its socket's folder searchable by all, writable by none
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "${keep:-}" != yes ]; then rm -rf "$work"; fi
}
trap stop EXIT
fail() {
  echo "FAILED: $*"
  for log in "$work"/*.log; do echo "--- $log"; tail -n 20 "$log"; done
  keep=yes
  exit 1
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# munge, on a private socket with its own key.
mungekey --create --keyfile="$work/munge.key" --force
chmod 400 "$work/munge.key"
munged --foreground --socket="$work/munge.sock" --key-file="$work/munge.key" --pid-file="$work/munged.pid" \
  --log-file="$work/munged.log" --seed-file="$work/munged.seed" 2>"$work/munged-start.log" &
pids+=($!)

node=$(hostname -s)
mkdir -p "$work/state" "$work/spool"
cat > "$work/slurm.conf" <<CONF
ClusterName=vellorintest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
# cred_expire: a requeued job waits this long (not the default two minutes) to start again.
AuthInfo=socket=$work/munge.sock,cred_expire=10
CredType=cred/munge
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf

for i in $(seq 50); do [ -S "$work/munge.sock" ] && break; sleep 0.1; done
[ -S "$work/munge.sock" ] || fail "munged did not start"
started=$(date +%s%3N)
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld-console.log" 2>&1 &
pids+=($!)
slurmd -D -N "$node" -f "$SLURM_CONF" >"$work/slurmd-console.log" 2>&1 &
pids+=($!)
for i in $(seq 300); do
  state=$(sinfo -h -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.1
done
[ "$state" = idle ] || fail "the node never became idle (state: '$state')"
echo "slurm: node idle after $(( $(date +%s%3N) - started )) ms"

# The shipped script, as a user runs it, with the grid and paths set from outside.
grid="--seeds 1-6 --thresholds 2,5 --frames 5"
GRID=$grid OUT=$work/results SHARDS=4 CPUS=1 BATCH=$batch bash "$source_dir/cluster/submit.sh" >"$work/submit.out" ||
  fail "submit.sh"
cat "$work/submit.out"
for i in $(seq 1200); do
  [ -z "$(squeue -h 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(squeue -h)" ] || fail "jobs still queued: $(squeue -h)"
echo "slurm: every job ended $(( $(date +%s%3N) - started )) ms after the daemons started"
for table in summary.csv frames.csv metadata.json; do
  [ -f "$work/results/$table" ] || fail "the merge job wrote no $table"
done
# One record per task, named by its slice, start and process id.
shards=$(ls "$work/results/shards" | sed -E 's/-[0-9TZ]+-[0-9]+\.json$/.json/')
[ "$shards" = "$(printf 'shard-%d-of-4.json\n' 1 2 3 4)" ] || fail "shard records: $shards"

# shellcheck disable=SC2086
"$batch" $grid --out "$work/local" >/dev/null || fail "the same grid on one machine"
cmp "$work/results/summary.csv" "$work/local/summary.csv" || fail "summary.csv differs"
cmp "$work/results/frames.csv" "$work/local/frames.csv" || fail "frames.csv differs"
python3 - "$work/results/metadata.json" "$work/local/metadata.json" <<'PY' || fail "metadata differs"
import json, sys
merged, local = (json.load(open(path)) for path in sys.argv[1:])
assert merged["grid"] == local["grid"], "grid"
assert merged["files"] == local["files"], "files"
assert len(merged["processes"]) == 4 and all(p["shard"]["from"] == "--shard" for p in merged["processes"])
PY
echo "slurm: 4 array tasks and the merge job gave the single machine's results, byte for byte"

# A failed task, run again by the retry command submit.sh printed: shard 2 of 4 (runs 2, 6,
# 10) as an array of one task, which must still take its own slice, then the merge.
retry=$(grep -o "bash [^ ]*retry.sh" "$work/submit.out" | head -n 1)
[ -n "$retry" ] || fail "submit.sh printed no retry command"
rm -f "$work/results/runs/run-000002.csv" "$work/results/runs/run-000006.csv" "$work/results/runs/run-000010.csv" \
  "$work/results/summary.csv" "$work/results/frames.csv"
(cd "$work" && env -u VELLORIN_GRID -u VELLORIN_OUT -u VELLORIN_SHARDS $retry 2) || fail "the retry command"
for i in $(seq 1200); do
  [ -z "$(squeue -h 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(squeue -h)" ] || fail "retry jobs still queued: $(squeue -h)"
for run in 2 6 10; do
  [ -f "$work/results/runs/$(printf 'run-%06d.csv' $run)" ] || fail "the retried task did not redo run $run"
done
cmp "$work/results/summary.csv" "$work/local/summary.csv" || fail "summary.csv differs after the retry"
cmp "$work/results/frames.csv" "$work/local/frames.csv" || fail "frames.csv differs after the retry"
[ "$(ls "$work/results/shards" | grep -c '^shard-2-of-4-')" = 2 ] || fail "the retry is not on record as shard 2 of 4"
echo "slurm: the printed retry command redid task 2 as shard 2 of 4, and the merge matched again"

# Requeues, on a sweep long enough to be caught mid-run. Task 1 is requeued by Slurm while
# it runs (scontrol requeue: SIGTERM, then back into the queue). Task 2 gets the warning
# that --signal sends before a time limit (USR1 to the batch shell, sent here by scancel),
# stops its runner and requeues itself. Both come back, resume, and the merge equals one
# machine's results byte for byte.
wait_for_file() {
  for i in $(seq 600); do
    [ -f "$1" ] && return 0
    sleep 0.1
  done
  fail "$1 never appeared"
}
task_state() { squeue -h -j "$1" -o %T 2>/dev/null | head -n 1; }
grid="--seeds 1-8 --frames 600 --threshold 3"
GRID=$grid OUT=$work/requeued SHARDS=2 CPUS=1 BATCH=$batch bash "$source_dir/cluster/submit.sh" >"$work/submit-requeue.out" ||
  fail "submit.sh for the requeue test"
array=$(sed -n 's/^sweep: array job \([0-9]*\) .*/\1/p' "$work/submit-requeue.out")
[ -n "$array" ] || fail "no array job in: $(cat "$work/submit-requeue.out")"
wait_for_file "$work/requeued/runs/run-000001.csv"
scontrol requeue "${array}_1" || fail "scontrol requeue ${array}_1"
wait_for_file "$work/requeued/runs/run-000002.csv"
[ "$(task_state "${array}_2")" = RUNNING ] || fail "task 2 is not running: $(task_state "${array}_2")"
scancel --batch --signal=USR1 "${array}_2" || fail "scancel --signal=USR1 ${array}_2"
for i in $(seq 1800); do
  [ -z "$(squeue -h 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(squeue -h)" ] || fail "requeued jobs still queued: $(squeue -h)"
[ -f "$work/requeued/summary.csv" ] || fail "the merge after the requeues wrote no summary.csv"
for task in 1 2; do
  # The stopped process and the resumed one are both on record.
  [ "$(ls "$work/requeued/shards" | grep -c "^shard-$task-of-2-")" = 2 ] ||
    fail "task $task: records $(ls "$work/requeued/shards")"
done
said=$(cat "$work/requeued/slurm-sweep-${array}_2.out")
grep -q "Interrupted: [0-3] of 4 runs complete in $work/requeued; run the same command to resume" <<<"$said" ||
  fail "task 2 did not say what was complete: $said"
grep -q "requeueing task 2" <<<"$said" || fail "task 2 did not requeue itself: $said"
! grep -q "${array}_1" <<<"$said" || fail "task 2 requeued more than itself: $said"
# shellcheck disable=SC2086
"$batch" $grid --out "$work/requeued-local" >/dev/null || fail "the requeue grid on one machine"
cmp "$work/requeued/summary.csv" "$work/requeued-local/summary.csv" || fail "summary.csv differs after the requeues"
cmp "$work/requeued/frames.csv" "$work/requeued-local/frames.csv" || fail "frames.csv differs after the requeues"
python3 - "$work/requeued/metadata.json" <<'PY' || fail "the requeued sweep's records"
import json, sys
processes = json.load(open(sys.argv[1]))["processes"]
assert len(processes) == 4, len(processes)
assert sum(p["runs_done"] for p in processes) == 8, [p["runs_done"] for p in processes]
PY
echo "slurm: a task requeued by scontrol and a task warned of its time limit both resumed, and the merge matched"
