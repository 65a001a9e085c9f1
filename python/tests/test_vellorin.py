# SPDX-License-Identifier: Apache-2.0
"""The Python module against the runner, the bitmap loader and its own promises."""
import json
import os
import re
import signal
import struct
import subprocess
import threading
from pathlib import Path

import matplotlib.image
import numpy as np
import pandas as pd
import pytest

import vellorin

BATCH = os.environ["VELLORIN_BATCH"]
SOURCE = Path(os.environ["VELLORIN_SOURCE"])
COLOURS = {(255, 255, 255): 0, (255, 0, 0): 1, (0, 255, 0): 2, (0, 0, 255): 3, (255, 200, 0): 4, (160, 0, 200): 5,
           (0, 170, 170): 6}


def run_batch(*arguments):
    subprocess.run([BATCH, *map(str, arguments)], check=True, capture_output=True)


def runner_table(path):
    """A table the runner wrote, as vellorin's DataFrames hold it (switches as bools, shares as fractions)."""
    return vellorin._typed(pd.read_csv(path, keep_default_na=False, na_values=[""]))


def world_from_png(path):
    rgb = np.rint(matplotlib.image.imread(path)[:, :, :3] * 255).astype(int)
    world = np.full(rgb.shape[:2], -1)
    for colour, state in COLOURS.items():
        world[(rgb == colour).all(axis=2)] = state
    assert (world >= 0).all()
    return world


def write_bmp(path, red):
    """A 24-bit bottom-up bitmap whose red channel is `red` ([y, x]), green and blue fixed."""
    height, width = red.shape
    row_bytes = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            row += bytes((40, 90, int(red[y, x])))
        pixels += row + bytes(row_bytes - len(row))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    Path(path).write_bytes(header + info + pixels)


def test_a_run_gives_the_runners_world_and_measures(tmp_path):
    run_batch("--seed", 42, "--frames", 3, "--threshold", 3, "--image", tmp_path / "w.png", "--stats", tmp_path / "s.csv")
    sim = vellorin.Simulation(seed=42)
    sim.fill()
    frames = sim.run(frames=3, threshold=3)

    assert sim.world.shape == (vellorin.WORLD_SIZE, vellorin.WORLD_SIZE)
    assert sim.world.dtype == np.uint8
    np.testing.assert_array_equal(sim.world, world_from_png(tmp_path / "w.png"))

    expected = pd.read_csv(tmp_path / "s.csv")
    assert list(expected.columns[:6]) == ["run", "seed", "run_seed", "threshold", "map", "map_sha256"]
    parameters = list(expected.columns[: list(expected.columns).index("frame")])  # the run's and its model's
    expected = expected.drop(columns=parameters + ["ended_by"])  # how the run ended: the summary's
    expected = expected.dropna(axis=1, how="all")  # the columns of groups 4 to 6, which this model lacks
    assert list(frames.columns) == list(expected.columns)
    assert list(frames["frame"]) == [0, 1, 2, 3]  # the world it started from, then each frame
    for column in expected.columns:
        np.testing.assert_allclose(frames[column], expected[column], atol=5e-7, err_msg=column)


def test_measure_of_any_world_equals_the_simulations_own():
    sim = vellorin.Simulation(seed=7)
    sim.fill()
    sim.run(frames=2, threshold=2, measure=False)
    world = np.array(sim.world)
    assert vellorin.measure(world, threshold=2) == sim.measure(threshold=2)
    # Again and again: each call reads the world it was given, not memory freed by the last.
    odd = np.random.default_rng(1).integers(0, 3, (50, 60)).astype(np.int32)
    assert all(vellorin.measure(odd)["agents_group1"] == np.count_nonzero(odd == 1) for _ in range(5))
    names = set(vellorin.measure(world))
    assert names <= set(vellorin.MEASURES)
    assert {"agents_group3", "exposure_3_1"} <= names and not {"agents_group4", "exposure_1_4"} & names
    stripes = np.tile(np.array([1, 2, 3, 0], dtype=np.int32), (500, 125))  # [y, x]: columns alternate
    measures = vellorin.measure(stripes)
    assert measures["clusters"] == 375  # every non-empty column, wrapping top to bottom
    # Like: above and below. Occupied: those and the 3 of each occupied side column,
    # which groups 1 and 3 have on one side (empty on the other) and group 2 on both.
    assert measures["like_share"] == pytest.approx((2 + 2 + 2) / (5 + 8 + 5))


def test_cluster_sizes_count_each_groups_clusters_by_size_on_a_torus_and_a_board():
    for edges, expected in (("wrap", [(1, 20, 1), (2, 80, 1)]), ("bounded", [(1, 10, 2), (2, 80, 1)])):
        sim = vellorin.Simulation(width=10, height=10, groups=2, edges=edges)
        world = np.full((10, 10), 2, dtype=np.uint8)
        world[:, [0, 9]] = 1  # [y, x]: group 1 on the first and last columns
        sim.world = world
        sizes = sim.cluster_sizes()
        assert list(sizes.columns) == ["group", "agents", "clusters"]
        assert [tuple(row) for row in sizes.itertuples(index=False)] == expected
        assert sizes.clusters.sum() == sim.measure()["clusters"]
    sim = vellorin.Simulation(seed=4)
    sim.fill()
    sizes = sim.cluster_sizes("von-neumann")
    assert (sizes.agents * sizes.clusters).groupby(sizes.group).sum().tolist() == [
        sim.measure()[f"agents_group{g}"] for g in (1, 2, 3)]


def test_measure_of_a_world_of_any_shape_gives_the_runners_numbers(tmp_path):
    # Odd sides, two groups, a von Neumann neighbourhood of radius 2, a share demand, ragged
    # blocks and four-neighbour clusters: the runner's last row for its own final world.
    settings = {"width": 37, "height": 23, "groups": 2, "neighbourhood": "von-neumann", "radius": 2}
    options = [word for name, value in settings.items() for word in ("--" + name, value)]
    run_batch("--seed", 5, "--frames", 3, "--threshold", "40%", "--block-side", 7, "--cluster-neighbourhood",
              "von-neumann", *options, "--image", tmp_path / "w.png", "--stats", tmp_path / "s.csv")
    world = world_from_png(tmp_path / "w.png")
    assert world.shape == (23, 37)
    del settings["width"], settings["height"]
    measures = vellorin.measure(world, threshold="40%", block_side=7, cluster_neighbourhood="von-neumann", **settings)
    last = pd.read_csv(tmp_path / "s.csv").iloc[-1]
    for name, value in measures.items():
        assert value == pytest.approx(last[name], abs=5e-7), name
    # The groups follow the world; four-neighbour clusters are never fewer than eight-neighbour ones.
    assert vellorin.measure(world, **settings)["agents_group2"] == measures["agents_group2"]
    assert measures["clusters"] >= vellorin.measure(world, **settings)["clusters"]


