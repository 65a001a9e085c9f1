#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A grid of 800,000 runs (--seeds 1-100000 --thresholds 0-7 --frames 1): how soon the
runner starts its first run, the memory it holds, the size of its records, and what
merging 16 shard folders of it costs. Run by hand (it writes about 4 GB of small files):

    python3 bench/experiment_scale.py build/bin/vellorin-batch [SCRATCH_FOLDER]

The shard folders' run files are written by this script from one real run file with each
run's parameters put in (running 800,000 runs would take hours); merge checks every one
of them against its run just the same.
"""
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SEEDS, THRESHOLDS, SHARDS = 100_000, 8, 16
GRID = ["--seeds", f"1-{SEEDS}", "--thresholds", f"0-{THRESHOLDS - 1}", "--frames", "1"]


def peak_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def first_run_and_memory(batch, folder):
    start = time.monotonic()
    process = subprocess.Popen([batch, *GRID, "--jobs", "2", "--out", str(folder)], stderr=subprocess.DEVNULL)
    runs = folder / "runs"
    first = None
    while first is None and process.poll() is None:
        if runs.is_dir() and any(not name.startswith(".") for name in os.listdir(runs)):
            first = time.monotonic() - start
        time.sleep(0.005)
    time.sleep(5)  # steady state: runs going on all cores
    peak = peak_kib(process.pid)
    process.send_signal(signal.SIGTERM)
    process.wait()
    records = {p.name: p.stat().st_size for p in [folder / "grid.json", *sorted((folder / "shards").glob("*.json"))]}
    return first, peak, records


def shard_folders(batch, scratch):
    """16 shard folders, each claimed and recorded by the runner, filled with run files."""
    template_folder = scratch / "template"
    subprocess.run([batch, "--seed", "1", "--frames", "1", "--out", str(template_folder)], check=True,
                   stderr=subprocess.DEVNULL)
    header, row = (template_folder / "runs" / "run-000001.csv").read_text().splitlines()
    measures = row.split(",", 6)[6]  # frame, moves and the measures
    folders = []
    for shard in range(1, SHARDS + 1):
        folder = scratch / f"shard{shard}"
        process = subprocess.Popen([batch, *GRID, "--jobs", "1", "--shard", f"{shard}/{SHARDS}", "--out", str(folder)],
                                   stderr=subprocess.DEVNULL)
        while not list((folder / "shards").glob(f"shard-{shard}-of-{SHARDS}-*.json")):
            time.sleep(0.01)
        process.send_signal(signal.SIGTERM)
        process.wait()
        folders.append(folder)
    # Each file recorded in its shard's manifest, as the runner records the files it writes
    # (the few runs the stopped process finished are written over, so their lines go).
    manifests = []
    for folder in folders:
        path = next((folder / "manifests").glob("shard-*.sha256"))
        grid_line = path.read_text().splitlines(keepends=True)[0]
        manifests.append(open(path, "w"))
        manifests[-1].write(grid_line)
    for run in range(1, SEEDS * THRESHOLDS + 1):
        seed, threshold = (run - 1) % SEEDS + 1, (run - 1) // SEEDS
        path = folders[(run - 1) % SHARDS] / "runs" / f"run-{run:06d}.csv"
        text = f"{header}\n{run},{seed},{seed},{threshold},,,{measures}\n"
        path.write_text(text)
        manifests[(run - 1) % SHARDS].write(f"{hashlib.sha256(text.encode()).hexdigest()}  runs/{path.name}\n")
    for manifest in manifests:
        manifest.close()
    return folders


# Runs a command in a process of its own, so that its children's peak memory is the merge's alone.
MEASURED = """
import resource, subprocess, sys, time
start = time.monotonic()
result = subprocess.run(sys.argv[1:], capture_output=True, text=True)
print(time.monotonic() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, result.returncode)
sys.stderr.write(result.stderr)
"""


def merge(batch, folders, out):
    result = subprocess.run([sys.executable, "-c", MEASURED, batch, "merge", *map(str, folders), "--out", str(out)],
                            capture_output=True, text=True)
    seconds, peak, status = result.stdout.split()
    if status != "0":
        sys.exit("merge failed: " + result.stderr)
    return float(seconds), int(peak), (out / "frames.csv").stat().st_size, (out / "metadata.json").stat().st_size


def main():
    batch = os.path.abspath(sys.argv[1])
    scratch = Path(tempfile.mkdtemp(prefix="experiment-scale-", dir=sys.argv[2] if len(sys.argv) > 2 else None))
    try:
        first, peak, records = first_run_and_memory(batch, scratch / "big")
        print(f"runner: first run file {first:.3f} s after launch; peak resident memory {peak / 1024:.1f} MB")
        for name, size in records.items():
            print(f"runner: record {name}: {size} bytes")
        folders = shard_folders(batch, scratch)
        seconds, merge_peak, frames_bytes, metadata_bytes = merge(batch, folders, scratch / "merged")
        print(f"merge of {SHARDS} shard folders, {SEEDS * THRESHOLDS} runs: {seconds:.1f} s; "
              f"peak resident memory {merge_peak / 1024:.1f} MB; frames.csv {frames_bytes / 1e6:.0f} MB; "
              f"metadata.json {metadata_bytes} bytes")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
