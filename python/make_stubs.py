#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the module's type stubs, OUT/vellorin-stubs/__init__.pyi (a stub-only package, as
PEP 561 has it for a compiled module), from the module itself: Simulation's keywords, their
types and meanings from the settings table, every docstring from the module's own.

    PYTHONPATH=build/python python3 python/make_stubs.py OUT
"""
import inspect
import json
import re
import sys
import textwrap
from pathlib import Path

import vellorin

THRESHOLD = "int | str | Sequence[int | str]"
STOP_WHEN = "Literal['never', 'still', 'content', 'settled'] | None"
JOINING = "Literal['moore', 'von-neumann']"
PATH = "str | os.PathLike[str]"
FRAME_OPTIONS = (f"use_map: bool = False, measure: bool = True, block_side: int = {vellorin._default_block_side}, "
                 f"cluster_neighbourhood: {JOINING} = 'moore', stop_when: {STOP_WHEN} = None, "
                 "record_every: int | None = None, on_frame: Callable[[Simulation, int], bool | None] | None = None, "
                 "at: Sequence[str | tuple[int, str, Any]] | None = None")
RUN_RESULT = "pd.DataFrame | tuple[pd.DataFrame, npt.NDArray[np.uint8]]"

# The signatures of what the settings table does not describe; the docstrings are the module's.
METHODS = {
    "fill": "(self) -> None",
    "empty": "(self) -> None",
    "run": f"(self, frames: int = 999, threshold: {THRESHOLD} = 0, {FRAME_OPTIONS}) -> {RUN_RESULT}",
    "step": f"(self, frames: int = 1, threshold: {THRESHOLD} | None = None, {FRAME_OPTIONS}) -> {RUN_RESULT}",
    "change": "(self, setting: str, value: Any) -> None",
    "command": "(self) -> str",
    "measures_csv": f"(self, block_side: int = {vellorin._default_block_side}, cluster_neighbourhood: {JOINING} = 'moore') -> str",
    "chart_svg": "(self) -> str",
    "cluster_sizes": f"(self, cluster_neighbourhood: {JOINING} = 'moore') -> pd.DataFrame",
    "start_over": "(self) -> None",
    "animate": f"(self, frames: int = 100, threshold: {THRESHOLD} = 0, every: int = 1, **options: Any) -> Animation",
    "measure": (f"(self, threshold: {THRESHOLD} = 0, use_map: bool = False, block_side: int = "
                f"{vellorin._default_block_side}, cluster_neighbourhood: {JOINING} = 'moore') -> dict[str, float]"),
}
PROPERTIES = {  # name: (type, settable)
    "width": ("int", False), "height": ("int", False), "fill_seed": ("int", True), "run_seed": ("int", True),
    "world": ("npt.NDArray[np.uint8]", True), "threshold_map": ("npt.NDArray[np.uint8]", True),
    "ended_by": ("str | None", False), "frames_run": ("int", False), "random_state": ("int", True),
}
FUNCTIONS = {
    "measure": (f"(world: npt.ArrayLike, threshold: {THRESHOLD} = 0, threshold_map: npt.ArrayLike | None = None, "
                f"block_side: int = {vellorin._default_block_side}, cluster_neighbourhood: {JOINING} = 'moore', "
                "**settings: Any) -> dict[str, float]"),
    "threshold_map_from_bmp": f"(path: {PATH}, width: int = {vellorin.WORLD_SIZE}, height: int = {vellorin.WORLD_SIZE}) -> npt.NDArray[np.uint8]",
    "batch_run": (f"(parameters: Mapping[str, Any], seeds: Iterable[int], frames: int = 999, "
                  f"stop_when: {STOP_WHEN} = None, jobs: int | None = None, block_side: int = {vellorin._default_block_side}, "
                  f"cluster_neighbourhood: {JOINING} = 'moore', out: {PATH} | None = None, "
                  "measures: str | Sequence[str] | None = None, executor: Any | None = None, threads: int | None = None, "
                  "design: Literal['lhs'] | None = None, samples: int | None = None, design_seed: int = 1, "
                  "points: pd.DataFrame | None = None) -> pd.DataFrame"),
    "read_experiment": f"(folder: {PATH}, frames: bool = False) -> pd.DataFrame | tuple[pd.DataFrame, pd.DataFrame]",
    "aggregate": "(frame: pd.DataFrame, by: Iterable[str]) -> pd.DataFrame",
    "verify": f"(folder: {PATH}, sample: int = 3, all: bool = False) -> pd.DataFrame",
}
KINDS = {"count": "int", "fraction": "float", "switch": "bool", "per-group list": "Sequence[int] | str",
         "demand": THRESHOLD}


def doc_of(thing, indent):
    """A docstring without pybind's signature lines, indented for the stub."""
    text = "\n".join(line for line in (thing.__doc__ or "").splitlines() if not re.match(r"^\w+\(.*\) ->", line))
    text = inspect.cleandoc(text).replace('"""', "'''")
    if not text:
        return ""
    lines = textwrap.fill(text, 96, replace_whitespace=False) if "\n" not in text else text
    return textwrap.indent(f'"""{lines}\n"""', indent) + "\n"