def test_a_map_from_numpy_runs_like_the_same_map_from_a_bitmap(tmp_path):
    y, x = np.mgrid[0:500, 0:500]
    red = (x * 255 // 499 + y) % 256
    write_bmp(tmp_path / "map.bmp", red)
    from_bitmap = vellorin.threshold_map_from_bmp(str(tmp_path / "map.bmp"))
    np.testing.assert_array_equal(from_bitmap, red // 35)

    runs = []
    for threshold_map in (red // 35, from_bitmap):
        sim = vellorin.Simulation(fill_seed=12, run_seed=13)
        sim.fill()
        sim.threshold_map = threshold_map
        runs.append((sim.run(frames=2, use_map=True), np.array(sim.world)))
    pd.testing.assert_frame_equal(runs[0][0], runs[1][0])
    np.testing.assert_array_equal(runs[0][1], runs[1][1])

    run_batch("--fill-seed", 12, "--run-seed", 13, "--frames", 2, "--map", tmp_path / "map.bmp", "--image", tmp_path / "w.png")
    np.testing.assert_array_equal(runs[0][1], world_from_png(tmp_path / "w.png"))


def test_the_world_is_a_read_only_array():
    sim = vellorin.Simulation(seed=1)
    sim.fill()
    with pytest.raises(ValueError):
        sim.world[0, 0] = 3


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.run(frames=0), ValueError, "frames must be a whole number from 1 to 1000000, not 0"),
        (lambda s: s.run(frames=1_000_001), ValueError, "frames must be a whole number from 1 to 1000000, not 1000001"),
        (lambda s: s.run(frames=2, record_every=2**63), ValueError,
         "record_every must be a whole number of frames from 1 to 1000000, not 9223372036854775808"),
        (lambda s: vellorin.Simulation(width=2**31), ValueError, "the width must be 5..40000, not 2147483648"),
        (lambda s: vellorin.Simulation(width=4), ValueError, "the width must be 5..40000, not 4"),
        (lambda s: vellorin.Simulation(group_shares=[0, 0, 0]), ValueError, "the group shares add up to 0"),
        (lambda s: vellorin.Simulation(groups=2, group_shares=[1, 1, 1]), ValueError, "group-shares gives 3 values for 2 groups"),
        (lambda s: vellorin.Simulation(density=0.1234567), ValueError, "density must have at most 6 decimals"),
        (lambda s: vellorin.Simulation(density=1.5), ValueError, "the density must be a number from 0 to 1"),
        (lambda s: vellorin.Simulation(radius=3, width=6), ValueError, "at least 2 x radius + 1 = 7"),
        (lambda s: vellorin.Simulation(neighbourhood="hexagonal"), ValueError, "must be one of moore, von-neumann"),
        (lambda s: vellorin.Simulation(colour="red"), TypeError, "unexpected keyword argument 'colour'"),
        (lambda s: s.run(frames=1, threshold="120%"), ValueError, "a share must be 0% to 100%"),
        (lambda s: s.run(frames=1, threshold=[1, 2]), ValueError, "group-thresholds gives 2 values for 3 groups"),
        (lambda s: s.run(frames=1, stop_when="never-ever"), ValueError, "stop_when: stop-when must be one of"),
        (lambda s: s.run(frames=1, threshold=9), ValueError, "the demand of group 1 must be a count 0..8, not 9"),
        (lambda s: s.run(frames=1, block_side=501), ValueError, "the block side must be 1..500 for a world of 500 x 500"),
        (lambda s: s.run(frames=1, cluster_neighbourhood="hex"), ValueError, "cluster_neighbourhood must be"),
        (lambda s: setattr(s, "threshold_map", np.zeros((500, 499), int)), ValueError, "shape"),
        (lambda s: setattr(s, "threshold_map", np.full((500, 500), 8)), ValueError, "values must be 0..7"),
        (lambda s: setattr(s, "threshold_map", np.zeros((500, 500))), TypeError, "integers"),
        (lambda s: setattr(s, "world", np.full((500, 500), -1)), ValueError, "values must be 0..3"),
        (lambda s: vellorin.measure(np.zeros((3, 3), int)), ValueError, "5..40000 cells each way, not (3, 3)"),
        (lambda s: vellorin.measure(np.zeros((9, 9, 2), int)), ValueError, "a 2-D array"),
        (lambda s: vellorin.measure(np.zeros((500, 500), int), threshold=9), ValueError, "a count 0..8, not 9"),
        (lambda s: vellorin.measure(np.zeros((500, 500), int), threshold=-1), ValueError, "not '-1'"),
        (lambda s: vellorin.measure(np.full((30, 20), 4), groups=3), ValueError, "values must be 0..3; found 4"),
        (lambda s: vellorin.measure(np.zeros((30, 20), int), width=20), TypeError, "from the world's shape"),
        (lambda s: vellorin.measure(np.zeros((30, 20), int), block_side=31), ValueError, "1..30 for a world of 20 x 30"),
        (lambda s: s.measure(threshold=9), ValueError, "the demand of group 1 must be a count 0..8, not 9"),
        (lambda s: setattr(s, "world", np.full((500, 500), 2**63, np.uint64)), ValueError, "found 9223372036854775808 at"),
        (lambda s: setattr(s, "world", np.full((500, 500), -5, np.int8)), ValueError, "found -5 at"),
        (lambda s: vellorin.Simulation(seed=1, fill_seed=2), ValueError, "not both"),
        (lambda s: vellorin.Simulation(seed=-1), ValueError, "seed must be a whole number from 0 to 4294967295, not -1"),
        (lambda s: vellorin.Simulation(seed=2**32), ValueError,
         "seed must be a whole number from 0 to 4294967295, not 4294967296"),
        (lambda s: setattr(s, "run_seed", 2**32), ValueError, "run_seed must be a whole number from 0 to 4294967295"),
        (lambda s: vellorin.threshold_map_from_bmp("/nonexistent/map.bmp"), vellorin.BitmapError, "Cannot open file"),
        (lambda s: vellorin.threshold_map_from_bmp("/dev/null"), vellorin.BitmapError, "Scan line index out of range"),
        (lambda s: vellorin.threshold_map_from_bmp(__file__), vellorin.BitmapError, "Bitmap image is not valid"),
    ],
)
def test_bad_input_raises_a_clear_exception(call, error, message):
    sim = vellorin.Simulation(seed=3)
    with pytest.raises(error, match=re.escape(message)):
        call(sim)


def test_ctrl_c_stops_a_run_after_the_current_frame():
    sim = vellorin.Simulation(seed=4)
    sim.fill()
    # Ctrl-C pressed during frame 6 (sent from frame 5's callback, seen after frame 6's).
    press = lambda s, frame: os.kill(os.getpid(), signal.SIGINT) if frame == 5 else None
    with pytest.raises(KeyboardInterrupt):
        sim.run(frames=999, threshold=3, on_frame=press)
    assert 5 <= sim.frames_run <= 6
    # The world is the one those frames made, no more and no less.
    same = vellorin.Simulation(seed=4)
    same.fill()
    same.run(frames=sim.frames_run, threshold=3, measure=False)
    np.testing.assert_array_equal(sim.world, same.world)
    assert same.frames_run == sim.frames_run


