# SPDX-License-Identifier: BSD-3-Clause
"""One scene, file to file: the job a worker of the archive runs.

process_file(path, out) checks the input before it trusts it, processes it
and writes out whole (see czcs.durable), and answers (status, reason,
seconds): "done", or "failed" with a one-line reason.  It never raises for
a bad scene.

* A classic NetCDF file shorter than its header says is refused
  ("truncated: N of M bytes"): the netCDF library would read its missing
  part as zeros.  A NetCDF-4 file shorter than its HDF5 superblock says is
  named the same way (HDF5 refuses it too, with a reason that does not say
  why).  The layout (variables, dimensions, the orbit) is checked on the
  header alone, before any data is read; a scene of 0 scan lines is
  refused.  The input is stat'ed again before the output is put in place: a
  file that changed while it was read gives no output.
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
import re
import threading
import time

from . import durable

__all__ = ["process_file", "input_identity", "made_from", "quicklook_path", "BLOCK_LINES"]

# Lines a block: a block of 1024 lines takes about 200 MB in flight (counts,
# radiances and angles), a scene of 970 lines goes in one block.
BLOCK_LINES = 1024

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
        from . import netcdf_header
        netcdf_header.check_whole(out)          # a cut output is no output
        _quiet_hdf5()
        with netCDF4.Dataset(out) as nc:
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
    except OSError:
        return False                  # the scene fails on its input, with the reason
    if attrs["input_path"] != now["input_path"]:
        return f"made from {attrs['input_path']}"
    size, mtime = int(attrs.get("input_size", -1)), int(attrs.get("input_mtime_ns", -1))
    if (size, mtime) != (int(now["input_size"]), int(now["input_mtime_ns"])):
        return (f"made from {attrs['input_path']} of {size} bytes modified {_when(mtime)}, "
                f"now {int(now['input_size'])} bytes modified {_when(int(now['input_mtime_ns']))}")
    return True


# HDF5 prints its error stack to stderr from any thread that meets an error,
# unless printing is turned off in that thread: the netCDF library turns it
# off in the thread that first opens a file, and a worker's scenes run in
# threads of their own.  CZCS_HDF5_DIAGNOSTICS=1 leaves it on.
_hdf5_quiet = threading.local()
_HDF5 = False                        # the library once looked for: None if not found


def _hdf5_library():
    """The HDF5 library the netCDF module runs on, or None."""
    import ctypes
    __import__("netCDF4")                    # loads the library

    try:
        with open("/proc/self/maps") as f:
            paths = {line.split()[-1] for line in f if "/libhdf5" in line}
    except OSError:
        paths = set()
    for path in sorted(paths):
        if re.search(r"/libhdf5(_serial|_openmpi|_mpich)?\.so", path):
            try:
                lib = ctypes.CDLL(path)
                lib.H5Eset_auto2.argtypes = (ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p)
                return lib
            except (OSError, AttributeError):
                pass
    return None


def _quiet_hdf5():
    """Turns HDF5's printing of its error stack off in this thread (the
    errors still reach the caller as exceptions)."""
    if getattr(_hdf5_quiet, "done", False) or os.environ.get("CZCS_HDF5_DIAGNOSTICS") == "1":
        return
    _hdf5_quiet.done = True
    global _HDF5
    if _HDF5 is False:
        _HDF5 = _hdf5_library()
    if _HDF5 is not None:
        _HDF5.H5Eset_auto2(0, None, None)      # H5E_DEFAULT: this thread's stack


def _open(path, chunks=None):
    import xarray as xr
    from xarray.backends import NetCDF4BackendEntrypoint
    _quiet_hdf5()
    # The backend named by its class: by name, xarray would first import
    # every backend installed (some pull in half a second of imports).
    return xr.open_dataset(path, chunks=chunks, engine=NetCDF4BackendEntrypoint)


def _checked(path):
    """The input opened lazily, once its header has been found whole and in
    the scene layout; nothing of its data is read yet."""
    import czcs.xarray
    from . import netcdf_header

    netcdf_header.check_whole(path)          # Truncated for a cut classic file
    ds = _open(path)
    try:
        czcs.xarray.check_layout(ds)
        if ds.sizes["scan_line"] == 0:
            raise SceneRefused("empty scene: 0 scan lines")
    except BaseException:
        ds.close()
        raise
    return ds


def _write(result, out, block_lines=None, before_rename=lambda: None, compress=None):
    from . import _product_file

    def write(tmp):
        _product_file.write(result, tmp, compress=compress, block_lines=block_lines)
        before_rename()

    durable.write_whole(out, write)


def _check_folder(out):
    """SceneRefused unless out's folder can take a file: found before the
    input is read, not after the scene has been computed."""
    folder = os.path.dirname(os.path.abspath(out))
    if not os.path.isdir(folder):
        why = "no such folder"
    elif os.access(folder, os.W_OK):
        return
    else:
        why = ("read-only file system" if os.statvfs(folder).f_flag & os.ST_RDONLY
               else "permission denied")
    raise SceneRefused(f"output folder {folder} cannot be written: {why}")


def _process(path, out, quicklook, block_lines, compress=None):
    import dask
    import czcs.xarray

    _check_folder(out)
    from ._product_file import compression
    compression(compress)                   # a refused one before the input is read
    identity = input_identity(path)
    # Within a worker one scene is one thread's work: the blocks of a long
    # scene run one after another, never on a pool of their own.
    with dask.config.set(scheduler="synchronous"), _checked(path) as ds:
        blocks = ds.sizes["scan_line"] > block_lines
        if blocks:
            ds = ds.chunk({"scan_line": block_lines})
        else:
            ds = ds.load()
        result = czcs.xarray.process(ds)
        result.attrs.update(identity)

        def unchanged():
            if input_identity(path) != identity:
                raise SceneRefused(f"input changed while it was read: {identity['input_path']}")

        _write(result, out, block_lines if blocks else None, before_rename=unchanged,
               compress=compress)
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
    from .netcdf_header import Truncated
    if isinstance(e, (SceneRefused, Truncated)):
        return str(e)
    if isinstance(e, OSError) and e.strerror:
        # Without the file name: the netCDF library's is a bytes repr, and
        # a temporary's name says nothing to the reader.
        return f"{type(e).__name__}: {e.strerror}"
    text = str(e).splitlines()[0] if str(e) else ""
    return f"{type(e).__name__}: {text}"


def process_file(path, out, quicklook=False, *, block_lines=BLOCK_LINES, compress=None):
    """One scene, file to file: (status, reason, seconds).

    status "done" (out written whole, and its quicklook when asked) or
    "failed" with a one-line reason (nothing of this scene left behind).
    Runs on a worker; never raises for a bad scene (KeyboardInterrupt and
    SystemExit go through).  compress: as czcs.xarray.to_netcdf's (a zlib
    level 1 to 9); one it refuses fails the scene with its reason."""
    t0 = time.perf_counter()
    if block_lines < 1:
        raise ValueError(f"block_lines must be 1 or more, got {block_lines}")
    try:
        _process(os.fspath(path), os.fspath(out), quicklook, block_lines, compress)
        return "done", "", time.perf_counter() - t0
    except Exception as e:  # one bad scene must not stop the others
        return "failed", _reason(e), time.perf_counter() - t0
