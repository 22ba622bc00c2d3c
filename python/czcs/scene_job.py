# SPDX-License-Identifier: BSD-3-Clause
"""One scene, file to file: the job a worker of the archive runs.

process_file(path, out) checks the input before it trusts it, processes it
and writes out whole (see czcs.durable), and answers (status, reason,
seconds): "done", or "failed" with a one-line reason.  It never raises for
a bad scene.

* A classic NetCDF file shorter than its header says is refused
  ("truncated: N of M bytes"): the netCDF library would read its missing
  part as zeros.  NetCDF-4 files keep the checks of their HDF5 layer.  The
  layout (variables, dimensions, the orbit) is checked on the header alone,
  before any data is read; a scene of 0 scan lines is refused.
* A scene of more than block_lines lines is read, processed and written a
  block of lines at a time, so that a worker's memory does not grow with
  the length of a scene; the bits are those of the scene in one go.
* The output records its input (input_identity): the input's name, its
  absolute path, size and modification time, so that made_from(out, path)
  can tell an output of this very input from one of another file of the
  same name.
"""

import contextlib
import errno
import os
import time

from . import durable

__all__ = ["process_file", "input_identity", "made_from", "quicklook_path", "BLOCK_LINES"]

# Lines a block: 4096 lines of a scene take about 200 MB in flight (counts,
# radiances and angles), a scene of 970 lines goes in one block.
BLOCK_LINES = 4096

# The identity attributes, in the order they are written.
_IDENTITY = ("input", "input_path", "input_size", "input_mtime_ns")


class SceneRefused(ValueError):
    """An input that is not processed, with the reason as its message."""


def quicklook_path(out):
    """The quicklook PNG beside an output: DIR/<name>_l1b.png."""
    out = os.fspath(out)
    return (out[:-3] if out.endswith(".nc") else out) + ".png"


def input_identity(path):
    """The global attributes that tie an output to its input: input (the
    base name), input_path (absolute, symbolic links resolved), input_size
    (bytes) and input_mtime_ns (modification time, ns since the epoch)."""
    import numpy as np

    st = os.stat(path)
    return {"input": os.path.basename(os.fspath(path)),
            "input_path": os.path.realpath(path),
            "input_size": np.int64(st.st_size),
            "input_mtime_ns": np.int64(st.st_mtime_ns)}


def _when(ns):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(ns / 1e9))


def made_from(out, path):
    """Whether out is a whole output made from this very input.

    True: out exists, opens, and records this input's path, size and
    modification time.  False: there is no usable output (missing, cut,
    unreadable): the scene is to be done.  A string: out is a whole output of
    another input, or of this path before it changed, or of an unknown
    input; the one-line reason says which (e.g. "made from /a/scene_000.nc"),
    and out is left alone.

    Reads the header of out only."""
    out = os.fspath(out)
    if not os.path.isfile(out):
        return False
    try:
        import netCDF4
        with _quiet_hdf5(), netCDF4.Dataset(out) as nc:
            if "radiance" not in nc.variables:
                return False
            attrs = {k: nc.getncattr(k) for k in _IDENTITY if k in nc.ncattrs()}
    except (OSError, RuntimeError, ValueError, KeyError):
        return False
    if "input_path" not in attrs:
        name = attrs.get("input", "an unnamed input")
        return f"made from {name}, its path not recorded"
    try:
        now = input_identity(path)
    except OSError as e:
        return f"input {path}: {e.strerror or e}"
    if attrs["input_path"] != now["input_path"]:
        return f"made from {attrs['input_path']}"
    size, mtime = int(attrs.get("input_size", -1)), int(attrs.get("input_mtime_ns", -1))
    if (size, mtime) != (int(now["input_size"]), int(now["input_mtime_ns"])):
        return (f"made from {attrs['input_path']} of {size} bytes modified {_when(mtime)}, "
                f"now {int(now['input_size'])} bytes modified {_when(int(now['input_mtime_ns']))}")
    return True


@contextlib.contextmanager
def _quiet_hdf5():
    """HDF5's error stack is printed to stderr by the thread that meets an
    error unless printing is turned off in that thread; the netCDF library
    turns it off only in the thread that first opened a file."""
    yield


def _open(path, chunks=None):
    import xarray as xr
    with _quiet_hdf5():
        return xr.open_dataset(path, chunks=chunks)


def _check_input(path):
    """The lines of a whole input in the scene layout, from its header."""
    import czcs.xarray
    from . import netcdf_header

    netcdf_header.check_whole(path)          # raises Truncated for a cut classic file
    with _open(path) as ds:                  # the header only: nothing is read yet
        czcs.xarray.check_layout(ds)
        lines = ds.sizes["scan_line"]
    if lines == 0:
        raise SceneRefused("empty scene: 0 scan lines")
    return lines


def _encoding(result):
    import czcs.xarray
    enc = getattr(czcs.xarray, "netcdf_encoding", None)
    return enc(result) if enc is not None else None


def _coverage(result):
    import czcs.xarray
    cov = getattr(czcs.xarray, "coverage_attributes", None)
    return cov(result) if cov is not None else {}


def _write(result, out):
    enc = _encoding(result)
    durable.write_whole(out, lambda tmp: result.to_netcdf(tmp, encoding=enc))


def _process(path, out, quicklook, block_lines):
    import dask
    import czcs.xarray

    lines = _check_input(path)
    identity = input_identity(path)
    blocks = lines > block_lines
    # Within a worker one scene is one thread's work: the blocks of a long
    # scene run one after another, never on a pool of their own.
    with dask.config.set(scheduler="synchronous"):
        with _open(path, chunks={"scan_line": block_lines} if blocks else None) as ds:
            if not blocks:
                ds = ds.load()
            result = czcs.xarray.process(ds)
            result.attrs.update(identity)
            if blocks:
                result.attrs.update(_coverage(result))
            _write(result, out)
        if quicklook:
            try:
                _write_quicklook(result if not blocks else None, out, identity["input"])
            except BaseException:
                # A scene is done with its quicklook or not at all.
                with contextlib.suppress(OSError):
                    os.remove(out)
                raise


def _write_quicklook(result, out, name):
    from .quicklook import plot_scene
    png = quicklook_path(out)
    if result is not None:
        durable.write_whole(png, lambda tmp: plot_scene(result, tmp, name=name))
        return
    with _open(out) as ds:
        durable.write_whole(png, lambda tmp: plot_scene(ds, tmp, name=name))


def _reason(e):
    if isinstance(e, OSError) and e.errno == errno.ENOSPC:
        return e.strerror
    if isinstance(e, SceneRefused) or type(e).__name__ == "Truncated":
        return str(e)
    text = str(e).splitlines()[0] if str(e) else ""
    return f"{type(e).__name__}: {text}"


def process_file(path, out, quicklook=False, *, block_lines=BLOCK_LINES):
    """One scene, file to file: (status, reason, seconds).

    status "done" (out written whole, and its quicklook when asked) or
    "failed" with a one-line reason (nothing of this scene left behind).
    Runs on a worker; never raises for a bad scene (KeyboardInterrupt and
    SystemExit go through)."""
    t0 = time.perf_counter()
    if block_lines < 1:
        raise ValueError(f"block_lines must be 1 or more, got {block_lines}")
    try:
        _process(os.fspath(path), os.fspath(out), quicklook, block_lines)
        return "done", "", time.perf_counter() - t0
    except Exception as e:  # one bad scene must not stop the others
        return "failed", _reason(e), time.perf_counter() - t0