SETTINGS = dict(width=37, height=23, groups=6, group_shares=[1, 2, 3, 1, 2, 3], density=0.8, radius=2,
                neighbourhood="von-neumann", move_rule="unhappy")
SIX_COLOURS = {(255, 255, 255): 0, (255, 0, 0): 1, (0, 255, 0): 2, (0, 0, 255): 3, (255, 200, 0): 4,
               (160, 0, 200): 5, (0, 170, 170): 6}


def test_model_settings_give_the_runners_world(tmp_path):
    run_batch("--seed", 8, "--frames", 3, "--threshold", "40%", "--width", 37, "--height", 23, "--groups", 6,
              "--group-shares", "1,2,3,1,2,3", "--density", "0.8", "--radius", 2, "--neighbourhood", "von-neumann",
              "--move-rule", "unhappy", "--image", tmp_path / "w.png")
    sim = vellorin.Simulation(seed=8, **SETTINGS)
    sim.fill()
    frames = sim.run(frames=3, threshold="40%")
    assert sim.world.shape == (23, 37) and (sim.width, sim.height) == (37, 23)
    rgb = np.rint(matplotlib.image.imread(tmp_path / "w.png")[:, :, :3] * 255).astype(int)
    expected = np.array([[SIX_COLOURS[tuple(pixel)] for pixel in row] for row in rgb])
    np.testing.assert_array_equal(sim.world, expected)
    assert "agents_group6" in frames.columns and frames["agents_group6"].iloc[-1] == (expected == 6).sum()


def test_run_then_step_is_one_longer_run():
    whole = vellorin.Simulation(seed=12, width=40, height=30, groups=2)
    whole.fill()
    longer = whole.run(frames=6, threshold=[2, "25%"])
    parts = vellorin.Simulation(seed=12, width=40, height=30, groups=2)
    parts.fill()
    first = parts.run(frames=2, threshold=[2, "25%"])
    rest = parts.step(frames=4, threshold=[2, "25%"])
    np.testing.assert_array_equal(parts.world, whole.world)
    np.testing.assert_array_equal(list(first["moves"]) + list(rest["moves"]), list(longer["moves"]))


def test_the_runs_account_refuses_what_does_not_apply_with_its_reason():
    sim = vellorin.Simulation(seed=5, width=30, height=20, groups=2, density=0.7, move_rule="unhappy-any")
    with pytest.raises(ValueError, match="No run is going on"):
        sim.change("threshold", "30%")
    sim.fill()
    sim.run(3, threshold="30%", stop_when="content")
    sim.step(2)  # the run's demand and stop rule go on
    with pytest.raises(ValueError, match="width shapes the world"):
        sim.change("width", 40)
    with pytest.raises(ValueError, match="use_map cannot change during a run"):
        sim.step(1, use_map=True)
    assert "--frames 5 " in sim.command() and "--stop-when content" in sim.command()
    sim.run(500, threshold="25%", stop_when="content")
    assert sim.ended_by == "content"
    with pytest.raises(ValueError, match=r"the run ended by its stop rule \(content\)"):
        sim.step(1)
    sim.world = sim.world  # set by hand: no fill seed makes it
    sim.run(2, threshold=2)
    with pytest.raises(ValueError, match="did not start from a world just filled"):
        sim.command()
    assert sim.measures_csv().count("\n") == 4  # the header, the start and two frames, made again from the world set


def test_a_stop_rule_ends_the_run_early():
    sim = vellorin.Simulation(seed=3, width=20, height=20, groups=2, density=0.6, move_rule="unhappy-any")
    sim.fill()
    frames = sim.run(frames=500, threshold="25%", stop_when="content")
    assert 0 < sim.frames_run < 500 and len(frames) == sim.frames_run + 1
    assert frames["unhappy_share"].iloc[-1] == 0 and (frames["unhappy_share"].iloc[:-1] > 0).all()


def test_record_every_gives_the_worlds_of_those_frames_and_the_last():
    sim = vellorin.Simulation(seed=8, width=30, height=20, groups=3)
    sim.fill()
    frames, worlds = sim.run(frames=11, threshold=3, record_every=4)
    assert worlds.shape == (3, 20, 30) and worlds.dtype == np.uint8
    assert list(frames.loc[frames["snapshot_frame"], "frame"]) == [4, 8, 11]
    np.testing.assert_array_equal(worlds[-1], sim.world)
    # The snapshots are the worlds those frames left: a run of 4 frames ends on the first.
    again = vellorin.Simulation(seed=8, width=30, height=20, groups=3)
    again.fill()
    again.run(frames=4, threshold=3)
    np.testing.assert_array_equal(worlds[0], again.world)


def test_on_frame_sees_each_frame_and_false_stops_the_run():
    sim = vellorin.Simulation(seed=9, width=30, height=20)
    sim.fill()
    seen = []

    def watch(s, frame):
        seen.append((frame, int((s.world > 0).sum())))
        return frame < 3

    frames = sim.run(frames=50, threshold=3, on_frame=watch)
    assert [frame for frame, _ in seen] == [1, 2, 3]
    assert len(frames) == 4 and sim.frames_run == 3
    assert all(agents == seen[0][1] for _, agents in seen)  # moves never change the agents

    def fail(s, frame):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        sim.run(frames=5, on_frame=fail)
    assert sim.frames_run == 1
    with pytest.raises(ValueError, match="inside on_frame"):
        sim.run(frames=2, on_frame=lambda s, frame: s.run(frames=1))
    for bad in (0, -1, 2.5, "3"):
        with pytest.raises(ValueError, match="record_every"):
            sim.run(frames=2, record_every=bad)
    with pytest.raises(TypeError, match="on_frame"):
        sim.run(frames=2, on_frame=3)


