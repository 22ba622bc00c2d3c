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
  refused, and so is one of more than MAX_LINES (a header that claims more
  lines than an orbit holds, in either format).  What is not a regular file
  (a named pipe, a device, a socket, a folder) is refused by its stat,
  before anything opens it: a named pipe would block its reader for good.
  The input is stat'ed again before the output is put in place: a file
  that changed while it was read gives no output.
* A scene of more than block_lines lines is read, processed and written a
  block of lines at a time, so that a worker's memory does not grow with
  the length of a scene; the bits are those of the scene in one go.
* The output records its input (input_identity): the input's name, its
  absolute path, size and modification time, so that made_from(out, path)
  can tell an output of this very input from one of another file of the
  same name, and from one of this file before it changed (Changed).  The
  archive takes the identity on its own host and hands it to the worker
  (process_file's identity=), so that hosts reaching the file by other
  paths still record the path the archive compares.
* Any bytes make a name: paths may come as bytes or as str with
  surrogate escapes (os.fsdecode), and a name that is not UTF-8 is recorded
  and reported in its escaped form (shown: b"sc\\xe8ne.nc" as
  "sc\\xe8ne.nc"); the netCDF library, which takes UTF-8 names alone, is
  handed such a file through a descriptor this process opened.
"""

import contextlib
import errno
import os
import re
import stat
import threading
import time

from . import durable

__all__ = ["process_file", "input_identity", "made_from", "quicklook_path", "not_regular",
           "shown", "Changed", "BLOCK_LINES", "MAX_LINES"]

# Lines a block: a block of 1024 lines takes about 200 MB in flight (counts,
# radiances and angles), a scene of 970 lines goes in one block.
BLOCK_LINES = 1024

# The most scan lines a scene may claim.  The scanner takes 8 lines a second
# and the satellite circles the Earth in about 104 minutes: a whole orbit is
# about 50,000 lines, and a recorded scene is a few minutes of one (about 970
# lines for two minutes).  2^16 lines leave a margin over a whole orbit; a
# header that claims more (an unlimited dimension grown by one value written
# far out, say) is refused before any data is read.
MAX_LINES = 65536

# The identity attributes, in the order they are written.
_IDENTITY = ("input", "input_path", "input_size", "input_mtime_ns")


class SceneRefused(ValueError):
    """An input that is not processed, with the reason as its message."""


# What an input is, by its stat, when it is not a regular file.
_NOT_REGULAR = ((stat.S_ISFIFO, "a named pipe"), (stat.S_ISCHR, "a character device"),
                (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"),
                (stat.S_ISDIR, "a folder"))


def not_regular(path):
    """The reason ("not a regular file: a named pipe") when path, its
    symbolic links followed, is not a regular file; None when it is one, or
    cannot be stat'ed (opening it then says why).  By os.stat alone: a named
    pipe's open would block until a writer comes, a device's read may never
    end."""
    try:
        mode = os.stat(path).st_mode
    except (OSError, ValueError):
        return None
    if stat.S_ISREG(mode):
        return None
    kind = next((k for test, k in _NOT_REGULAR if test(mode)), "of an unknown kind")
    return f"not a regular file: {kind}"


class Changed(str):
    """made_from's answer for an output of this very path made before the
    file changed (another size or modification time): a reason like any
    other, and the sign that a rerun is to remake the output."""


def shown(path):
    """A path as text that any stream and any file format can take: its
    bytes decoded as UTF-8, what is not UTF-8 escaped (\\xe8)."""
    return os.fsencode(path).decode("utf-8", "backslashreplace")


@contextlib.contextmanager
def _library_path(path, create=False):
    """path in a form the netCDF library opens: path itself when its name is
    UTF-8, else /proc/self/fd/N of the file opened (or, with create, created
    empty) here; the library encodes every name it is given as UTF-8."""
    path = os.fspath(path)
    try:
        os.fsencode(path).decode("utf-8")
        yield path
        return
    except UnicodeDecodeError:
        pass
    flags = os.O_RDWR | os.O_CREAT | os.O_TRUNC if create else os.O_RDONLY
    # Not blocking: a named pipe's open would wait for a writer (the pipe is
    # then refused by its stat).
    fd = os.open(path, flags | os.O_NONBLOCK | os.O_CLOEXEC, 0o644)
    try:
        yield f"/proc/self/fd/{fd}"
    finally:
        os.close(fd)


def quicklook_path(out):
    """The quicklook PNG beside an output: DIR/<name>_l1b.png."""
    out = os.fspath(out)
    return (out[:-3] if out.endswith(".nc") else out) + ".png"


def input_identity(path):
    """The global attributes that tie an output to its input: input (the
    base name), input_path (absolute, symbolic links resolved), input_size
    (bytes) and input_mtime_ns (modification time, ns since the epoch); the
    names as shown() writes them.  Plain ints: the identity travels to the
    workers with the task."""
    path = os.fsdecode(path)
    st = os.stat(path)
    return {"input": shown(os.path.basename(path)),
            "input_path": shown(os.path.realpath(path)),
            "input_size": int(st.st_size),
            "input_mtime_ns": int(st.st_mtime_ns)}


def _recorded(identity):
    """The identity as the output's attributes: the sizes as 64-bit ints."""
    import numpy as np
    return {k: (np.int64(v) if k in ("input_size", "input_mtime_ns") else v)
            for k, v in identity.items()}


def _when(ns):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(ns / 1e9))