def keyword_type(row):
    if row["kind"] == "choice":
        return "Literal[" + ", ".join(repr(choice["value"]) for choice in row["choices"]) + "]"
    return KINDS.get(row["kind"], "Any")


def simulation_init(table):
    keywords = [row for row in table if row["name"].replace("-", "_") in vellorin.SETTINGS]
    parameters = ["self", "*", "seed: int | None = None", "fill_seed: int | None = None", "run_seed: int | None = None"]
    documented = ["seed : int, optional", "    Fill World's and Run's clock reading alike.",
                  "fill_seed, run_seed : int, optional", "    The two readings apart; without seeds, the clock's."]
    for row in keywords:
        name = row["name"].replace("-", "_")
        parameters.append(f"{name}: {keyword_type(row)} | None = None")
        default = row["defaultInWords"] or row["default"]
        documented += [f"{name} : {keyword_type(row)}, optional",
                       f"    {row['meaning'][0].upper()}{row['meaning'][1:]}: {row['range']} (default {default})."]
    body = "One world of these settings (today's model for those not given).\n\nParameters\n----------\n"
    body += "\n".join(documented)
    signature = ",\n        ".join(parameters)
    return (f"    def __init__(\n        {signature},\n    ) -> None:\n" +
            textwrap.indent(f'"""{body}\n"""', "        ") + "\n")


def stubs():
    table = json.loads(vellorin._settings_table())
    out = ["# Generated by python/make_stubs.py from the module and its settings table: do not edit.",
           "from __future__ import annotations", "", "import os",
           "from typing import Any, Callable, Iterable, Literal, Mapping, Sequence", "",
           "import numpy as np", "import numpy.typing as npt", "import pandas as pd", "",
           "__version__: str", "WORLD_SIZE: int", "TRIALS_PER_FRAME: int", "MAX_FRAMES: int",
           "SETTINGS: tuple[str, ...]", "MEASURES: tuple[str, ...]", "", "",
           "class BitmapError(ValueError):", doc_of(vellorin.BitmapError, "    ") + "    ...", "", "",
           "class Animation:", doc_of(vellorin.Animation, "    ") + "    gif: bytes\n    def save(self, path: " + PATH +
           ") -> None: ...", "", "",
           "class Simulation:", doc_of(vellorin.Simulation, "    ") + simulation_init(table)]
    for name, (kind, settable) in PROPERTIES.items():
        out.append(f"    @property\n    def {name}(self) -> {kind}:\n" + doc_of(getattr(vellorin.Simulation, name), "        ") +
                   "        ...")
        if settable:
            out.append(f"    @{name}.setter\n    def {name}(self, value: {'npt.ArrayLike' if 'NDArray' in kind else kind}) -> None: ...")
    for name, signature in METHODS.items():
        out.append(f"    def {name}{signature}:\n" + doc_of(getattr(vellorin.Simulation, name), "        ") + "        ...")
    out += ["", ""]
    for name, signature in FUNCTIONS.items():
        out.append(f"def {name}{signature}:\n" + doc_of(getattr(vellorin, name), "    ") + "    ...\n\n")
    public = {name for name in dir(vellorin) if not name.startswith("_")}
    covered = set(FUNCTIONS) | {"Simulation", "Animation", "BitmapError", "WORLD_SIZE", "TRIALS_PER_FRAME", "MAX_FRAMES", "SETTINGS",
                                "MEASURES"}
    if public - covered:
        sys.exit(f"make_stubs.py: no stub for {sorted(public - covered)}: add them")
    return "\n".join(out).rstrip() + "\n"


if __name__ == "__main__":
    folder = Path(sys.argv[1]) / "vellorin-stubs"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "__init__.pyi").write_text(stubs())