def test_simulations_in_threads_give_what_they_give_one_after_the_other():
    def run(seed, results):
        sim = vellorin.Simulation(seed=seed)
        sim.fill()
        results[seed] = (sim.run(frames=20, threshold=3), np.array(sim.world))

    alone = {}
    for seed in (5, 6):
        run(seed, alone)
    together = {}
    threads = [threading.Thread(target=run, args=(seed, together)) for seed in (5, 6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for seed in (5, 6):
        pd.testing.assert_frame_equal(alone[seed][0], together[seed][0])
        np.testing.assert_array_equal(alone[seed][1], together[seed][1])


def test_the_guides_example_runs(tmp_path, monkeypatch):
    guide = (SOURCE / "docs" / "guide" / "python.md").read_text()
    example = re.search(r"```python\n(.*?)```", guide, re.S).group(1)
    monkeypatch.chdir(tmp_path)
    exec(compile(example, "python.md", "exec"), {})
    assert (tmp_path / "like_share.png").stat().st_size > 1000


def test_a_recording_too_large_for_memory_is_refused_before_its_first_frame():
    # 100,001 worlds of a million cells, under a 3 GB cap on the address space: refused with
    # the numbers, instead of allocating until memory runs out. (The cap keeps this machine
    # safe should the check ever go.)
    cap = 3 << 30
    code = f"""
import resource, sys, vellorin
resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))
sim = vellorin.Simulation(seed=6, width=1000, height=1000, trials_per_frame=1)
try:
    sim.run(100000, threshold=3, record_every=1)
except MemoryError as error:
    print(error)
    sys.exit(0)
sys.exit("the run was not refused")
"""
    done = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert re.fullmatch(r"a run of 100000 frames with record_every=1 keeps 100001 worlds of 1000 x 1000 cells: "
                        r"needs 100 GB, [0-9.]+ (MB|GB) available\n", done.stdout), done.stdout
    amount, unit = done.stdout.rsplit(", ", 1)[1].split()[:2]
    assert float(amount) * {"MB": 1e6, "GB": 1e9}[unit] <= cap


def test_a_recording_that_fits_runs():
    sim = vellorin.Simulation(seed=6, width=100, height=80, trials_per_frame=100)
    sim.fill()
    table, worlds = sim.run(50, threshold=3, record_every=10)
    assert worlds.shape == (5, 80, 100)
    assert list(table["frame"][table["snapshot_frame"]]) == [10, 20, 30, 40, 50]


def test_changes_during_a_run_give_the_runners_world(tmp_path):
    # The same changes at the same frames, written the runner's way and Python's.
    changes = ["2:threshold=40%", "3:move-rule=unhappy-any"]
    run_batch("--seed", 12, "--frames", 5, "--width", 90, "--height", 60, "--groups", 2, "--threshold", 2,
              *[word for change in changes for word in ("--at", change)], "--image", tmp_path / "w.png",
              "--stats", tmp_path / "s.csv")
    sim = vellorin.Simulation(seed=12, width=90, height=60, groups=2)
    sim.fill()
    table = sim.run(5, threshold=2, at=[(2, "threshold", "40%"), (3, "move_rule", "unhappy-any")])
    assert (sim.world == world_from_png(tmp_path / "w.png")).all()
    assert list(table["moves"]) == list(pd.read_csv(tmp_path / "s.csv")["moves"])
    # Written as the runner writes them, the same.
    again = vellorin.Simulation(seed=12, width=90, height=60, groups=2)
    again.fill()
    again.run(5, threshold=2, at=changes)
    assert (again.world == sim.world).all()
    with pytest.raises(ValueError, match="width shapes the world"):
        sim.run(5, at=[(2, "width", 100)])
    with pytest.raises(ValueError, match="the run has 5 frames, so no frame runs after frame 5"):
        sim.run(5, at=["5:threshold=3"])


ONE_RUN = json.loads((SOURCE / "tests/cases/one_run.json").read_text())["cases"]


def python_run(case):
    """The case made through the module: the runner's options as keywords and run arguments,
    its actions as run, step and start_over calls (a change made now goes with the next step)."""
    settings, run_arguments, options = {}, {}, list(case["options"])
    while options:
        name = options.pop(0)[2:]
        value = options.pop(0)
        if name == "threshold":
            run_arguments["threshold"] = int(value) if value.isdigit() else value
        elif name == "group-thresholds":
            run_arguments["threshold"] = [int(v) if v.isdigit() else v for v in value.split(",")]
        elif name == "stop-when":
            run_arguments["stop_when"] = value
        else:
            settings[name.replace("-", "_")] = value
    sim = vellorin.Simulation(fill_seed=case["fillSeed"], run_seed=case["runSeed"], **settings)
    sim.fill()
    actions = case.get("actions")
    if not actions:
        return sim, sim.run(case["frames"], at=case["changes"], **run_arguments)
    tables = []
    for action in actions:
        if action == "start over":
            sim.start_over()
            tables = []
        elif action in ("step", "go on"):
            done = sum(int((table["frame"] > 0).sum()) for table in tables)  # frame 0 is no frame run
            frames = 1 if action == "step" else case["frames"] - done
            tables.append(sim.step(frames, **run_arguments))
        else:
            sim.change(*action.split("=", 1))
            run_arguments.pop("threshold", None)  # the run's own from now on
    return sim, pd.concat(tables, ignore_index=True)


@pytest.mark.parametrize("case", ONE_RUN, ids=[case["name"] for case in ONE_RUN])
def test_one_table_of_runs_gives_the_runners_worlds_frames_and_rows(case, tmp_path):
    changes = [word for change in case["changes"] for word in ("--at", change)]
    run_batch("--fill-seed", case["fillSeed"], "--run-seed", case["runSeed"], "--frames", case["frames"],
              *case["options"], *changes, "--image", tmp_path / "w.png", "--stats", tmp_path / "s.csv",
              "--plot", tmp_path / "c.svg")
    sim, table = python_run(case)
    np.testing.assert_array_equal(sim.world, world_from_png(tmp_path / "w.png"))
    rows = pd.read_csv(tmp_path / "s.csv")
    assert len(rows) == len(table) and list(table["frame"]) == list(rows["frame"])
    for column in table.columns:
        np.testing.assert_allclose(table[column], rows[column], atol=5e-7, err_msg=column)
    # The run's files and command, as the runner, the window and the page give them.
    assert sim.measures_csv() == (tmp_path / "s.csv").read_text()
    assert sim.chart_svg() == (tmp_path / "c.svg").read_text()
    command = sim.command().split(" ")
    assert command[0] == "vellorin-batch" and command[-4:] == ["--image", "world.png", "--stats", "measures.csv"]
    subprocess.run([BATCH, *command[1:]], check=True, capture_output=True, cwd=tmp_path)
    assert (tmp_path / "measures.csv").read_bytes() == (tmp_path / "s.csv").read_bytes()
    np.testing.assert_array_equal(world_from_png(tmp_path / "world.png"), sim.world)


def test_the_modules_keywords_are_the_runners_settings_table():
    table = json.loads(subprocess.run([BATCH, "--settings-table"], check=True, capture_output=True).stdout)
    run_arguments = {"threshold", "group-thresholds", "stop-when"}  # run()'s: threshold=, stop_when=
    assert set(vellorin.SETTINGS) == {row["name"].replace("-", "_") for row in table} - {"threshold", "group_thresholds", "stop_when"}
    assert run_arguments <= {row["name"] for row in table}
    defaults = {row["name"]: row["default"] for row in table}
    sim = vellorin.Simulation(seed=1)
    assert (str(sim.width), str(sim.height)) == (defaults["width"], defaults["height"])
    assert defaults["threshold"] == "0"  # run()'s threshold=0, the track bar's start


def test_aggregate_gives_the_reports_numbers(tmp_path):
    out = tmp_path / "study"
    run_batch("--seeds", "1-3", "--width", 30, "--height", 30, "--groups", 2, "--move-rule", "unhappy",
              "--stop-when", "settled", "--vary", "density=0.8-0.9/0.1", "--thresholds", "30%,60%", "--frames", 40,
              "--out", out)
    run_batch("report", out)
    summary, frames = vellorin.read_experiment(out, frames=True)
    assert len(summary) == 12 and "ended_by" in summary.columns and frames["run"].nunique() == 12
    ours = vellorin.aggregate(summary, by=["density", "threshold"])
    theirs = runner_table(out / "report" / "aggregate.csv")
    assert list(ours.columns) == list(theirs.columns)
    for column in theirs.columns:
        if column in ("density", "threshold"):
            assert list(ours[column].astype(str)) == list(theirs[column].astype(str))
        else:
            np.testing.assert_allclose(ours[column].astype(float), theirs[column].astype(float), rtol=1e-8, atol=1e-12,
                                       err_msg=column)
    # One run per combination: a mean, but no spread (NaN, as the report's empty fields read).
    single = vellorin.aggregate(summary[summary["seed"] == 1], by=["density", "threshold"])
    assert (single["runs"] == 1).all() and single["final_like_share_mean"].notna().all()
    for part in ("_sd", "_ci95_low", "_ci95_high"):
        assert single["final_like_share" + part].isna().all(), part
    (out / "summary.csv").unlink()
    with pytest.raises(ValueError, match="has no summary.csv"):
        vellorin.read_experiment(out)


def test_batch_run_gives_the_runners_summary(tmp_path):
    run_batch("--seeds", "1-3", "--vary", "density=0.8,0.9", "--thresholds", "30%,60%", "--width", 30, "--height", 30,
              "--groups", 2, "--move-rule", "unhappy", "--stop-when", "settled", "--frames", 50,
              "--cluster-neighbourhood", "von-neumann", "--summary", tmp_path / "s.csv")
    ours = vellorin.batch_run(
        parameters={"width": 30, "height": 30, "groups": 2, "move_rule": "unhappy", "density": [0.8, 0.9],
                    "threshold": ["30%", "60%"]},
        seeds=range(1, 4), frames=50, stop_when="settled", jobs=2, cluster_neighbourhood="von-neumann")
    pd.testing.assert_frame_equal(ours, runner_table(tmp_path / "s.csv"))
    assert set(ours["ended_by"]) <= {"settled", "frames"}
    # Values as they mean: shares as fractions, switches as booleans; a mixed axis as written.
    assert sorted(set(ours["threshold"])) == [0.3, 0.6] and ours["red_quadrant"].dtype == bool
    mixed = vellorin.batch_run(parameters={"width": 20, "height": 20, "threshold": [3, "30%"]}, seeds=[1], frames=2)
    assert mixed["threshold"].tolist() == ["3", "30%"]
    with pytest.raises(TypeError, match="no parameter 'colour'"):
        vellorin.batch_run(parameters={"colour": "red"}, seeds=[1])
    with pytest.raises(ValueError, match="the density must be a number from 0 to 1.*density=1.5"):
        vellorin.batch_run(parameters={"density": [0.5, 1.5]}, seeds=[1], frames=1)


def test_shares_given_as_fractions_are_met_exactly_and_read_back_as_given(tmp_path):
    run_batch("--seeds", "1", "--width", 20, "--height", 20, "--groups", 2, "--frames", 2, "--thresholds", "1/3,2/3",
              "--max-like-share", "5/6", "--summary", tmp_path / "s.csv")
    text = (tmp_path / "s.csv").read_text().splitlines()
    header = text[0].split(",")
    assert [row.split(",")[header.index("threshold")] for row in text[1:]] == ["1/3", "2/3"]
    summary = runner_table(tmp_path / "s.csv")
    assert summary["threshold"].tolist() == [1 / 3, 2 / 3] and summary["max_like_share"].tolist() == [5 / 6, 5 / 6]
    ours = vellorin.batch_run(parameters={"width": 20, "height": 20, "groups": 2, "threshold": ["1/3", "2/3"],
                                          "max_like_share": "5/6"}, seeds=[1], frames=2)
    pd.testing.assert_frame_equal(ours, summary)


def test_batch_run_of_a_design_gives_the_runners_summary(tmp_path):
    run_batch("--seeds", "1-2", "--width", 30, "--height", 30, "--groups", 2, "--no-red-quadrant", "--frames", 20,
              "--stop-when", "settled", "--design", "lhs:6", "--design-seed", 5, "--vary", "density=0.5-0.9",
              "--vary", "threshold=0%-80%", "--vary", "relocation=jump,choose", "--out", tmp_path / "runner")
    ours = vellorin.batch_run(
        parameters={"width": 30, "height": 30, "groups": 2, "red_quadrant": "off", "density": (0.5, 0.9),
                    "threshold": ("0%", "80%"), "relocation": ["jump", "choose"]},
        seeds=[1, 2], frames=20, stop_when="settled", design="lhs", samples=6, design_seed=5, out=tmp_path / "ours")
    pd.testing.assert_frame_equal(ours, runner_table(tmp_path / "runner" / "summary.csv"))
    assert len(ours) == 12 and ours["density"].nunique() == 6
    # A design of one's own, as a DataFrame: a row per point.
    points = pd.DataFrame({"density": [0.6, 0.8], "threshold": ["30%", "2"]})
    listed = vellorin.batch_run(parameters={"width": 25, "height": 25}, seeds=[3], frames=2, points=points)
    assert listed["density"].tolist() == [0.6, 0.8] and listed["threshold"].tolist() == ["30%", "2"]
    with pytest.raises(ValueError, match="samples=N"):
        vellorin.batch_run(parameters={"density": (0.5, 0.9)}, seeds=[1], design="lhs")


def test_batch_run_into_a_folder_is_the_runners_folder_and_resumes_after_ctrl_c(tmp_path, capfd):
    grid = dict(parameters={"width": 60, "height": 60, "groups": 2, "move_rule": "unhappy", "density": [0.8, 0.9],
                            "threshold": ["30%", "60%"], "group_shares": [[1, 1], [3, 1]]},
                seeds=range(1, 7), frames=60, stop_when="settled", jobs=1, block_side=7)
    ours = tmp_path / "ours"

    def interrupt_after_the_first_run():  # Ctrl-C once the folder holds a run file
        while not (ours / "runs").is_dir() or not any((ours / "runs").glob("run-*.csv")):
            threading.Event().wait(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=interrupt_after_the_first_run, daemon=True).start()
    with pytest.raises(KeyboardInterrupt, match=r"Interrupted: (\d+) of 48 runs complete in .*ours; run the same"):
        vellorin.batch_run(**grid, out=ours)
    assert not (ours / "summary.csv").exists()
    kept = len(list((ours / "runs").iterdir()))
    capfd.readouterr()
    summary = vellorin.batch_run(**grid, out=ours)
    if kept:
        assert f"{kept} of 48 runs already complete in {ours}, skipped" in capfd.readouterr().err
    with pytest.raises(KeyboardInterrupt):  # Ctrl-C is Python's again
        os.kill(os.getpid(), signal.SIGINT)
        threading.Event().wait(2)

    theirs = tmp_path / "theirs"
    run_batch("--width", 60, "--height", 60, "--groups", 2, "--move-rule", "unhappy", "--vary", "density=0.8,0.9",
              "--vary", "group-shares=1,1;3,1", "--thresholds", "30%,60%", "--seeds", "1-6", "--frames", 60,
              "--stop-when", "settled", "--block-side", 7, "--out", theirs)
    for table in ["summary.csv", "frames.csv", *(f"runs/{run.name}" for run in (theirs / "runs").iterdir())]:
        assert (ours / table).read_bytes() == (theirs / table).read_bytes(), table
    pd.testing.assert_frame_equal(summary, runner_table(theirs / "summary.csv"))
    pd.testing.assert_frame_equal(summary, vellorin.batch_run(**grid))
    # A folder of another grid is refused, in the runner's words, and left as it was.
    with pytest.raises(ValueError, match="another grid"):
        vellorin.batch_run(**{**grid, "frames": 61}, out=ours)


def test_batch_run_records_the_measures_chosen_as_the_runner_does(tmp_path):
    grid = dict(parameters={"width": 20, "height": 20, "density": [0.7, 0.9]}, seeds=[1, 2], frames=5)
    run_batch("--width", 20, "--height", 20, "--vary", "density=0.7,0.9", "--seeds", "1,2", "--frames", 5,
              "--measures", "like_share,clusters", "--summary", tmp_path / "theirs.csv")
    theirs = runner_table(tmp_path / "theirs.csv")
    ours = vellorin.batch_run(**grid, measures=["like_share", "clusters"])
    pd.testing.assert_frame_equal(ours, theirs)
    assert ours.final_theil_h.isna().all() and ours.final_clusters.notna().all()
    folder = vellorin.batch_run(**grid, measures="like_share", out=tmp_path / "grid")
    assert folder.final_clusters.isna().all() and folder.final_unhappy_share.notna().all()
    with pytest.raises(ValueError, match="measures: 'moran' is no measure"):
        vellorin.batch_run(**grid, measures=["moran"])


def test_batch_run_on_a_dask_cluster_writes_the_runners_folder(tmp_path):
    # A real cluster: a scheduler and two worker processes on loopback, started here and closed here.
    from distributed import Client, LocalCluster
    grid = dict(parameters={"width": 24, "height": 24, "groups": 2, "density": [0.7, 0.9], "threshold": ["30%", "50%"]},
                seeds=range(1, 4), frames=12, stop_when="settled")
    ours = tmp_path / "dask"
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None,
                      worker_dashboard_address=None) as cluster, Client(cluster) as client:
        workers = list(client.run(os.getpid).values())
        assert len(workers) == 2 and os.getpid() not in workers
        summary = vellorin.batch_run(**grid, out=ours, executor=client)
        in_memory = vellorin.batch_run(**grid, executor=client.get_executor())  # a scratch folder, removed
    for pid in workers:  # the workers are gone with the cluster
        with pytest.raises(ProcessLookupError):
            os.kill(pid, 0)
    theirs = tmp_path / "theirs"
    run_batch("--width", 24, "--height", 24, "--groups", 2, "--vary", "density=0.7,0.9", "--thresholds", "30%,50%",
              "--seeds", "1-3", "--frames", 12, "--stop-when", "settled", "--out", theirs)
    for table in ["summary.csv", "frames.csv", *(f"runs/{run.name}" for run in (theirs / "runs").iterdir())]:
        assert (ours / table).read_bytes() == (theirs / table).read_bytes(), table
    assert len(list((ours / "shards").iterdir())) == 2  # each worker's shard left its record
    pd.testing.assert_frame_equal(summary, runner_table(theirs / "summary.csv"))
    pd.testing.assert_frame_equal(in_memory, summary)
    assert vellorin.verify(ours, all=True).empty


def test_verify_returns_the_problems_of_a_folder_as_a_data_frame(tmp_path):
    folder = tmp_path / "grid"
    vellorin.batch_run(parameters={"width": 12, "height": 12, "density": [0.7, 0.9]}, seeds=[1, 2], frames=4, out=folder)
    clean = vellorin.verify(folder, all=True)
    assert list(clean.columns) == ["file", "run", "problem"] and clean.empty
    assert "4 of 4 runs complete" in clean.attrs["summary"] and "4 runs made again" in clean.attrs["summary"]
    run_file = folder / "runs" / "run-000003.csv"
    text = run_file.read_text()
    run_file.write_text(text[:-12] + ("1" if text[-12] != "1" else "2") + text[-11:])  # a measure of its last row
    found = vellorin.verify(folder, sample=0)
    assert found.run.tolist() == [3] and found.file.tolist() == [str(run_file)], found
    assert "changed since it was written" in found.problem[0]
    with pytest.raises(ValueError, match="holds no grid.json"):
        vellorin.verify(tmp_path)


def test_animate_gives_the_runners_animation_and_a_notebook_shows_it(tmp_path):
    import base64
    sim = vellorin.Simulation(seed=4, width=30, height=20, red_quadrant=False)
    sim.fill()
    assert sim._repr_png_().startswith(b"\x89PNG")
    animation = sim.animate(12, threshold="40%", every=5)
    run_batch("--seed", 4, "--width", 30, "--height", 20, "--no-red-quadrant", "--frames", 12, "--threshold", "40%",
              "--snapshot-every", 5, "--animation", tmp_path / "a.gif", "--image", tmp_path / "w.png")
    assert animation.gif == (tmp_path / "a.gif").read_bytes()
    assert base64.b64encode(animation.gif).decode() in animation._repr_html_()
    animation.save(tmp_path / "ours.gif")
    assert (tmp_path / "ours.gif").read_bytes() == animation.gif


def test_the_random_state_read_and_set_decides_the_next_frames():
    def after_two():
        sim = vellorin.Simulation(seed=3, width=30, height=30, red_quadrant=False)
        sim.fill()
        sim.run(2, threshold="40%")
        return sim
    own, given, again = after_two(), after_two(), after_two()
    assert own.random_state == given.random_state
    own.step(3)
    for sim in (given, again):
        sim.random_state = 0x2545F4914F6CDD1D
        assert sim.random_state == 0x2545F4914F6CDD1D
        sim.step(3)
    assert (given.world == again.world).all() and not (given.world == own.world).all()


def test_threads_share_out_a_large_worlds_trials_and_change_no_result(tmp_path):
    # A world large enough for its trials to be shared out (2.25 million cells, no red quadrant).
    world = {"width": 1500, "height": 1500, "groups": 2, "density": 0.9, "red_quadrant": False}
    one, several = (vellorin.Simulation(seed=5, threads=t, **world) for t in (1, 4))
    assert (one.threads, several.threads) == (1, 4)
    for sim in (one, several):
        sim.run(2, threshold="40%")
    assert (one.world == several.world).all() and one.random_state == several.random_state
    several.threads = None
    assert several.threads >= 1
    with pytest.raises(ValueError, match="threads must be a whole number from 1 to 256"):
        one.threads = 0
    grid = {"parameters": {**world, "threshold": "40%"}, "seeds": [1, 2], "frames": 2, "jobs": 1}
    pd.testing.assert_frame_equal(vellorin.batch_run(**grid, threads=1), vellorin.batch_run(**grid, threads=4))


def test_simulations_keywords_are_its_signature():
    import inspect
    parameters = inspect.signature(vellorin.Simulation).parameters
    assert list(parameters)[:4] == ["seed", "fill_seed", "run_seed", "threads"]
    assert set(vellorin.SETTINGS) <= set(parameters) and "width" in parameters
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for p in parameters.values())
    # The functions' and methods' own parameters, with their defaults, and the docstring after.
    assert inspect.signature(vellorin.batch_run).parameters["frames"].default == 999
    assert list(inspect.signature(vellorin.Simulation.run).parameters)[:3] == ["self", "frames", "threshold"]
    assert vellorin.Simulation.step.__doc__.startswith("More frames of the same run")


