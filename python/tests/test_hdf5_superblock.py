# SPDX-License-Identifier: BSD-3-Clause
"""A cut NetCDF-4 file whose HDF5 superblock is of version 0 or 1, as older
netCDF and HDF5 libraries write them (and newer ones asked for the earliest
format): its end-of-file address sits after the base and free-space
addresses (and, in version 1, after 4 more bytes), in addresses of the
file's own width, after a user block if there is one.  A whole file is
taken, a cut one named "truncated: N of M bytes" with M the file's whole
size, by the check and by a scene's job."""
import ctypes
import os

import numpy as np
import pytest

h5py = pytest.importorskip("h5py")

import czcs.netcdf_header as nh
from czcs.scene_job import process_file


def _library():
    """The HDF5 library h5py runs on (ctypes), for what h5py does not wrap."""
    with open("/proc/self/maps") as f:
        paths = sorted({line.split()[-1] for line in f if "/libhdf5" in line})
    for p in paths:
        if "_hl" not in os.path.basename(p):
            lib = ctypes.CDLL(p)
            lib.H5Pset_istore_k.argtypes = (ctypes.c_int64, ctypes.c_uint)
            return lib
    pytest.skip("the HDF5 library h5py runs on is not found")


def old_format_file(path, superblock, offsets, lengths, user_block):
    """An HDF5 file of the earliest format with a superblock of the given
    version: 0 by default, 1 when the chunk index's B-tree K is not the
    default (the one field version 1 adds)."""
    fcpl = h5py.h5p.create(h5py.h5p.FILE_CREATE)
    fcpl.set_sizes(offsets, lengths)
    if user_block:
        fcpl.set_userblock(user_block)
    if superblock == 1:
        assert _library().H5Pset_istore_k(fcpl.id, 64) >= 0
    fapl = h5py.h5p.create(h5py.h5p.FILE_ACCESS)
    fapl.set_libver_bounds(h5py.h5f.LIBVER_EARLIEST, h5py.h5f.LIBVER_LATEST)
    fid = h5py.h5f.create(os.fsencode(path), h5py.h5f.ACC_TRUNC, fcpl=fcpl, fapl=fapl)
    with h5py.File(fid) as f:
        f["counts"] = np.arange(6000, dtype=np.int16)
        f["counts"].attrs["units"] = "1"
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
def test_a_cut_file_of_an_old_superblock_is_named_truncated(tmp_path, superblock, offsets,
                                                             lengths, user_block):
    whole = old_format_file(tmp_path / "whole.nc", superblock, offsets, lengths, user_block)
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
