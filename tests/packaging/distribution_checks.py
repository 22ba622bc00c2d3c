# SPDX-License-Identifier: BSD-3-Clause
"""Checks of the czcs distribution: sdist and wheel, installed in a venv.

    python3 distribution_checks.py STEP WORK SOURCE [ARGS...]

WORK is the test's own folder (dist/, venv/); SOURCE the checkout.  The
steps, one CTest test each:

  build       python3 -m build --no-isolation: the sdist, then the wheel
              built from the unpacked sdist (offline, Debian's setuptools)
  install     a fresh venv --system-site-packages, the wheel installed with
              pip --no-build-isolation --no-index
  import      czcs from the venv, in a folder outside the checkout: its
              version is the project's (ARGS: the version), its files the venv's,
              its entry points the wheel's
  requirements  pip check finds nothing wrong with czcs, and every extra
              resolves from what is installed (--dry-run)
  commands    the console scripts: --version, --help, and synthetic scenes
              through czcs-archive to czcs-quicklook
  pytest      the package's tests against the installed package
  no-fma      no fused multiply-add in the installed extension
  same-bits   the installed package computes the bits of the build tree's
              (ARGS: the build tree's python folder)
  source-install  pip install --no-build-isolation . in a copy of the
              checkout, into a venv of its own (ARGS: the version)

Every step skips (exit 77, "SKIPPED: ...") when a Debian package it needs
is missing, and runs each command in a fresh folder outside the checkout
with PYTHONPATH removed, so that `import czcs` can only find the venv's.
"""

import contextlib
import glob
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

SKIP = 77
# module -> the Debian package that has it
NEEDED = {"build": "python3-build", "setuptools": "python3-setuptools",
          "wheel": "python3-wheel", "pip": "python3-pip", "ensurepip": "python3-venv",
          "numpy": "python3-numpy", "pytest": "python3-pytest"}
COMMANDS = ("czcs-archive", "czcs-synthetic", "czcs-quicklook", "czcs-swath-map")
FMA = re.compile(r"\bv?f(n)?m(add|sub)[0-9]*(p|s)[sd]")


class Skip(Exception):
    pass


def require_modules(*names):
    missing = [NEEDED.get(n, n) for n in names if importlib.util.find_spec(n) is None]
    if missing:
        raise Skip(f"needs the Debian packages {' '.join(missing)} "
                   f"(apt-get install {' '.join(missing)})")


def require_tool(tool, package):
    if shutil.which(tool) is None:
        raise Skip(f"needs {tool} (apt-get install {package})")


def clean_env(**extra):
    """The environment without PYTHONPATH, and pip with no configuration
    but the command line's (no index, no extra wheel folders, no cache)."""
    env = {k: v for k, v in os.environ.items()
           if k != "PYTHONPATH" and not k.startswith("PIP_")}
    env.update(PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1",
               PIP_NO_CACHE_DIR="1")
    env.update(extra)
    return env


@contextlib.contextmanager
def outside():
    """A fresh folder far from the checkout (in the system's temporary folder)."""
    with tempfile.TemporaryDirectory(prefix="czcs-pkg-") as d:
        yield d


def run(cmd, cwd, env=None, check=True, capture=False):
    print("$", " ".join(cmd), flush=True)
    r = subprocess.run(cmd, cwd=cwd, env=env or clean_env(), text=True,
                       stdout=subprocess.PIPE if capture else None)
    if capture:
        print(r.stdout, end="", flush=True)
    if check and r.returncode != 0:
        raise AssertionError(f"{cmd[0]} exited with {r.returncode}")
    return r


def venv_python(work):
    return os.path.join(work, "venv", "bin", "python")


def venv_bin(work, name):
    return os.path.join(work, "venv", "bin", name)


def the_one(pattern):
    found = glob.glob(pattern)
    if len(found) != 1:
        raise AssertionError(f"expected one {pattern}, found {found}")
    return found[0]


def wheel(work):
    return the_one(os.path.join(work, "dist", "czcs-*.whl"))


def skipped_marker(work):
    return os.path.join(work, "skipped")


def installed_venv(work):
    # A skipped build or install skips what needs it, rather than letting
    # it find an earlier run's venv.
    with contextlib.suppress(FileNotFoundError), open(skipped_marker(work)) as f:
        raise Skip(f.read().strip())
    if not os.path.exists(venv_python(work)):
        raise AssertionError(f"no venv in {work}: the test packaging.install did not run")


# --- the steps -------------------------------------------------------------------

