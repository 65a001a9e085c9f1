#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs every shell and Python block of the README and the guide, as a new user would.

Blocks of one file run in order in one scratch folder (build/ and the source's folders are
linked into it), so a block may use what an earlier one made. An HTML comment on the line
before a block says how to take it:

  <!-- test: shrink "A" "B"; shrink "C" "D" -->  run it with A replaced by B (a slow run made short)
  <!-- test: fails -->        it must exit with an error
  <!-- test: output -->       (before a text block) the block before must print exactly this
  <!-- test: window -->       it opens the window: it must still be running after 3 s
  <!-- test: serve -->        it serves the page: its address must answer
  <!-- test: in-source -->    run it in the source folder (make targets)
  <!-- test: skip: REASON --> not run: checked for syntax, and the scripts it names must exist

Relative links in the files must name files that exist.
"""
import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

FENCE = re.compile(r"^(\s*)```(\w*)\s*$")
MARKER = re.compile(r"^\s*<!--\s*test:\s*(.*?)\s*-->\s*$")


def blocks_of(path):
    """(line, language, text, marker) for each fenced block, the marker from the line before."""
    lines = path.read_text().split("\n")
    found, i = [], 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening or not opening.group(2):
            i += 1
            continue
        indent, language = len(opening.group(1)), opening.group(2)
        marker = ""
        j = i - 1
        while j >= 0 and lines[j].strip() == "":
            j -= 1
        if j >= 0 and MARKER.match(lines[j]):
            marker = MARKER.match(lines[j]).group(1)
        body, i = [], i + 1
        while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
            body.append(lines[i][indent:])
            i += 1
        found.append((i + 1, language, "\n".join(body) + "\n", marker))
        i += 1
    return found


def shrinks(marker):
    return re.findall(r'shrink\s+"([^"]*)"\s+"([^"]*)"', marker)


def run_block(language, text, marker, scratch, source, env):
    """Runs one block; returns (ok, output, why)."""
    for old, new in shrinks(marker):
        if old not in text:
            return False, "", f'the shrink marker\'s "{old}" is not in the block'
        text = text.replace(old, new)
    where = source if "in-source" in marker else scratch
    if language == "python":
        command = ["/usr/bin/python3", "-c", text]
    else:
        command = ["bash", "-e", "-o", "pipefail", "-c", text]
    if "window" in marker and "in-source" not in marker and len(commands_of(text)) > 1:
        # Each command opens a window of its own, which stays until closed: one at a time.
        for one in commands_of(text):
            ok, output, why = run_block(language, one, marker, scratch, source, env)
            if not ok:
                return ok, output, f"{one.strip()}: {why}"
        return True, "", ""
    if "window" in marker or "serve" in marker:
        process = subprocess.Popen(command, cwd=where, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True, start_new_session=True)
        try:
            if "serve" in marker:
                printed = ""
                while not re.search(r"http://\S+", printed):
                    line = process.stdout.readline()  # make builds first
                    if not line:
                        return False, printed, "no address was printed"
                    printed += line
                address = re.search(r"http://[\w.:\[\]]+/?", printed)
                line = printed
                with urllib.request.urlopen(address.group(0), timeout=30) as reply:
                    ok = reply.status == 200 and b"Vellorin" in reply.read()
                return ok, line, "" if ok else "the page did not answer"
            # Up when a program called vellorin runs in the block's process group (make
            # builds first); then it must stay up for 3 s.
            deadline = time.time() + 600
            while time.time() < deadline and process.poll() is None and not window_of(process.pid):
                time.sleep(0.2)
            time.sleep(3)
            if process.poll() is not None and process.returncode != 0:
                return False, process.stdout.read(), f"it exited with {process.returncode}"
            if not window_of(process.pid):
                return False, "", "no window came up"
            return True, "", ""
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=30)
    try:
        done = subprocess.run(command, cwd=where, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=600)
    except subprocess.TimeoutExpired:
        return False, "", "it ran for more than 10 minutes: shrink it"
    if "fails" in marker:
        return done.returncode != 0, done.stdout, "" if done.returncode else "it was to fail, and did not"
    return done.returncode == 0, done.stdout, "" if done.returncode == 0 else f"it exited with {done.returncode}"


def window_of(group):
    """Whether a process called vellorin runs in this process group."""
    for entry in Path("/proc").iterdir():
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            if (entry / "comm").read_text().strip() == "vellorin" and int(fields[2]) == group:
                return True
        except (OSError, ValueError, IndexError):
            continue
    return False


def commands_of(text):
    """The block's commands, one a line (lines ending in a backslash joined)."""
    joined = text.replace("\\\n", " ")
    return [line for line in joined.split("\n") if line.strip() and not line.strip().startswith("#")]


def check_skipped(language, text, source):
    if language != "sh":
        return True, ""
    syntax = subprocess.run(["bash", "-n", "-c", text], capture_output=True, text=True)
    if syntax.returncode:
        return False, syntax.stderr
    for script in re.findall(r"\b((?:cluster|scripts)/[\w./-]+\.(?:sh|py|mjs))", text):
        if not (source / script).exists():
            return False, f"{script} does not exist"
    return True, ""


def check_links(path, source):
    problems = []
    for target in re.findall(r"\]\(([^)#\s]+)(?:#[^)]*)?\)|src=\"([^\"]+)\"", path.read_text()):
        target = target[0] or target[1]
        if re.match(r"^[a-z]+:", target):
            continue
        if not (path.parent / target).exists():
            problems.append(f"{path.relative_to(source)}: the link {target} names no file")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("files", nargs="+")
    arguments = parser.parse_args()
    source = Path(__file__).resolve().parents[2]
    build = Path(arguments.build).resolve()
    env = dict(os.environ, PATH=f"{build}/bin:{os.environ['PATH']}", PYTHONPATH=str(build / "python"),
               MPLBACKEND="Agg", QT_QPA_PLATFORM="offscreen")
    env.setdefault("XDG_RUNTIME_DIR", f"/tmp/runtime-{os.getuid()}")
    failures, ran, skipped = [], 0, 0
    for name in arguments.files:
        path = (source / name).resolve()
        failures += check_links(path, source)
        with tempfile.TemporaryDirectory(prefix="vellorin-guide-") as scratch:
            for entry in ["build", "scripts", "cluster", "web", "docs", "tests", "python"]:
                os.symlink(build if entry == "build" else source / entry, Path(scratch) / entry)
            last_output = None
            for line, language, text, marker in blocks_of(path):
                where = f"{path.relative_to(source)}:{line}"
                if marker.startswith("output"):
                    if last_output is None:
                        failures.append(f"{where}: an output block after no block that ran")
                    elif last_output.rstrip() != text.rstrip():
                        failures.append(f"{where}: the block before printed\n{last_output}\nnot\n{text}")
                    continue
                if language not in ("sh", "python"):
                    continue
                if marker.startswith("skip"):
                    if not re.match(r"skip:\s*\S", marker):
                        failures.append(f"{where}: a skipped block must say why")
                    ok, why = check_skipped(language, text, source)
                    if not ok:
                        failures.append(f"{where}: {why}")
                    skipped += 1
                    last_output = None
                    continue
                started = time.time()
                ok, output, why = run_block(language, text, marker, scratch, source, env)
                ran += 1
                print(f"{where}: {'ok' if ok else 'FAILED'} ({time.time() - started:.1f} s)", flush=True)
                if not ok:
                    failures.append(f"{where}: {why}\n{output[-3000:]}")
                last_output = output
    print(f"{ran} blocks ran, {skipped} checked for syntax only")
    for failure in failures:
        print(f"\n{failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
