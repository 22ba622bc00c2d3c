# SPDX-License-Identifier: BSD-3-Clause
"""One scene under the faults of its files: inputs cut short (classic and
NetCDF-4, at several offsets), a header out of the layout, a scene of no
lines, a full device, HDF5's error dumps, outputs of another input, the
fsyncs of a whole-file write, and a long scene in blocks of lines (the same
bits, a bounded memory).  Each fault is made the way it happens: a copy cut
short, a small filesystem that fills up, a rewritten input."""
import errno
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import textwrap

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
netCDF4 = pytest.importorskip("netCDF4")

import czcs.durable as durable
import czcs.netcdf_header as nh
import czcs.synthetic as syn
from czcs.scene_job import MAX_LINES, input_identity, made_from, process_file

LINES = 12


def write(ds, path, fmt="NETCDF4"):
    ds.to_netcdf(path, format=fmt)
    return path


def cut(src, dst, size):
    """A copy of src that stopped after size bytes (an interrupted transfer)."""
    with open(src, "rb") as f:
        dst.write_bytes(f.read(size))
    return dst


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """A whole scene as a classic (64-bit offset) and as a NetCDF-4 file."""
    d = tmp_path_factory.mktemp("whole")
    ds = syn.scene(lines=LINES, gains=[2] * 6 + [4] * 6)
    return {"classic": write(ds, d / "classic.nc", "NETCDF3_64BIT"),
            "netcdf4": write(ds, d / "netcdf4.nc")}