def made_from(out, path, identity=None):
    """Whether out is a whole output made from this very input.

    True: out exists, opens, and records this input's path, size and
    modification time.  False: there is no usable output (missing, cut,
    unreadable): the scene is to be done.  Changed (a string): out is a
    whole output of this path before it changed; the scene is to be done
    again.  Another string: out is a whole output of another input, or of
    an unknown input; the one-line reason says which (e.g. "made from
    /a/scene_000.nc"), and out is left alone.

    identity: the input's, taken already (input_identity(path) by default).
    Reads the header of out only."""
    out = os.fsdecode(out)
    if not os.path.isfile(out):
        return False
    try:
        import netCDF4
        from . import netcdf_header
        netcdf_header.check_whole(out)          # a cut output is no output
        _quiet_hdf5()
        with _library_path(out) as lib, netCDF4.Dataset(lib) as nc:
            if "radiance" not in nc.variables:
                return False
            attrs = {k: nc.getncattr(k) for k in _IDENTITY if k in nc.ncattrs()}
    except (OSError, RuntimeError, ValueError, KeyError):
        return False
    if "input_path" not in attrs:
        name = attrs.get("input", "an unnamed input")
        return f"made from {name}, its path not recorded"
    try:
        now = identity if identity is not None else input_identity(path)
    except OSError:
        return False                  # the scene fails on its input, with the reason
    if attrs["input_path"] != now["input_path"]:
        return f"made from {attrs['input_path']}"
    size, mtime = int(attrs.get("input_size", -1)), int(attrs.get("input_mtime_ns", -1))
    if (size, mtime) != (int(now["input_size"]), int(now["input_mtime_ns"])):
        return Changed(f"made from {attrs['input_path']} of {size} bytes modified "
                       f"{_when(mtime)}, now {int(now['input_size'])} bytes modified "
                       f"{_when(int(now['input_mtime_ns']))}")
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


def _checked(path, lib):
    """The input opened lazily (through lib, its _library_path), once its
    header has been found whole and in the scene layout; nothing of its data
    is read yet."""
    import czcs.xarray
    from . import netcdf_header

    why = not_regular(path)
    if why is not None:
        raise SceneRefused(why)
    header = netcdf_header.check_whole(path)          # Truncated for a cut classic file
    lines = (header.dimensions.get("scan_line", 0) if header is not None
             else _netcdf4_lines(lib))
    if lines > MAX_LINES:
        raise SceneRefused(f"impossible scene: {lines} scan lines, more than the "
                           f"{MAX_LINES} a scene can hold")
    ds = _open(lib)
    try:
        czcs.xarray.check_layout(ds)
        if ds.sizes["scan_line"] == 0:
            raise SceneRefused("empty scene: 0 scan lines")
    except BaseException:
        ds.close()
        raise
    return ds


def _netcdf4_lines(path):
    """The length of scan_line in a NetCDF-4 file's header, read by the
    netCDF library alone: xarray's open would already decode the times of
    the first and last lines, and a scene of 2^31 lines is mostly fill."""
    import netCDF4
    _quiet_hdf5()
    with netCDF4.Dataset(path) as nc:
        d = nc.dimensions.get("scan_line")
        return 0 if d is None else len(d)


