# SPDX-License-Identifier: Apache-2.0
"""A full 999-frame run from Python beside the same run in the core alone (core_bench).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py build/bin/core_bench
"""
import json
import statistics
import subprocess
import sys
import time

import vellorin

REPETITIONS = 3
SEED = 20261215  # core_bench's seed


def python_run(measure):
    sim = vellorin.Simulation(seed=SEED)
    start = time.perf_counter()
    sim.fill()
    sim.run(frames=vellorin.MAX_FRAMES, threshold=3, measure=measure)
    return time.perf_counter() - start


def core_run(core_bench):
    report = subprocess.run(
        [core_bench, "--benchmark_filter=FastFullRun", f"--benchmark_repetitions={REPETITIONS}", "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    times = [b["real_time"] for b in json.loads(report.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    return statistics.median(times)  # seconds: FastFullRun reports in seconds


def main():
    core = core_run(sys.argv[1] if len(sys.argv) > 1 else "build/bin/core_bench")
    bare = statistics.median(python_run(False) for _ in range(REPETITIONS))
    measured = statistics.median(python_run(True) for _ in range(REPETITIONS))
    print(f"core alone (core_bench FastFullRun), median of {REPETITIONS}: {core:.3f} s")
    print(f"Python, run(measure=False), median of {REPETITIONS}:          {bare:.3f} s  ({bare / core:.3f}x the core)")
    print(f"Python, run(measure=True), every measure every frame:  {measured:.3f} s")


if __name__ == "__main__":
    main()