def test_a_simulation_pickles_copies_and_shows_what_makes_it_again():
    import copy
    import pickle
    sim = vellorin.Simulation(width=40, height=30, groups=2, red_quadrant=False, move_rule="unhappy",
                              group_shares=[3, 1], fill_seed=5, run_seed=8)
    assert repr(sim) == ("Simulation(width=40, height=30, groups=2, red_quadrant=False, move_rule='unhappy', "
                         "group_shares=[3, 1], fill_seed=5, run_seed=8)")
    again = eval("vellorin." + repr(sim))
    sim.fill()
    again.fill()
    assert (again.world == sim.world).all()
    sim.run(3, threshold=3)
    sim.threshold_map = np.full((30, 40), 2)
    for other in (pickle.loads(pickle.dumps(sim)), copy.deepcopy(sim), copy.copy(sim)):
        assert repr(other) == repr(sim)
        assert (other.world == sim.world).all() and (other.threshold_map == sim.threshold_map).all()
    copied = copy.deepcopy(sim)
    copied.world = np.zeros((30, 40), dtype=np.uint8)  # a world of its own
    assert sim.world.any()
    copied = copy.deepcopy(sim)
    pd.testing.assert_frame_equal(copied.run(6, use_map=True), sim.run(6, use_map=True))  # the same world goes on alike
    assert (copied.world == sim.world).all()
    with pytest.raises(ValueError, match="not the state of a pickled Simulation"):
        vellorin.Simulation.__new__(vellorin.Simulation).__setstate__((2,))