def _classic_offsets():
    """(name, offset from the file's size and header) of a cut classic file."""
    return [("in the magic", lambda n, h: 3), ("in the header", lambda n, h: h // 2),
            ("at the header's end", lambda n, h: h), ("at half", lambda n, h: n // 2),
            ("at 90 percent", lambda n, h: n - n // 10), ("one byte short", lambda n, h: n - 1)]


def make_input(kind, files, d):
    """(input path, the outcome it must give: "done" or a reason's pattern)."""
    classic, nc4 = files["classic"], files["netcdf4"]
    n, h = os.path.getsize(classic), nh.read_header(classic).header_size
    for name, at in _classic_offsets():
        if kind == f"classic cut {name}":
            size = at(n, h)
            want = (rf"truncated: {size} of {n} bytes" if size >= h else
                    rf"truncated: {size} bytes, the file ends inside its header"
                    if size >= 4 else r"OSError: .*")      # 3 bytes: not even a magic
            return cut(classic, d / "in.nc", size), want
    m = os.path.getsize(nc4)
    if kind == "classic whole":
        return shutil.copy(classic, d / "in.nc"), "done"
    if kind == "netcdf4 whole":
        return shutil.copy(nc4, d / "in.nc"), "done"
    if kind == "netcdf4 cut at half":
        return cut(nc4, d / "in.nc", m // 2), rf"truncated: {m // 2} of {m} bytes"
    if kind == "netcdf4 one byte short":
        return cut(nc4, d / "in.nc", m - 1), rf"truncated: {m - 1} of {m} bytes"
    if kind == "netcdf4 garbage after the magic":
        p = d / "in.nc"
        p.write_bytes(b"\x89HDF\r\n\x1a\n" + bytes(range(256)) * 8)
        return p, r"OSError: NetCDF: HDF error"
    ds = syn.scene(lines=LINES)
    if kind == "header: 1967 pixels a line":
        bad = ds.isel(pixel=slice(0, 1967))
        return (write(bad, d / "in.nc", "NETCDF3_64BIT"),
                r"ValueError: counts: dimensions .*pixel: 1967.*")
    if kind == "header: counts with bands before pixels":
        bad = ds.assign(counts=ds.counts.transpose("scan_line", "band", "pixel"))
        return (write(bad, d / "in.nc"),
                r"ValueError: counts: dimensions \('scan_line', 'band', 'pixel'\).*")
    if kind == "0 scan lines":
        return write(ds.isel(scan_line=slice(0, 0)), d / "in.nc", "NETCDF3_64BIT"), \
            r"empty scene: 0 scan lines"
    raise AssertionError(kind)


KINDS = ([f"classic cut {name}" for name, _ in _classic_offsets()] +
         ["classic whole", "netcdf4 whole", "netcdf4 cut at half", "netcdf4 one byte short",
          "netcdf4 garbage after the magic", "header: 1967 pixels a line",
          "header: counts with bands before pixels", "0 scan lines"])


@pytest.mark.parametrize("kind", KINDS)
def test_an_input_is_checked_before_it_is_trusted(kind, files, tmp_path):
    src, want = make_input(kind, files, tmp_path)
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    out = out_dir / "in_l1b.nc"
    # Twice: a rerun gives the same outcome, and a failure leaves nothing.
    for _ in range(2):
        status, reason, _ = process_file(src, out, quicklook=True)
        if want == "done":
            assert (status, reason) == ("done", "")
            assert sorted(os.listdir(out_dir)) == ["in_l1b.nc", "in_l1b.png"]
        else:
            assert status == "failed" and re.fullmatch(want, reason), reason
            assert os.listdir(out_dir) == []


def _first_block_device():
    for name in sorted(os.listdir("/dev")):
        try:
            if stat.S_ISBLK(os.stat(f"/dev/{name}").st_mode):
                return f"/dev/{name}"
        except OSError:
            pass
    return None


def _not_regular_input(kind, d, monkeypatch):
    """d/in.nc as what is not a regular file, made as it meets a run: a
    named pipe no one writes to, a socket, a folder, a link to a device."""
    p = d / "in.nc"
    if kind == "a named pipe":
        os.mkfifo(p)
    elif kind == "a socket":
        monkeypatch.chdir(d)            # a socket's path is short: bound by its relative name
        s = socket.socket(socket.AF_UNIX)
        s.bind("in.nc")
        s.close()
    elif kind == "a folder":
        p.mkdir()
    else:
        dev = "/dev/null" if kind == "a character device" else _first_block_device()
        if dev is None:
            pytest.skip("no block device here")
        os.symlink(dev, p)
    return p


# A job of its own, given up after a minute: a named pipe's open would
# block it for good.
ONE_JOB = "import sys; from czcs.scene_job import process_file; " \
          "print(*process_file(sys.argv[1], sys.argv[2])[:2], sep='|')"


@pytest.mark.parametrize("kind", ["a named pipe", "a character device", "a block device",
                                  "a socket", "a folder"])
def test_what_is_not_a_regular_file_is_refused_by_its_stat(kind, tmp_path, monkeypatch):
    src = _not_regular_input(kind, tmp_path, monkeypatch)
    out = tmp_path / "out" / "in_l1b.nc"
    out.parent.mkdir()
    r = subprocess.run([sys.executable, "-c", ONE_JOB, str(src), str(out)],
                       capture_output=True, text=True, timeout=60)
    assert r.stdout == f"failed|not a regular file: {kind}\n", (r.stdout, r.stderr)
    assert os.listdir(out.parent) == []


def _lines_beyond_a_scene(fmt, path):
    """A scene file whose header claims far more lines than a scene holds:
    NetCDF-4 with its unlimited scan_line grown to 2^31 lines by one value
    written at the last index (a chunk of one value: the file stays tiny),
    and a classic file whose record count says 2^17, made as long as that
    says by a hole (sparse: no room on the disk)."""
    ds = syn.scene(lines=1)
    if fmt == "netcdf4":
        ds.to_netcdf(path, format="NETCDF4", unlimited_dims=["scan_line"])
        with netCDF4.Dataset(path, "a") as f:
            f["tilt"][2**31 - 1] = 20.0
        return 2**31
    ds.to_netcdf(path, format="NETCDF3_64BIT", unlimited_dims=["scan_line"])
    with open(path, "r+b") as f:
        f.seek(4)
        f.write((2**17).to_bytes(4, "big"))        # numrecs, after the magic
    os.truncate(path, nh.read_header(path).expected_size)
    return 2**17


# The scene job in a process of its own, its address space limited: a
# scene that claims 2^31 lines must be refused on its header, not read.
LIMITED_JOB = textwrap.dedent("""
    import resource, sys
    limit = 2 << 30
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    # Nor may it write much: a scene of 2^17 lines of zeros would fill a disk.
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 20, 64 << 20))
    from czcs.scene_job import process_file
    print(*process_file(sys.argv[1], sys.argv[2])[:2], sep="|")
""")


@pytest.mark.parametrize("fmt", ["netcdf4", "classic"])
def test_a_header_that_claims_more_lines_than_a_scene_holds_is_refused(fmt, tmp_path):
    src = tmp_path / "in.nc"
    lines = _lines_beyond_a_scene(fmt, src)
    out = tmp_path / "out" / "in_l1b.nc"
    out.parent.mkdir()
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")    # its threads' stacks: address space
    r = subprocess.run([sys.executable, "-c", LIMITED_JOB, str(src), str(out)],
                       capture_output=True, text=True, timeout=60, env=env)
    assert r.stdout == (f"failed|impossible scene: {lines} scan lines, more than the "
                        f"{MAX_LINES} a scene can hold\n"), (r.stdout, r.stderr[-2000:])
    assert os.listdir(out.parent) == []


def test_classic_header_gives_the_size_netcdf_writes(tmp_path):
    """Fixed and record variables, one record variable alone (its records
    not padded) and several (each padded to 4 bytes), and the 64-bit data
    format's wide counts."""
    ds = syn.scene(lines=3)
    cases = [("NETCDF3_CLASSIC", None, ds), ("NETCDF3_64BIT", None, ds),
             ("NETCDF3_64BIT", ["scan_line"], ds),
             ("NETCDF3_CLASSIC", ["scan_line"], ds[["tilt"]]),
             ("NETCDF3_CLASSIC", ["t"], xr.Dataset({"v": ("t", np.arange(5, dtype=np.int16))})),
             ("NETCDF3_CLASSIC", ["t"], xr.Dataset({"v": ("t", np.arange(5, dtype=np.int16)),
                                                   "w": ("t", np.arange(5, dtype=np.int8))})),
             ("NETCDF3_CLASSIC", ["scan_line"], ds[["counts"]].isel(scan_line=slice(0, 0)))]
    for k, (fmt, unlimited, data) in enumerate(cases):
        p = tmp_path / f"{k}.nc"
        data.to_netcdf(p, format=fmt, unlimited_dims=unlimited)
        # The end of the data; the file may hold the last value's padding
        # to 4 bytes, which is not data (a file without it is whole).
        end = nh.read_header(p).expected_size
        assert end <= os.path.getsize(p) < end + 4, (fmt, unlimited, list(data))
    p = tmp_path / "cdf5.nc"
    with netCDF4.Dataset(p, "w", format="NETCDF3_64BIT_DATA") as f:
        f.createDimension("x", 3)
        f.createVariable("v", "i8", ("x",))[:] = [1, 2, 3]
        f.createVariable("w", "u2", ("x",))[:] = [1, 2, 3]
    h = nh.read_header(p)
    assert h.version == 5 and h.expected_size == os.path.getsize(p) - 2


def test_a_long_scene_in_blocks_has_the_bits_of_one_block(tmp_path):
    ds = syn.scene(lines=50, gains=[2] * 20 + [4] * 30)
    src = write(ds, tmp_path / "s.nc")
    outs = {}
    for block in (7, 16, 49, 50):          # 50 and more: one block, in memory
        out = tmp_path / f"b{block}.nc"
        assert process_file(src, out, block_lines=block)[:2] == ("done", "")
        with netCDF4.Dataset(out) as f:
            f.set_auto_mask(False)
            outs[block] = ({k: v[:] for k, v in f.variables.items()},
                           {k: f.getncattr(k) for k in f.ncattrs()},
                           {k: v.ncattrs() for k, v in f.variables.items()})
    ref_vars, ref_attrs, ref_var_attrs = outs[50]
    for block, (got, attrs, var_attrs) in outs.items():
        assert got.keys() == ref_vars.keys() and var_attrs.keys() == ref_var_attrs.keys()
        for k in ref_vars:
            assert got[k].dtype == ref_vars[k].dtype, (block, k)
            assert np.array_equal(got[k].view(np.uint8), ref_vars[k].view(np.uint8)), (block, k)
            assert sorted(var_attrs[k]) == sorted(ref_var_attrs[k]), (block, k)
        for k in set(ref_attrs) - {"history", "date_created"}:
            assert str(attrs[k]) == str(ref_attrs[k]), (block, k)
        assert attrs.keys() == ref_attrs.keys(), block


def _long_scene(path, lines):
    """lines scan lines: a synthetic scene repeated along scan_line, its
    times running on, written a part at a time."""
    base = syn.scene(lines=1000)
    parts = [base] * -(-lines // 1000)
    ds = xr.concat(parts, dim="scan_line").isel(scan_line=slice(0, lines))
    if "time" in base:
        t = base.time.values[0] + np.arange(lines) * np.timedelta64(125, "ms")
        ds["time"] = ("scan_line", t, base.time.attrs)
        ds["time"].encoding.update(base.time.encoding)
    ds.to_netcdf(path)


# Lines of the long scene: a dozen blocks.  Its input takes about 400 MB on
# disk, its output about 800 MB (removed by each test once looked at).
LONG_LINES = 12000


@pytest.fixture(scope="module")
def long_scene(tmp_path_factory):
    """Built in a child process, so that this one stays small; removed after
    the module's last use."""
    p = tmp_path_factory.mktemp("long") / "long.nc"
    code = (f"import sys; sys.path.insert(0, {os.path.dirname(__file__)!r}); "
            f"import test_scene_faults as t; t._long_scene({str(p)!r}, {LONG_LINES})")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    yield p
    p.unlink()


# The peak resident memory of the job's own process image (VmHWM starts
# afresh at exec; ru_maxrss would count the forking test process too).
LONG_SCRIPT = textwrap.dedent("""
    import sys
    from czcs.scene_job import process_file
    r = process_file(sys.argv[1], sys.argv[2], quicklook=sys.argv[3] == "1")
    hwm = [l for l in open("/proc/self/status") if l.startswith("VmHWM:")][0]
    print(r[0], r[1], int(hwm.split()[1]) // 1024, sep="|")
""")


@pytest.mark.parametrize("quicklook, limit_mb", [(False, 600), (True, 1100)])
def test_a_long_scene_needs_a_bounded_memory(long_scene, quicklook, limit_mb, tmp_path):
    """12,000 lines in one go take about 1.2 GB (more with the quicklook's
    float64 copies); in blocks a worker stays well under the limit."""
    out = tmp_path / "long_l1b.nc"
    try:
        r = subprocess.run([sys.executable, "-c", LONG_SCRIPT, str(long_scene), str(out),
                            "1" if quicklook else "0"], capture_output=True, text=True)
        status, reason, peak_mb = r.stdout.strip().split("|")
        assert (status, reason) == ("done", ""), r.stderr
        assert int(peak_mb) < limit_mb
        with netCDF4.Dataset(out) as f:
            assert f.dimensions["scan_line"].size == LONG_LINES
            assert f.getncattr("input_size") == os.path.getsize(long_scene)
        assert os.path.exists(str(out)[:-3] + ".png") == quicklook
    finally:
        out.unlink(missing_ok=True)            # failed or not: 800 MB


# A scene in a thread of its own, as on a worker: the netCDF library has
# been used before in another thread (it turns HDF5's printing off only in
# the thread that first opens a file).
JOB_SCRIPT = textwrap.dedent("""
    import sys, threading, netCDF4
    from czcs.scene_job import process_file
    src, out, block = sys.argv[1], sys.argv[2], int(sys.argv[3])
    try:
        netCDF4.Dataset(src).close()
    except OSError:
        pass
    got = []
    t = threading.Thread(target=lambda: got.append(process_file(src, out, block_lines=block)))
    t.start(); t.join()
    print(got[0][0], got[0][1], sep="|")
""")


def _mount_tmpfs_works():
    if shutil.which("unshare") is None:
        return "no unshare"
    r = subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"],
                       capture_output=True, text=True)
    return None if r.returncode == 0 else f"cannot mount a tmpfs here: {r.stderr.strip()}"


@pytest.mark.parametrize("options, block_lines, reason", [
    ("size=10m", 10000, "no space left on device ({mnt})"),
    ("size=10m", 40, "no space left on device ({mnt})"),
    ("ro,size=1m", 10000, "output folder {mnt} cannot be written: read-only file system"),
])
def test_a_device_that_refuses_the_output_is_named(options, block_lines, reason, tmp_path):
    """A 10 MB filesystem (a tmpfs in a mount namespace of its own) and an
    output of about 14 MB: HDF5 meets ENOSPC as it writes, in one go or a
    block at a time, and says "HDF error"; the reason must say the device is
    full, nothing of the scene may stay, and HDF5 must not dump its stack.
    A read-only one is named before the input is read (the input here is cut
    short, which would be the reason otherwise)."""
    why = _mount_tmpfs_works()
    if why:
        pytest.skip(why)
    src = write(syn.scene(lines=200), tmp_path / "s.nc")
    if "ro" in options.split(","):
        src = cut(src, tmp_path / "cut.nc", 1000)
    mnt = tmp_path / "small"
    mnt.mkdir()
    (tmp_path / "job.py").write_text(JOB_SCRIPT)
    inner = (f"mount -t tmpfs -o {options} tmpfs {mnt} && "
             f"{sys.executable} {tmp_path / 'job.py'} {src} {mnt / 's_l1b.nc'} {block_lines}; "
             f"ls -a {mnt} | grep -v '^[.]*$'; true")
    r = subprocess.run(["unshare", "-m", "sh", "-c", inner], capture_output=True, text=True)
    assert r.stdout.splitlines() == ["failed|" + reason.format(mnt=mnt)], r.stdout
    assert r.stderr == ""


def test_full_device_errors_become_enospc(tmp_path):
    """ENOSPC and EDQUOT themselves, and no other error while there is room."""
    for e in (OSError(errno.ENOSPC, "No space left on device"),
              OSError(errno.EDQUOT, "Disk quota exceeded")):
        got = durable.no_space(e, str(tmp_path))
        assert got.errno == errno.ENOSPC and str(tmp_path) in got.strerror
    if durable.free_bytes(str(tmp_path)) > 64 << 20:
        assert durable.no_space(RuntimeError("NetCDF: HDF error"), str(tmp_path)) is None
        assert durable.no_space(OSError(errno.EACCES, "Permission denied"), str(tmp_path)) is None


@pytest.mark.parametrize("diagnostics", ["", "1"])
def test_hdf5_keeps_its_error_stack_to_itself(diagnostics, tmp_path):
    """A corrupt NetCDF-4 input met in a worker's thread: one named failure
    and a quiet stderr, unless CZCS_HDF5_DIAGNOSTICS=1 asks for the dump."""
    bad = tmp_path / "bad.nc"
    bad.write_bytes(b"\x89HDF\r\n\x1a\n" + bytes(range(256)) * 8)
    (tmp_path / "job.py").write_text(JOB_SCRIPT)
    env = dict(os.environ, CZCS_HDF5_DIAGNOSTICS=diagnostics)
    r = subprocess.run([sys.executable, str(tmp_path / "job.py"), str(bad),
                        str(tmp_path / "bad_l1b.nc"), "1024"],
                       capture_output=True, text=True, env=env)
    assert r.stdout == "failed|OSError: NetCDF: HDF error\n", r.stdout
    assert ("HDF5-DIAG" in r.stderr) == (diagnostics == "1"), r.stderr[:400]


def test_whole_file_writes_are_flushed_before_and_after_the_rename(tmp_path, monkeypatch):
    """Every file of a scene (output and quicklook): its data flushed under
    the temporary name, then the rename, then the folder flushed."""
    src = write(syn.scene(lines=5), tmp_path / "s.nc")
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    events = []
    real_fsync, real_replace = os.fsync, os.replace

    def fsync(fd):
        events.append(("fsync", os.readlink(f"/proc/self/fd/{fd}")))
        return real_fsync(fd)

    def replace(a, b, **kw):
        events.append(("rename", os.fspath(a), os.fspath(b)))
        return real_replace(a, b, **kw)

    monkeypatch.setattr(os, "fsync", fsync)
    monkeypatch.setattr(os, "replace", replace)
    monkeypatch.setattr(os, "rename", lambda a, b, **kw: replace(a, b, **kw))
    assert process_file(src, out_dir / "s_l1b.nc", quicklook=True)[:2] == ("done", "")
    renames = [e for e in events if e[0] == "rename"]
    assert [os.path.basename(e[2]) for e in renames] == ["s_l1b.nc", "s_l1b.png"]
    for _, tmp, final in renames:
        # The file's own name, in a hidden folder of its own beside it.
        hidden, name = os.path.split(tmp)
        assert name == os.path.basename(final)
        assert os.path.dirname(hidden) == str(out_dir)
        assert re.fullmatch(r"\.czcs\.partial-\d+-[0-9a-f]+", os.path.basename(hidden))
        k = events.index(("rename", tmp, final))
        assert ("fsync", tmp) in events[:k]
        assert ("fsync", str(out_dir)) in events[k + 1:]
    assert sorted(os.listdir(out_dir)) == ["s_l1b.nc", "s_l1b.png"]


def test_a_failed_write_leaves_no_temporary(tmp_path):
    def half(tmp):
        with open(tmp, "wb") as f:
            f.write(b"half a file")
        raise RuntimeError("the writer stopped")

    with pytest.raises(RuntimeError, match="the writer stopped"):
        durable.write_whole(tmp_path / "x.nc", half)
    assert os.listdir(tmp_path) == []


def _made(tmp_path, how):
    """(output, input) after one of the ways an output and an input meet."""
    a, b = tmp_path / "a", tmp_path / "b"
    a.mkdir(), b.mkdir()
    ds = syn.scene(lines=4)
    for d in (a, b):
        write(ds, d / "scene_000.nc")
    out = tmp_path / "scene_000_l1b.nc"
    src = a / "scene_000.nc"
    if how == "no output":
        return out, src, False
    assert process_file(src, out)[0] == "done"
    if how == "this input":
        return out, src, True
    if how == "same name, other folder":
        return out, b / "scene_000.nc", f"made from {os.path.realpath(src)}"
    if how == "the input rewritten since":
        os.utime(src, ns=(0, os.stat(src).st_mtime_ns + 10**9))
        return out, src, rf"made from {re.escape(str(src))} of \d+ bytes modified .*, now .*"
    if how == "an output cut short":
        data = out.read_bytes()
        out.write_bytes(data[:len(data) // 2])
        return out, src, False
    if how == "an output of an earlier version":
        with netCDF4.Dataset(out, "a") as f:
            for k in ("input_path", "input_size", "input_mtime_ns"):
                f.delncattr(k)
        return out, src, "made from scene_000.nc, its path not recorded"
    raise AssertionError(how)


@pytest.mark.parametrize("how", ["no output", "this input", "same name, other folder",
                                 "the input rewritten since", "an output cut short",
                                 "an output of an earlier version"])
def test_an_output_knows_its_input(how, tmp_path):
    out, src, want = _made(tmp_path, how)
    got = made_from(out, src)
    if isinstance(want, bool):
        assert got is want
    else:
        assert isinstance(got, str) and re.fullmatch(want, got), got


@pytest.mark.parametrize("block_lines", [None, 2])
def test_an_input_that_changes_while_it_is_read_gives_no_output(block_lines, monkeypatch,
                                                               tmp_path):
    # The input is rewritten (a new modification time) after the scene is
    # computed and before its output is put in place.
    import czcs.xarray
    src = write(syn.scene(lines=3), tmp_path / "s.nc")
    out = tmp_path / "s_l1b.nc"
    process = czcs.xarray.process

    def process_then_touch(ds, **kw):
        result = process(ds, **kw)
        st = os.stat(src)
        os.utime(src, ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000_000))
        return result

    monkeypatch.setattr(czcs.xarray, "process", process_then_touch)
    kw = {} if block_lines is None else {"block_lines": block_lines}
    status, reason, _ = process_file(src, out, **kw)
    assert (status, reason) == ("failed", f"input changed while it was read: {src.resolve()}")
    assert os.listdir(tmp_path) == ["s.nc"]


def test_identity_attributes(tmp_path):
    src = write(syn.scene(lines=3), tmp_path / "s.nc")
    out = tmp_path / "s_l1b.nc"
    assert process_file(src, out)[0] == "done"
    st = os.stat(src)
    with netCDF4.Dataset(out) as f:
        got = {k: f.getncattr(k) for k in input_identity(src)}
    assert got == {"input": "s.nc", "input_path": str(src.resolve()),
                   "input_size": st.st_size, "input_mtime_ns": st.st_mtime_ns}
    assert np.asarray(got["input_mtime_ns"]).dtype == np.int64


def test_a_scene_whose_quicklook_fails_leaves_no_output(files, tmp_path):
    """The quicklook's name taken by a folder: the PNG cannot be put in
    place, and the scene is failed whole, its NetCDF output removed too."""
    out_dir = tmp_path / "out"
    (out_dir / "in_l1b.png").mkdir(parents=True)
    (out_dir / "in_l1b.png" / "keep").write_text("")
    status, reason, _ = process_file(files["netcdf4"], out_dir / "in_l1b.nc", quicklook=True)
    assert status == "failed" and reason.startswith("IsADirectoryError: "), reason
    assert os.listdir(out_dir) == ["in_l1b.png"]