def build(work, source):
    shutil.rmtree(work, ignore_errors=True)
    dist = os.path.join(work, "dist")
    os.makedirs(dist)
    require_modules("build", "setuptools", "wheel")
    require_tool("cmake", "cmake")
    with outside() as cwd:
        # Without --sdist/--wheel: the sdist, then the wheel from it.
        run([sys.executable, "-m", "build", "--no-isolation", "--outdir", dist, source], cwd)
    sdist = the_one(os.path.join(dist, "czcs-*.tar.gz"))
    with tarfile.open(sdist) as t:
        names = {n.split("/", 1)[1] for n in t.getnames() if "/" in n}
    for needed in ("CMakeLists.txt", "pyproject.toml", "setup.py", "include/czcs/version.h",
                   "python/module.cpp", "python/czcs/__init__.py", "LICENSE"):
        assert needed in names, f"the sdist has no {needed}"
    strays = sorted(n for n in names if n.startswith(("build/", "tests/", "fuzz/", "bench/"))
                    or n.endswith((".so", ".pyc")))
    assert not strays, f"the sdist carries {strays[:5]}"
    print("built", os.path.basename(sdist), "and", os.path.basename(wheel(work)))


def install(work, source):
    shutil.rmtree(os.path.join(work, "venv"), ignore_errors=True)
    with contextlib.suppress(FileNotFoundError), open(skipped_marker(work)) as f:
        raise Skip(f.read().strip())
    require_modules("pip", "ensurepip", "numpy")
    whl = wheel(work)
    with outside() as cwd:
        run([sys.executable, "-m", "venv", "--system-site-packages",
             os.path.join(work, "venv")], cwd)
        run([venv_python(work), "-m", "pip", "install", "--no-build-isolation", "--no-index",
             whl], cwd)


PROBE = """
import importlib.metadata as md, os, sys
import czcs
venv = os.path.realpath(sys.argv[1])
where = os.path.realpath(czcs.__file__)
assert where.startswith(venv + os.sep), f"czcs imported from {where}, not from {venv}"
assert czcs.__version__ == sys.argv[2], (czcs.__version__, sys.argv[2])
dist = md.distribution("czcs")
assert dist.version == sys.argv[2], dist.version
assert os.path.realpath(str(dist.locate_file(""))).startswith(venv + os.sep)
eps = {(e.group, e.name): e.value for e in dist.entry_points}
for group in ("satpy.readers", "satpy.composites"):
    assert eps.get((group, "czcs")) == "czcs.satpy", (group, eps)
print("czcs", czcs.__version__, "from", where)
"""


def import_(work, source, version):
    require_modules("pip", "ensurepip")
    installed_venv(work)
    with outside() as cwd:
        run([venv_python(work), "-c", PROBE, os.path.join(work, "venv"), version], cwd)


def requirements(work, source):
    require_modules("pip", "ensurepip")
    installed_venv(work)
    with outside() as cwd:
        # The venv sees Debian's own packages, whose metadata does not always
        # agree with itself (a Debian-patched version, a dependency split off
        # into another package): only what concerns czcs counts here.
        r = run([venv_python(work), "-m", "pip", "check"], cwd, check=False, capture=True)
        ours = [l for l in r.stdout.splitlines() if re.search(r"\bczcs\b", l, re.IGNORECASE)]
        assert not ours, f"pip check: {ours}"
        extras = ["xarray", "dask", "distributed", "netCDF4", "matplotlib", "satpy",
                  "pyresample"]
        missing = [m for m in extras if importlib.util.find_spec(m) is None]
        if missing:
            print(f"extras not resolved: {' '.join(missing)} missing "
                  "(python3-xarray python3-dask python3-distributed python3-netcdf4 "
                  "python3-matplotlib python3-satpy python3-pyresample)")
            return SKIP
        run([venv_python(work), "-m", "pip", "install", "--dry-run", "--no-index",
             "--no-build-isolation", f"{wheel(work)}[all]"], cwd)


