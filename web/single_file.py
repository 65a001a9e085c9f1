#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Makes the page one self-contained file, vellorin.html, beside the built page: its styles,
its modules, its worker and the WebAssembly inlined, so that it works opened from a folder
or a USB stick (file://), where a browser loads no module, worker or wasm file.

Each module becomes a function scope that returns what it exports; an import becomes a
read of those. The worker starts from a Blob of its own bundle, which carries the
WebAssembly as base64.

    python3 web/single_file.py build/web
"""
import base64
import re
import sys
from pathlib import Path

IMPORT = re.compile(r'^import \{([^}]*)\} from "\./([a-z_]+)\.js";\n', re.M)
EXPORT = re.compile(r"^export (?:async )?(?:function\*? |const |let |class )([A-Za-z_$][\w$]*)", re.M)


def module_scope(name, source):
    """A module as `const __name = (() => { ...; return {exports}; })();`, its imports read."""
    def read_import(match):
        names = [part.strip() for part in match.group(1).split(",") if part.strip()]
        fields = ", ".join(n.replace(" as ", ": ") for n in names)
        return f"const {{ {fields} }} = __{match.group(2)};\n"
    exports = EXPORT.findall(source)
    body = IMPORT.sub(read_import, source)
    body = re.sub(r"^export ", "", body, flags=re.M)
    if "import " in re.sub(r"//.*", "", body) and re.search(r"^\s*import\s", body, re.M):
        raise SystemExit(f"{name}.js: an import this bundler does not read")
    return f"const __{name} = (() => {{\n{body}\nreturn {{ {', '.join(exports)} }};\n}})();\n"


def bundle(folder, entry, extra=""):
    """`entry` and the modules it imports, each once, those imported first."""
    order, seen = [], set()

    def visit(name):
        if name in seen:
            return
        seen.add(name)
        for match in IMPORT.finditer((folder / f"{name}.js").read_text()):
            visit(match.group(2))
        order.append(name)
    visit(entry)
    return extra + "".join(module_scope(name, (folder / f"{name}.js").read_text()) for name in order)


def script_text(code):
    """Code safe inside a <script> element."""
    return code.replace("</script", "<\\/script").replace("<!--", "<\\!--")


def main():
    folder = Path(sys.argv[1])
    wasm = base64.b64encode((folder / "vellorin.wasm").read_bytes()).decode()
    worker = bundle(folder, "worker", extra=(
        f'const __wasm = "{wasm}";\n'
        "// The WebAssembly this file carries, as a fetch of it would give it.\n"
        "const __fetchWasm = () => Promise.resolve(new Response(Uint8Array.from(atob(__wasm), (c) => c.charCodeAt(0))));\n"))
    worker = worker.replace('fetch(new URL("vellorin.wasm", import.meta.url))', "__fetchWasm()")
    page = bundle(folder, "app", extra=(
        "// The worker from its bundle below, as a file of its own would be.\n"
        'const __workerUrl = URL.createObjectURL(new Blob([document.getElementById("worker-source").textContent], '
        '{ type: "text/javascript" }));\n'))
    page = page.replace('new URL("worker.js", import.meta.url)', "__workerUrl")
    # A page opened from a file has no origin a module worker may come from: the bundle,
    # which imports nothing, runs as a classic worker.
    page = page.replace('new Worker(url, { type: "module" })', "new Worker(url)")
    if "import.meta" in page or "import.meta" in worker:
        raise SystemExit("a module still reads import.meta")

    html = (folder / "index.html").read_text()
    html = html.replace('<link rel="stylesheet" href="style.css">', f"<style>\n{(folder / 'style.css').read_text()}</style>")
    # The served page's word on file:// (it cannot start there) is not this file's.
    html = re.sub(r'<script type="module" src="app.js"></script>\n<script>.*?</script>\n', "", html, flags=re.S)
    if 'src="app.js"' in html:
        raise SystemExit("index.html: the page's scripts are not where this bundler looks for them")
    html = html.replace("</body>", f'<script type="text/plain" id="worker-source">{script_text(worker)}</script>\n'
                                   f'<script type="module">\n{script_text(page)}</script>\n</body>')
    (folder / "vellorin.html").write_text(html)
    print(f"built {folder / 'vellorin.html'} ({len(html) // 1024} KB, one file)")


if __name__ == "__main__":
    main()
