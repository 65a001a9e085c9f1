#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Experiment folders at scale: runs a second with --out at 1,000 and 100,000 runs (the same
per run, or the folder is not flat), a single tiny run's wall time, and the time and peak
memory of report and verify on large folders (a 100,000-run one and a 5,000-run x 999-frame
one, whose frames.csv is 1.6 GB). Run by hand; --million adds a 1,000,000-run grid of 5 x 5
worlds (about 4 GB of small files):

    python3 bench/folder_scale.py build/bin/vellorin-batch [SCRATCH_FOLDER] [--million]

Figures are medians of interleaved repetitions (the machines are shared).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

# Runs a command in a process of its own, so that its children's peak memory is the command's alone.
MEASURED = """
import resource, subprocess, sys, time
start = time.monotonic()
result = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
print(time.monotonic() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, result.returncode)
sys.stderr.write(result.stderr[-2000:])
"""


def measured(*command):
    """(seconds, peak resident MB) of one command, which must succeed."""
    result = subprocess.run([sys.executable, "-c", MEASURED, *map(str, command)], capture_output=True, text=True)
    seconds, peak, status = result.stdout.split()
    if status != "0":
        sys.exit(f"{' '.join(map(str, command))} failed: {result.stderr}")
    return float(seconds), int(peak) / 1024


def grid(batch, folder, runs, side=10, frames=5, jobs=4):
    seeds = ["--seeds", f"1-{runs}"] if runs <= 100_000 else ["--seeds", "1-100000", "--vary",
                                                            "density=" + ",".join(str(0.5 + 0.05 * i) for i in range(runs // 100_000))]
    return measured(batch, *seeds, "--width", side, "--height", side, "--block-side", min(side, 10), "--frames", frames,
                    "--jobs", jobs, "--out", folder)


def main():
    arguments = [a for a in sys.argv[1:] if a != "--million"]
    batch = os.path.abspath(arguments[0])
    scratch = Path(tempfile.mkdtemp(prefix="folder-scale-", dir=arguments[1] if len(arguments) > 1 else None))
    try:
        rates = {1_000: [], 100_000: []}
        for repetition in range(3):
            for runs in rates:
                folder = scratch / f"g{runs}-{repetition}"
                rates[runs].append(runs / grid(batch, folder, runs)[0])
                if repetition < 2 or runs != 100_000:
                    shutil.rmtree(folder)
        for runs, rate in rates.items():
            print(f"--out, 10 x 10 worlds, 5 frames, --jobs 4: {runs} runs at {statistics.median(rate):,.0f} runs/s")
        print(f"100,000 runs against 1,000: {statistics.median(rates[100_000]) / statistics.median(rates[1_000]):.2f}x")
        single = [measured(batch, "--seed", seed, "--width", 10, "--height", 10, "--frames", 5, "--stats", "/dev/null")[0]
                  for seed in range(1, 21)]
        print(f"a single tiny run: {statistics.median(single) * 1000:.1f} ms wall")
        big = scratch / "g100000-2"
        for form in ("report", "verify"):
            seconds, peak = measured(batch, form, big)
            print(f"{form} of 100,000 runs: {seconds:.1f} s, peak {peak:.0f} MB")
        frames = scratch / "frames"
        grid(batch, frames, 5_000, frames=999, jobs=os.cpu_count())
        seconds, peak = measured(batch, "report", frames)
        size = (frames / "frames.csv").stat().st_size / 1e9
        print(f"report of 5,000 runs x 999 frames ({size:.1f} GB frames.csv): {seconds:.1f} s, peak {peak:.0f} MB")
        shutil.rmtree(frames)
        if "--million" in sys.argv:
            million = scratch / "million"
            seconds, peak = grid(batch, million, 1_000_000, side=5, jobs=8)
            print(f"1,000,000 runs of 5 x 5 worlds: {seconds:.0f} s ({1e6 / seconds:,.0f} runs/s), peak {peak:.0f} MB")
            for form in ("report", "verify"):
                seconds, peak = measured(batch, form, million)
                print(f"{form} of 1,000,000 runs: {seconds:.1f} s, peak {peak:.0f} MB")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