def commands(work, source, version):
    require_modules("pip", "ensurepip", "xarray", "netCDF4", "matplotlib", "distributed")
    installed_venv(work)
    with outside() as cwd:
        for c in COMMANDS:
            r = run([venv_bin(work, c), "--version"], cwd, capture=True)
            assert r.stdout == f"{c} {version}\n", f"{c} --version printed {r.stdout!r}"
            r = run([venv_bin(work, c), "--help"], cwd, capture=True)
            assert r.stdout.startswith(f"usage: {c} "), f"{c} --help printed {r.stdout[:80]!r}"
        run([venv_bin(work, "czcs-synthetic"), "scenes", "--scenes", "2", "--lines", "40"], cwd)
        scenes = sorted(os.listdir(os.path.join(cwd, "scenes")))
        run([venv_bin(work, "czcs-archive"), *(f"scenes/{s}" for s in scenes),
             "--output", "l1b", "--workers", "0"], cwd)
        run([venv_bin(work, "czcs-quicklook"), f"l1b/{scenes[1][:-3]}_l1b.nc", "q.png"], cwd)
        with open(os.path.join(cwd, "q.png"), "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n", "czcs-quicklook wrote no PNG"


def pytest(work, source):
    require_modules("pip", "ensurepip", "pytest")
    installed_venv(work)
    # The same interpreter imports czcs, checks where from, then runs the
    # tests, which therefore use that czcs.
    driver = ("import os, sys, czcs, pytest\n"
              "venv = os.path.realpath(sys.argv[1])\n"
              "assert os.path.realpath(czcs.__file__).startswith(venv + os.sep), czcs.__file__\n"
              "sys.exit(pytest.main(['-q', '-p', 'no:cacheprovider', '--basetemp=' + sys.argv[3],"
              " sys.argv[2]]))\n")
    # The suite's files in the work folder (a passing run removes them).
    with outside() as cwd:
        run([venv_python(work), "-c", driver, os.path.join(work, "venv"),
             os.path.join(source, "python", "tests"), os.path.join(work, "pytest-tmp")], cwd)


def no_fma(work, source):
    require_modules("pip", "ensurepip")
    require_tool("objdump", "binutils")
    installed_venv(work)
    ext = the_one(os.path.join(work, "venv", "lib", "python*", "site-packages", "czcs",
                               "_czcs*.so"))
    with outside() as cwd:
        r = subprocess.run(["objdump", "-d", "--no-show-raw-insn", ext], cwd=cwd,
                           capture_output=True, text=True, check=True)
    found = [l.strip() for l in r.stdout.splitlines() if FMA.search(l)]
    print(f"{ext}: {len(found)} fused multiply-add instructions")
    assert not found, found[:10]
    # The extension carries the library: no libczcs beside it.
    r = subprocess.run(["objdump", "-p", ext], capture_output=True, text=True, check=True)
    needed = re.findall(r"NEEDED\s+(\S+)", r.stdout)
    assert not any("czcs" in n for n in needed), f"the extension needs {needed}"


def same_bits(work, source, tree):
    require_modules("pip", "ensurepip")
    installed_venv(work)
    script = os.path.join(source, "tests", "packaging", "output_digest.py")
    with outside() as cwd:
        ours = run([venv_python(work), script], cwd, capture=True).stdout
        theirs = run([sys.executable, script], cwd, env=clean_env(PYTHONPATH=tree),
                     capture=True).stdout
    assert ours.strip(), "no digests"
    differ = [f"{a}  !=  {b}" for a, b in zip(ours.splitlines(), theirs.splitlines()) if a != b]
    assert ours == theirs, "the installed package's bits differ from the build tree's:\n" + \
        "\n".join(differ or ["(different quantities)"])


def source_install(work, source, version):
    require_modules("pip", "ensurepip", "setuptools", "wheel", "numpy")
    require_tool("cmake", "cmake")
    with outside() as tmp:
        # A copy of the checkout as a fresh clone has it: no build folders.
        clone = os.path.join(tmp, "czcs")
        shutil.copytree(source, clone, symlinks=True, ignore=shutil.ignore_patterns(
            "build", ".git", "*.egg-info", "__pycache__", "dist"))
        venv = os.path.join(tmp, "venv")
        run([sys.executable, "-m", "venv", "--system-site-packages", venv], tmp)
        python = os.path.join(venv, "bin", "python")
        run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "."], clone)
        elsewhere = os.path.join(tmp, "elsewhere")
        os.mkdir(elsewhere)
        run([python, "-c", PROBE, venv, version], elsewhere)
        r = run([os.path.join(venv, "bin", "czcs-synthetic"), "--version"], elsewhere,
                capture=True)
        assert r.stdout == f"czcs-synthetic {version}\n", r.stdout


STEPS = {"build": build, "install": install, "import": import_, "requirements": requirements,
         "commands": commands, "pytest": pytest, "no-fma": no_fma, "same-bits": same_bits,
         "source-install": source_install}


def main(argv):
    step, work, source, *args = argv
    try:
        return STEPS[step](os.path.abspath(work), os.path.abspath(source), *args) or 0
    except Skip as e:
        print(f"SKIPPED: {e}")
        if step in ("build", "install"):
            with open(skipped_marker(work), "w") as f:
                f.write(f"{e}\n")
        return SKIP
    except AssertionError as e:
        print(f"FAILED: {e}")
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