@pytest.mark.parametrize("settings, run", [
    (dict(groups=2, red_quadrant=False), dict(threshold="40%", at=["2:move-rule=unhappy"])),
    (dict(groups=3, threshold_spread="15%", relocation="choose", move_rule="unhappy"), dict(threshold="35%")),
    (dict(groups=2, red_quadrant=False, judge="frame", schedule="sweeps", relocation="walk", move_distance=3, move_rule="unhappy", noise=0.05),
     dict(threshold="50%")),
    (dict(), dict(threshold=3, use_map=True)),
], ids=["changes in force and to come", "a spread and choose", "frame judging, walk, noise", "today's model and a map"])
def test_a_pickled_run_goes_on_frame_for_frame(settings, run):
    import pickle
    sim = vellorin.Simulation(width=40, height=30, fill_seed=5, run_seed=8, **settings)
    sim.fill()
    if run.get("use_map"):
        sim.threshold_map = np.add.outer(np.arange(30), np.arange(40)) % 8
    first = sim.step(3, **run)  # a run begun and paused after 3 of its frames
    if "at" in run:
        sim.change("move-rule", "unhappy-any")  # in force from the next step
    other = pickle.loads(pickle.dumps(sim))
    assert other.random_state == sim.random_state and (other.world == sim.world).all()
    more = dict(use_map=True) if run.get("use_map") else {}
    later, again = sim.step(5, **more), other.step(5, **more)
    pd.testing.assert_frame_equal(again, later)
    assert list(later["frame"]) == [4, 5, 6, 7, 8] and list(first["frame"]) == [0, 1, 2, 3]
    assert (other.world == sim.world).all() and other.random_state == sim.random_state
    # Its account too: the frames table from the start, the command, how it ended.
    assert other.measures_csv() == sim.measures_csv()
    if not run.get("use_map"):  # a map set from Python has no file for a command to name
        assert other.command() == sim.command()
    assert other.frames_run == sim.frames_run and other.ended_by == sim.ended_by
    # A pickle that does not check out is refused, not half taken.
    state = list(sim.__getstate__())
    session = list(state[5])
    session[0] = (session[0][0], session[0][1][:-1]) + tuple(session[0][2:])
    state[5] = tuple(session)
    with pytest.raises(ValueError, match="does not check out: the world: its world is not of its settings' size"):
        vellorin.Simulation.__new__(vellorin.Simulation).__setstate__(tuple(state))


