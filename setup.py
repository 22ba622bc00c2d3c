# SPDX-License-Identifier: BSD-3-Clause
"""The build of the extension czcs._czcs for setuptools, by the project's CMake.

pyproject.toml holds the metadata; this file adds the two things setuptools
cannot take from it: the version, read from include/czcs/version.h (where
CMake reads it too), and the extension, which is not compiled here but by
the project's own CMake build, so that its compile flags are the library's:
-ffp-contract=off and the refusal of fast-math come from CMake's
czcs_exact_arithmetic, not from a second list here.  build_ext configures a
static-only, test-free build of the library and the module for the running
interpreter, builds the target _czcs (the library linked in statically: the
extension needs nothing beside it but Python and numpy) and copies it to
where setuptools packs it.

    CMAKE_BUILD_PARALLEL_LEVEL   compile jobs (default: one per core)
    CZCS_CMAKE_ARGS              more arguments for the configure step, e.g.
                                 "-DCMAKE_CXX_COMPILER=clang++"
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "include" / "czcs" / "version.h").read_text()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        m = re.search(rf"^#define CZCS_VERSION_{part} ([0-9]+)$", text, re.MULTILINE)
        if not m:
            raise RuntimeError(f"include/czcs/version.h: no CZCS_VERSION_{part}")
        parts.append(m.group(1))
    return ".".join(parts)


class CMakeExtension(Extension):
    """An extension built by the CMake target of the same name."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("building czcs needs CMake 3.25 or newer (Debian: apt-get install "
                               "cmake g++ python3-dev python3-numpy pybind11-dev)")
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [cmake, "-S", str(ROOT), "-B", str(build),
                     "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_SHARED_LIBS=OFF",
                     "-DBUILD_TESTING=OFF",
                     "-DCZCS_BUILD_EXAMPLES=OFF",
                     "-DCZCS_PYTHON=ON",
                     f"-DCZCS_PYTHON_EXECUTABLE={sys.executable}",
                     *shlex.split(os.environ.get("CZCS_CMAKE_ARGS", ""))]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or self.parallel or os.cpu_count() or 1
        compile_ = [cmake, "--build", str(build), "--target", ext.target,
                    "--parallel", str(jobs)]
        for cmd in (configure, compile_):
            print(" ".join(shlex.quote(c) for c in cmd), flush=True)
            if subprocess.run(cmd).returncode != 0:
                raise RuntimeError(
                    f"{cmd[1]} {cmd[2]} failed (see above); the build needs CMake 3.25, a "
                    "C++20 compiler, pybind11 and numpy (Debian: apt-get install cmake g++ "
                    "python3-dev python3-numpy pybind11-dev)")
        name = ext.name.split(".")[-1] + sysconfig.get_config_var("EXT_SUFFIX")
        built = build / "python" / "czcs" / name
        if not built.is_file():
            raise RuntimeError(f"the CMake build made no {built}")
        dest = Path(self.get_ext_fullpath(ext.name))
        dest.parent.mkdir(parents=True, exist_ok=True)
        part = dest.with_name(dest.name + ".part")
        shutil.copy2(built, part)
        os.replace(part, dest)


setup(version=project_version(),
      ext_modules=[CMakeExtension("czcs._czcs", target="_czcs")],
      cmdclass={"build_ext": CMakeBuild})
