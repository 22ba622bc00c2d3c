# SPDX-License-Identifier: BSD-3-Clause
"""Big output arrays on memory kept from earlier outputs of the same size:
reused once every array on it has gone, never while one lives, and fully
written by the call that gets it."""
import numpy as np
import pytest

import czcs
from czcs import _buffers

N = czcs.PIXELS_PER_LINE
SCENE = (970, N, 5)                 # a scene's radiances: 38 MB


def address(a):
    return a.__array_interface__["data"][0]


@pytest.fixture(autouse=True)
def nothing_kept():
    _buffers._free.clear()
    yield
    _buffers._free.clear()


def test_the_memory_of_an_output_that_has_gone_serves_the_next_of_its_size():
    a = _buffers.empty(SCENE)
    assert a.shape == SCENE and a.dtype == np.float32 and a.flags.c_contiguous
    assert a.flags.writeable
    where = address(a)
    del a
    assert address(_buffers.empty(SCENE)) == where


def test_memory_that_an_array_still_uses_is_not_handed_out():
    a = _buffers.empty(SCENE)
    where = address(a)
    part = a[100:200]               # a view keeps the memory in use
    part[...] = 7.0
    del a
    b = _buffers.empty(SCENE)
    b[...] = -1.0
    assert (part == 7.0).all() and address(b) != where
    del part
    assert address(_buffers.empty(SCENE)) == where    # gone now: its memory serves again


def test_another_size_gives_the_kept_memory_back_and_small_outputs_are_plain():
    del_me = _buffers.empty(SCENE)
    del del_me
    assert len(_buffers._free) == 1
    other = _buffers.empty((971, N, 5))
    assert _buffers._free == [] and other.shape == (971, N, 5)
    small = _buffers.empty((3, N))
    assert small.flags.owndata and small.base is None


# By count and by bytes: three dropped outputs, of which two may stay.
@pytest.mark.parametrize("bound, value", [("KEEP", 2), ("KEEP_BYTES", 5 * 970 * N * 5 * 4 // 2)])
def test_what_is_kept_is_bounded(monkeypatch, bound, value):
    monkeypatch.setattr(_buffers, bound, value)
    live = [_buffers.empty(SCENE) for _ in range(3)]
    del live
    assert len(_buffers._free) == 2


def test_a_smaller_output_is_not_served_from_a_larger_kept_block():
    """It would hold the larger block's memory for as long as it lives."""
    a = _buffers.empty(SCENE)
    del a
    (kept,) = _buffers._free        # held here, so its memory cannot come back anew
    b = _buffers.empty((969, N, 5))
    start = kept.ctypes.data
    assert not start <= address(b) < start + kept.nbytes
    assert _buffers._free == []


@pytest.mark.parametrize("lines", [1, 40])
def test_a_reused_output_is_written_whole(monkeypatch, lines):
    """The memory of a dropped output, filled with a pattern, gives the bits
    of outputs the caller made, for the angles and the radiances."""
    monkeypatch.setattr(_buffers, "MIN_BYTES", 1 << 12)
    rng = np.random.default_rng(1)
    lat = rng.uniform(-60, 60, (lines, N)).astype(np.float32)
    counts = rng.integers(0, 255, (lines, N, 5)).astype(np.int16)
    slp = np.tile(np.float32([0.03598, 0, 0, 0, 0.0148]), (lines, 1))
    ofs = np.tile(np.float32([0, 0, 0, 0, 1.2]), (lines, 1))
    senz, sena = (np.zeros((lines, N), np.float32) for _ in range(2))
    czcs.scan_angles(lat, 20.0, 0.1, -0.05, 0.02, out=(senz, sena))
    rad = np.zeros((lines, N, 5), np.float32)
    czcs.Calibrator(12000).calibrate_scene(counts, slp, ofs, out=rad)
    for _ in range(2):
        z, a = czcs.scan_angles(lat, 20.0, 0.1, -0.05, 0.02, threads=3)
        r, _ = czcs.Calibrator(12000).calibrate_scene(counts, slp, ofs, threads=3)
        assert z.tobytes() == senz.tobytes() and a.tobytes() == sena.tobytes()
        assert r.tobytes() == rad.tobytes()
        where = {address(x) for x in (z, a, r)}
        for x in (z, a, r):
            x.view(np.uint32)[...] = 0x7FC00001      # a NaN no computation makes
        del z, a, r, x
    # The second round ran on the first round's memory.
    z, a = czcs.scan_angles(lat, 20.0, 0.1, -0.05, 0.02)
    assert {address(z), address(a)} <= where