def test_variants_are_keywords_and_a_spread_takes_no_map():
    sim = vellorin.Simulation(width=30, height=30, groups=2, red_quadrant=False, move_distance=3, attempts=5,
                              schedule="sweeps", max_like_share="90%", threshold_spread="10%", noise=0.01, fill_seed=1,
                              run_seed=2)
    sim.fill()
    assert len(sim.run(2, threshold="30%")) == 3
    with pytest.raises(ValueError, match="a threshold map sets every cell's demand"):
        sim.run(1, threshold="30%", use_map=True)
    with pytest.raises(ValueError, match="a move distance needs the red quadrant off"):
        vellorin.Simulation(width=30, height=30, move_distance=3)


def test_numpy_numbers_and_iterables_are_settings_as_python_ones_are():
    plain = vellorin.Simulation(seed=3, width=40, height=30, density=0.7, groups=2, red_quadrant=False)
    numpy = vellorin.Simulation(seed=np.uint32(3), width=np.int64(40), height=np.int16(30), density=np.float32(0.7),
                                groups=np.int8(2), red_quadrant=np.bool_(False))
    for sim in (plain, numpy):
        sim.fill()
    runs = [sim.run(frames=2, threshold=threshold) for sim, threshold in ((plain, 2), (numpy, np.int64(2)))]
    np.testing.assert_array_equal(numpy.world, plain.world)
    pd.testing.assert_frame_equal(runs[1], runs[0])
    grid = vellorin.batch_run({"density": np.linspace(0.5, 0.9, 3), "width": 20, "height": np.int64(20)}, seeds=range(1, 3),
                              frames=1)
    assert list(grid["density"]) == [0.5, 0.7, 0.9, 0.5, 0.7, 0.9]  # seeds outermost
    # A demand out of range is refused in the runner's words.
    batch = subprocess.run([os.environ["VELLORIN_BATCH"], "--seed", "1", "--frames", "1", "--threshold", "9"],
                           capture_output=True, text=True)
    with pytest.raises(ValueError) as refused:
        plain.run(frames=1, threshold=9)
    assert str(refused.value) in batch.stderr