def _write(result, out, block_lines=None, before_rename=lambda: None, compress=None):
    from . import _product_file

    def write(tmp):
        with _library_path(tmp, create=True) as lib:
            _product_file.write(result, lib, compress=compress, block_lines=block_lines)
        before_rename()

    durable.write_whole(out, write)


def _check_folder(out, quicklook=False):
    """SceneRefused unless out's folder can take a file, and its name (and
    its quicklook's, one byte longer): found before the input is read, not
    after the scene has been computed."""
    folder = os.path.dirname(os.path.abspath(out))
    if not os.path.isdir(folder):
        why = "no such folder"
    elif os.access(folder, os.W_OK):
        _check_names(folder, [("output", out)] + ([("quicklook", quicklook_path(out))]
                                                   if quicklook else []))
        return
    else:
        why = ("read-only file system" if os.statvfs(folder).f_flag & os.ST_RDONLY
               else "permission denied")
    raise SceneRefused(f"output folder {folder} cannot be written: {why}")


def _check_names(folder, files):
    """SceneRefused when a name of files is longer than the folder's file
    system takes (the temporaries of durable.write_whole have the names of
    their files, so only a name that is itself too long fails)."""
    try:
        longest = os.pathconf(folder, "PC_NAME_MAX")
    except (OSError, ValueError):
        longest = 255
    for what, path in files:
        n = len(os.fsencode(os.path.basename(path)))
        if n > longest:
            raise SceneRefused(f"{what} name too long: {n} bytes, its file system takes "
                               f"at most {longest}")


def _stat(path):
    st = os.stat(path)
    return int(st.st_size), int(st.st_mtime_ns)


def _process(path, out, quicklook, block_lines, given=None, compress=None):
    import dask
    import czcs.xarray

    _check_folder(out, quicklook)
    from ._product_file import compression
    compression(compress)                   # a refused one before the input is read
    seen = _stat(path)
    identity = input_identity(path) if given is None else dict(given)
    if seen != (identity["input_size"], identity["input_mtime_ns"]):
        raise SceneRefused(
            f"input {shown(path)} is {seen[0]} bytes modified {_when(seen[1])} here, "
            f"{identity['input_size']} bytes modified {_when(identity['input_mtime_ns'])} "
            f"where the run was planned")
    # Within a worker one scene is one thread's work: the blocks of a long
    # scene run one after another, never on a pool of their own.
    with contextlib.ExitStack() as stack:
        stack.enter_context(dask.config.set(scheduler="synchronous"))
        ds = stack.enter_context(_checked(path, stack.enter_context(_library_path(path))))
        blocks = ds.sizes["scan_line"] > block_lines
        if blocks:
            ds = ds.chunk({"scan_line": block_lines})
        else:
            ds = ds.load()
        result = czcs.xarray.process(ds)
        result.attrs.update(_recorded(identity))

        def unchanged():
            if _stat(path) != seen:
                raise SceneRefused(f"input changed while it was read: {shown(path)}")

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
    with _library_path(out) as lib, _open(lib) as ds:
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


def process_file(path, out, quicklook=False, *, block_lines=BLOCK_LINES, identity=None,
                 compress=None):
    """One scene, file to file: (status, reason, seconds).

    status "done" (out written whole, and its quicklook when asked) or
    "failed" with a one-line reason (nothing of this scene left behind).
    path and out: str or bytes.  identity: the input's input_identity as
    taken where the run was planned, recorded in the output in place of
    this host's (whose size and modification time must agree with it).
    Runs on a worker; never raises for a bad scene (KeyboardInterrupt and
    SystemExit go through).  compress: as czcs.xarray.to_netcdf's (a zlib
    level 1 to 9); one it refuses fails the scene with its reason."""
    t0 = time.perf_counter()
    if block_lines < 1:
        raise ValueError(f"block_lines must be 1 or more, got {block_lines}")
    try:
        _process(os.fsdecode(path), os.fsdecode(out), quicklook, block_lines, identity,
                 compress)
        return "done", "", time.perf_counter() - t0
    except Exception as e:  # one bad scene must not stop the others
        return "failed", _reason(e), time.perf_counter() - t0
