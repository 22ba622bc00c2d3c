# SPDX-License-Identifier: BSD-3-Clause
"""A cut NetCDF-4 file whose HDF5 superblock is of version 0 or 1, as older
netCDF and HDF5 libraries write them (and HDF5 still does by default): its
end-of-file address sits after the base and free-space addresses (and, in
version 1, after 4 more bytes), in addresses of the file's own width, after
a user block if there is one.  A whole file is taken, a cut one named
"truncated: N of M bytes" with M the file's whole size, by the check and by
a scene's job.  The files are written by the HDF5 library that the netCDF
module runs on, through its C interface (HDF5 1.10 or later: 64-bit ids)."""
import ctypes
import os

import numpy as np
import pytest

pytest.importorskip("netCDF4")

import czcs.netcdf_header as nh
from czcs.scene_job import process_file

_HID = ctypes.c_int64
_PROTOTYPES = {      # name: (result, arguments)
    "H5open": (ctypes.c_int, ()),
    "H5get_libversion": (ctypes.c_int, (ctypes.POINTER(ctypes.c_uint),) * 3),
    "H5Pcreate": (_HID, (_HID,)),
    "H5Pset_sizes": (ctypes.c_int, (_HID, ctypes.c_size_t, ctypes.c_size_t)),
    "H5Pset_userblock": (ctypes.c_int, (_HID, ctypes.c_uint64)),
    "H5Pset_istore_k": (ctypes.c_int, (_HID, ctypes.c_uint)),
    "H5Fcreate": (_HID, (ctypes.c_char_p, ctypes.c_uint, _HID, _HID)),
    "H5Screate_simple": (_HID, (ctypes.c_int, ctypes.POINTER(ctypes.c_uint64), ctypes.c_void_p)),
    "H5Dcreate2": (_HID, (_HID, ctypes.c_char_p) + (_HID,) * 5),
    "H5Dwrite": (ctypes.c_int, (_HID,) * 5 + (ctypes.c_void_p,)),
    "H5Dclose": (ctypes.c_int, (_HID,)), "H5Sclose": (ctypes.c_int, (_HID,)),
    "H5Pclose": (ctypes.c_int, (_HID,)), "H5Fclose": (ctypes.c_int, (_HID,)),
}


@pytest.fixture(scope="module")
def hdf5():
    with open("/proc/self/maps") as f:
        paths = sorted({line.split()[-1] for line in f if "/libhdf5" in line})
    paths = [p for p in paths if "_hl" not in os.path.basename(p)]
    if not paths:
        pytest.skip("the netCDF module's HDF5 library is not found")
    lib = ctypes.CDLL(paths[0])
    for name, (result, args) in _PROTOTYPES.items():
        getattr(lib, name).restype, getattr(lib, name).argtypes = result, args
    version = [ctypes.c_uint() for _ in range(3)]
    lib.H5get_libversion(*map(ctypes.byref, version))
    if (version[0].value, version[1].value) < (1, 10):
        pytest.skip("HDF5 before 1.10: 32-bit ids")
    assert lib.H5open() >= 0
    return lib


def old_format_file(lib, path, superblock, offsets, lengths, user_block):
    """An HDF5 file of one dataset, of the library's default (earliest)
    format: superblock version 0, or 1 when the chunk index's B-tree K is
    not the default (the one field version 1 adds)."""
    g = lambda name: _HID.in_dll(lib, name).value
    fcpl = lib.H5Pcreate(g("H5P_CLS_FILE_CREATE_ID_g"))
    assert lib.H5Pset_sizes(fcpl, offsets, lengths) >= 0
    if user_block:
        assert lib.H5Pset_userblock(fcpl, user_block) >= 0
    if superblock == 1:
        assert lib.H5Pset_istore_k(fcpl, 64) >= 0
    f = lib.H5Fcreate(os.fsencode(path), 2, fcpl, 0)           # H5F_ACC_TRUNC, H5P_DEFAULT
    data = np.arange(6000, dtype=np.int16)
    space = lib.H5Screate_simple(1, (ctypes.c_uint64 * 1)(data.size), None)
    short = g("H5T_NATIVE_SHORT_g")
    d = lib.H5Dcreate2(f, b"counts", short, space, 0, 0, 0)
    assert min(fcpl, f, space, d) >= 0
    assert lib.H5Dwrite(d, short, 0, 0, 0, data.ctypes.data) >= 0    # H5S_ALL
    for close, h in ((lib.H5Dclose, d), (lib.H5Sclose, space), (lib.H5Pclose, fcpl),
                     (lib.H5Fclose, f)):
        assert close(h) >= 0
    head = open(path, "rb").read(user_block + 16)[user_block:]
    # The file is what the case says: its magic after the user block, the
    # superblock's version, the widths of its addresses and lengths.
    assert head[:8] == b"\x89HDF\r\n\x1a\n" and (head[8], head[13], head[14]) == \
        (superblock, offsets, lengths)
    return path


@pytest.mark.parametrize("superblock, offsets, lengths, user_block", [
    (0, 8, 8, 0), (1, 8, 8, 0),
    (0, 4, 4, 512), (1, 4, 4, 1024),        # narrow addresses after a user block
    (0, 4, 8, 0), (1, 8, 4, 0),             # addresses and lengths of different widths
    (0, 2, 2, 0),
])
def test_a_cut_file_of_an_old_superblock_is_named_truncated(hdf5, tmp_path, superblock, offsets,
                                                             lengths, user_block):
    whole = old_format_file(hdf5, tmp_path / "whole.nc", superblock, offsets, lengths,
                            user_block)
    size = os.path.getsize(whole)
    assert nh.hdf5_expected_size(whole) == size
    assert nh.check_whole(whole) is None
    data = whole.read_bytes()
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    for cut in (size - 1, (size + user_block + 96) // 2):
        part = tmp_path / "in.nc"
        part.write_bytes(data[:cut])
        with pytest.raises(nh.Truncated, match=rf"^truncated: {cut} of {size} bytes$"):
            nh.check_whole(part)
        status, reason, _ = process_file(part, out_dir / "in_l1b.nc")
        assert (status, reason) == ("failed", f"truncated: {cut} of {size} bytes")
        assert os.listdir(out_dir) == []
