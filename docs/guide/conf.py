# SPDX-License-Identifier: Apache-2.0
# The user guide, built by `make docs` into build/docs with Debian's Sphinx and MyST.
# The settings table and the Python reference come from the programs themselves, so
# they cannot drift: VELLORIN_BATCH names the runner, PYTHONPATH the built module.
import json
import os
import re
import subprocess

from docutils import nodes
from docutils.parsers.rst import Directive
from docutils.statemachine import StringList

project = "Vellorin"
author = "The Vellorin developers"
# The version the runner says it is, and the licence, in every page's footer.
release = version = subprocess.run([os.environ["VELLORIN_BATCH"], "--version"], check=True, capture_output=True,
                                   text=True).stdout.split()[1]
copyright = f"2026-2027, {author}. Vellorin {release} is licensed under the Apache License 2.0"
extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.napoleon"]
# The docstrings are numpydoc's: their types read as written, not looked up.
napoleon_google_docstring = False
napoleon_use_param = False
napoleon_use_rtype = False
napoleon_preprocess_types = False
source_suffix = {".md": "markdown"}
exclude_patterns = ["_build"]
myst_heading_anchors = 3
# Options stay as typed: no "--out" turned into an en dash.
smartquotes = False
html_theme = "alabaster"
html_theme_options = {"description": "Segregation on a torus", "fixed_sidebar": True}
html_static_path = []
html_copy_source = False
autodoc_member_order = "bysource"
# The module's signatures name numpy's types, which this guide does not document.
nitpick_ignore = [("py:class", "numpy.ndarray"), ("py:class", "numpy.uint8")]


class SettingsTable(Directive):
    """Every model setting as the runner's table gives it: option, Python keyword, range,
    default, meaning and whether it may change during a run."""

    def run(self):
        table = json.loads(subprocess.run([os.environ["VELLORIN_BATCH"], "--settings-table"], check=True,
                                          capture_output=True, text=True).stdout)
        cell = lambda text: str(text).replace("|", "\\|").replace("*", "\\*") or "-"
        lines = [".. list-table::", "   :header-rows: 1", "   :widths: 14 14 22 14 36", "",
                 "   * - Option", "     - Python keyword", "     - Range", "     - Default", "     - Meaning"]
        for row in table:
            default = row["default"] if row["default"] != "" else row.get("defaultInWords", "")
            during = " May change during a run (``--at``)." if row.get("changesDuringRun") else ""
            lines += [f"   * - ``--{row['name']}``", f"     - ``{row['name'].replace('-', '_')}``",
                      f"     - {cell(row['range'])}", f"     - {cell(default)}", f"     - {cell(row['meaning'])}.{during}"]
        holder = nodes.container()
        self.state.nested_parse(StringList(lines, "settings table"), self.content_offset, holder)
        return holder.children


class Notebook(Directive):
    """A notebook of examples/ as the tests ran it (VELLORIN_NOTEBOOKS names the folder of the
    executed copies; without it, as stored): its text, its code, and what the code printed
    and drew. Its title is the page's."""

    required_arguments = 1

    def run(self):
        name = self.arguments[0]
        executed = os.path.join(os.environ.get("VELLORIN_NOTEBOOKS", ""), name)
        path = executed if os.environ.get("VELLORIN_NOTEBOOKS") and os.path.exists(executed) else \
            os.path.join(os.path.dirname(os.path.abspath(__file__)), "examples", name)
        self.state.document.settings.env.note_dependency(path)  # the page is made again when it changes
        with open(path) as file:
            notebook = json.load(file)
        shown = []
        for cell in notebook["cells"]:
            source = "".join(cell["source"])
            if cell["cell_type"] == "markdown":
                text = "\n".join(line for line in source.splitlines() if not line.startswith("#"))
                text = re.sub(r"(?<!`)`([^`]+)`(?!`)", r"``\1``", text)  # the text is read as reStructuredText
                holder = nodes.container()
                self.state.nested_parse(StringList(text.splitlines(), path), self.content_offset, holder)
                shown += holder.children
                continue
            block = nodes.literal_block(source, source)
            block["language"] = "python"
            shown.append(block)
            for output in cell.get("outputs", []):
                data = output.get("data", {})
                if "text/html" in data and "<img" in "".join(data["text/html"]):  # an Animation
                    shown.append(nodes.raw("", "".join(data["text/html"]), format="html"))
                elif "image/png" in data:
                    picture = data["image/png"].strip()
                    shown.append(nodes.raw("", f'<img alt="what the cell drew" src="data:image/png;base64,{picture}">',
                                           format="html"))
                elif "text" in output or "text/plain" in data:
                    text = "".join(output.get("text") or data["text/plain"])
                    shown.append(nodes.literal_block(text, text))
        return shown


def setup(app):
    app.add_directive("settings-table", SettingsTable)
    app.add_directive("notebook", Notebook)