@pytest.mark.parametrize("parameters, seeds, said", [
    ({"threshold": [1, 1]}, [1], "threshold lists 1 more than once"),
    ({"density": [0.5, "0.50"]}, [1], "density lists 0.50 more than once"),
    ({"width": 20, "height": 20}, [3, 3], "seeds lists 3 more than once"),
])
def test_batch_run_refuses_a_point_twice_in_its_own_words(tmp_path, parameters, seeds, said):
    for out in (None, tmp_path / "grid"):
        with pytest.raises(ValueError, match=f"^{re.escape(said)}$"):
            vellorin.batch_run(parameters, seeds=seeds, frames=1, out=out)


def test_a_run_says_how_it_ended_as_the_runner_does():
    settings = dict(width=20, height=20, groups=2, move_rule="unhappy", red_quadrant=False, free_zone=False)
    sim = vellorin.Simulation(seed=1, **settings)
    assert sim.ended_by is None
    sim.fill()
    sim.run(frames=6, threshold=5, stop_when="still")
    summary = subprocess.run([os.environ["VELLORIN_BATCH"], "--seed", "1", "--frames", "6", "--width", "20", "--height", "20",
                              "--groups", "2", "--move-rule", "unhappy", "--no-red-quadrant", "--no-free-zone",
                              "--threshold", "5", "--stop-when", "still", "--summary", "-"],
                             capture_output=True, text=True, check=True).stdout
    assert sim.ended_by == summary.strip().split("\n")[-1].split(",")[-1] == "still"
    sim.fill()
    sim.run(frames=3, threshold=5)
    assert sim.ended_by == "frames"
    sim.run(frames=3, threshold=5, on_frame=lambda s, frame: False)
    assert sim.ended_by == "stopped" and sim.frames_run == 1


def test_reporters_are_a_studys_own_measures_in_every_table_of_its_folder(tmp_path):
    def interface_density(world):  # the share of neighbouring occupied pairs that are unlike, 8 neighbours
        pairs = unlike = 0
        for dy, dx in [(0, 1), (1, 0), (1, 1), (1, -1)]:
            other = np.roll(world, (-dy, -dx), axis=(0, 1))
            both = (world > 0) & (other > 0)
            pairs += both.sum()
            unlike += (both & (world != other)).sum()
        return unlike / pairs

    seen = []

    def group_one(world):
        seen.append(world.flags.writeable)
        return int((world == 1).sum())

    grid = {"width": 30, "height": 20, "groups": 2, "red_quadrant": False, "threshold": ["30%", "50%"]}
    summary = vellorin.batch_run(grid, seeds=range(1, 3), frames=4, jobs=2, out=tmp_path / "mine",
                                 reporters={"interfaces": interface_density, "group_one": group_one})
    plain = vellorin.batch_run(grid, seeds=range(1, 3), frames=4, out=tmp_path / "plain")
    frames = pd.read_csv(tmp_path / "mine" / "frames.csv")
    np.testing.assert_allclose(frames["interfaces"], frames["interface_density"], atol=1e-6)
    assert list(frames["group_one"]) == list(frames["agents_group1"]) and not any(seen)
    assert list(summary["final_group_one"]) == list(summary["final_agents_group1"])
    # The runs are the same runs: only the columns are added.
    others = [column for column in plain.columns]
    pd.testing.assert_frame_equal(summary[others], plain)
    grid_json = json.loads((tmp_path / "mine" / "grid.json").read_text())["grid"]
    assert [r["name"] for r in grid_json["reporters"]] == ["interfaces", "group_one"]
    assert "def group_one(world):" in grid_json["reporters"][1]["source"]
    subprocess.run([os.environ["VELLORIN_BATCH"], "report", str(tmp_path / "mine")], check=True, capture_output=True)
    assert "final_interfaces_mean" in (tmp_path / "mine" / "report" / "aggregate.csv").read_text()
    # Other reporters make another grid; a failing one says which and keeps nothing of its run.
    with pytest.raises(ValueError, match="another grid"):
        vellorin.batch_run(grid, seeds=range(1, 3), frames=4, out=tmp_path / "mine", reporters={"interfaces": group_one})
    with pytest.raises(ValueError, match="reporter broken failed: .*ZeroDivisionError"):
        vellorin.batch_run(grid, seeds=[1], frames=4, out=tmp_path / "broken", reporters={"broken": lambda world: 1 / 0})
    assert not list((tmp_path / "broken" / "runs").glob("*.csv"))
    for reporters, error, words in [({"Bad Name": group_one}, ValueError, "a column's"),
                                    ({"like_share": group_one}, ValueError, "the tables have that column"),
                                    ({"mine": 3}, TypeError, "must be a function of the world")]:
        with pytest.raises(error, match=words):
            vellorin.batch_run(grid, seeds=[1], frames=2, reporters=reporters)
    # Without out=, the summary with its final_ columns.
    quick = vellorin.batch_run(grid, seeds=[1], frames=2, reporters={"group_one": group_one})
    assert list(quick["final_group_one"]) == list(quick["final_agents_group1"])


def test_a_studys_options_are_the_runners(tmp_path):
    grid = {"width": 40, "height": 40, "groups": 2, "red_quadrant": False, "threshold": [3, 5]}
    summary = vellorin.batch_run(grid, seeds=range(1, 31), frames=30, measures=["like_share"],
                                 seeds_until=("like_share", 0.006), equilibrium_window=3, block_sides=[5, 20])
    subprocess.run([os.environ["VELLORIN_BATCH"], "--width", "40", "--height", "40", "--groups", "2", "--no-red-quadrant",
                    "--thresholds", "3,5", "--seeds", "1-30", "--frames", "30", "--measures", "like_share",
                    "--seeds-until", "like_share:0.006", "--equilibrium-window", "3", "--block-sides", "5,20",
                    "--out", str(tmp_path / "runner")], check=True, capture_output=True)
    pd.testing.assert_frame_equal(summary, vellorin.read_experiment(tmp_path / "runner"))
    assert len(summary) < 60 and "window_like_share" in summary and "final_theil_h_b20" in summary
    with pytest.raises(ValueError, match="--seeds-until: 'likeness' is no measure"):
        vellorin.batch_run(grid, seeds=range(1, 5), frames=2, seeds_until="likeness:0.1")
