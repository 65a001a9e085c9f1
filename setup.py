# SPDX-License-Identifier: Apache-2.0
"""Builds the Python module with the project's CMake build, without Qt, the page or the tests."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


class CMakeModule(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DVELLORIN_WINDOW=OFF", "-DVELLORIN_WEB=OFF", "-DVELLORIN_BENCHMARKS=OFF",
             f"-DPython_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "vellorin_python", "vellorin_stubs",
                        "-j", str(os.cpu_count() or 1)], check=True)
        built = sorted((build / "python").glob("vellorin*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made {len(built)} modules in {build / 'python'}, not one")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        # Its type stubs, a stub-only package beside it, as PEP 561 has it for a compiled module.
        stubs = Path(self.build_lib) / "vellorin-stubs"
        stubs.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build / "python" / "vellorin-stubs" / "__init__.pyi", stubs / "__init__.pyi")


setup(
    packages=[],  # the module alone: none of the source folders is a Python package
    ext_modules=[Extension("vellorin", sources=[])],
    cmdclass={"build_ext": CMakeModule},
    # Out of the way of the CMake build folders (build/, build-asan/ ...).
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
