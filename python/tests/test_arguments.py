# SPDX-License-Identifier: BSD-3-Clause
"""Every argument of the Python bindings in its own position: each geometry
function against its C routine (called through ctypes on the shared
library) with every argument given a distinct value that changes the
result, a caller's gain table whose rows differ, and the arguments the
checks refuse."""
import ctypes
import os

import numpy as np
import pytest

import czcs

N = czcs.PIXELS_PER_LINE
lib = ctypes.CDLL(os.environ["CZCS_C_LIBRARY"])
byref = ctypes.byref
c_f, c_d, c_i = ctypes.c_float, ctypes.c_double, ctypes.c_int32
f32p = np.ctypeslib.ndpointer(np.float32, flags="C_CONTIGUOUS")
lib.satang_.argtypes = [ctypes.POINTER(c_d), ctypes.POINTER(c_d)] + [ctypes.POINTER(c_f)] * 4 + \
    [f32p] * 4

# Values of each argument other than its default, each changing the result.
RADEG = 57.29  # not 180/pi
RADRAT = 1.2
XINCLP = 8.5
PI = 1.0    # below the near-nadir look azimuth pi/2: that pixel's azimuth turns to 0
ATTITUDE = {"roll": 0.7, "pitch": -0.45, "yaw": 0.3}


def bits(a):
    a = np.asarray(a)
    return a.view({4: np.uint32, 8: np.uint64}[a.dtype.itemsize])


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    np.testing.assert_array_equal(np.isnan(a), np.isnan(b))
    keep = ~np.isnan(a)
    np.testing.assert_array_equal(bits(a[keep]), bits(b[keep]))


def c_czsuba(xnu, tilt, roll, pitch, yaw, radeg, radrat):
    out = [c_d(), c_d(), c_d()]
    lib.czsuba_(byref(c_d(radeg)), byref(c_d(radrat)), byref(c_f(tilt)), byref(c_d(xnu)),
                byref(c_f(pitch)), byref(c_f(roll)), byref(c_f(yaw)), *map(byref, out))
    return [o.value for o in out]


def c_subsat(xlat, tilt, xnu, roll, pitch, yaw, radeg, xinclp, radrat):
    y, xl = c_d(), c_d(-7.0)
    lib.subsat_(byref(c_d(czcs.DEFAULT_PI)), byref(c_d(radeg)), byref(c_f(xlat)), byref(c_f(0)),
                byref(c_d(xinclp)), byref(c_d(radrat)), byref(c_f(tilt)), byref(c_d(xnu)),
                byref(c_f(pitch)), byref(c_f(roll)), byref(c_f(yaw)), byref(y), byref(xl))
    return y.value


def c_satang(xlat, tilt, roll, pitch, yaw, pi, radeg):
    x = np.ascontiguousarray(xlat, np.float32)
    senz, sena = np.empty(N, np.float32), np.empty(N, np.float32)
    lib.satang_(byref(c_d(pi)), byref(c_d(radeg)), byref(c_f(tilt)), byref(c_f(roll)),
                byref(c_f(pitch)), byref(c_f(yaw)), x, x, senz, sena)
    return senz, sena


LOS_DEFAULTS = {"tilt": 20.0, "roll": 0.0, "pitch": 0.0, "yaw": 0.0, "radeg": czcs.DEFAULT_RADEG,
                "radrat": czcs.RADIUS_RATIO}
LOS_CHANGED = {**ATTITUDE, "tilt": -20.0, "radeg": RADEG, "radrat": RADRAT}


@pytest.mark.parametrize("arg", [None, *LOS_CHANGED])
def test_line_of_sight_takes_each_argument_in_its_place(arg):
    kw = dict(LOS_DEFAULTS)
    if arg is not None:
        kw[arg] = LOS_CHANGED[arg]
    xnu = np.array([-30.5, 0.0, 12.25])
    got = czcs.line_of_sight(xnu, **kw)
    want = np.array([c_czsuba(float(x), **kw) for x in xnu]).T
    same_bits(np.array(got), want)
    if arg is not None:        # the changed argument changes the result
        base = czcs.line_of_sight(xnu, **LOS_DEFAULTS)
        assert not np.array_equal(np.array(got), np.array(base))


SUBSAT_DEFAULTS = {"tilt": 20.0, "xnu": czcs.REFERENCE_SCAN_ANGLE, "roll": 0.0, "pitch": 0.0,
                   "yaw": 0.0, "radeg": czcs.DEFAULT_RADEG, "xinclp": czcs.ORBIT_PLANE_ANGLE,
                   "radrat": czcs.RADIUS_RATIO}
SUBSAT_CHANGED = {**ATTITUDE, "tilt": -20.0, "xnu": 15.123456789, "radeg": RADEG,
                  "xinclp": XINCLP, "radrat": RADRAT}


@pytest.mark.parametrize("arg", [None, *SUBSAT_CHANGED])
def test_subsatellite_latitude_takes_each_argument_in_its_place(arg):
    kw = dict(SUBSAT_DEFAULTS)
    if arg is not None:
        kw[arg] = SUBSAT_CHANGED[arg]
    lats = np.array([30.0, -45.0, 60.5], np.float32)
    got = czcs.subsatellite_latitude(lats, **kw)
    same_bits(got, np.array([c_subsat(float(x), **kw) for x in lats]))
    if arg is not None:
        assert not np.array_equal(got, czcs.subsatellite_latitude(lats, **SUBSAT_DEFAULTS))


SATANG_DEFAULTS = {"roll": 0.0, "pitch": 0.0, "yaw": 0.0, "pi": czcs.DEFAULT_PI,
                   "radeg": czcs.DEFAULT_RADEG}
SATANG_CHANGED = {**ATTITUDE, "pi": PI, "radeg": RADEG}


@pytest.mark.parametrize("arg", [None, *SATANG_CHANGED])
def test_scan_angles_take_each_argument_in_its_place(arg):
    kw = dict(SATANG_DEFAULTS)
    if arg is not None:
        kw[arg] = SATANG_CHANGED[arg]
    i = np.arange(N)
    xlat = np.stack([35.0 + 1.1e-3 * (i - 983), -20.0 + 1.2e-3 * (i - 983)]).astype(np.float32)
    tilt = np.array([20.0, 0.0], np.float32)
    # As one value for the scene and as one value per line.
    for per_line in (False, True):
        args = {k: (np.full(2, v) if per_line and k in ATTITUDE else v) for k, v in kw.items()}
        senz, sena = czcs.scan_angles(xlat, tilt, **args)
        for l in range(2):
            z, a = c_satang(xlat[l], float(tilt[l]), **kw)
            same_bits(senz[l], z)
            same_bits(sena[l], a)
    if arg is not None:
        base = czcs.scan_angles(xlat, tilt, **SATANG_DEFAULTS)
        assert not (np.array_equal(senz, base[0]) and np.array_equal(sena, base[1]))


def test_attitude_of_each_line_is_that_line_s():
    # Distinct attitudes line by line: a mixed-up line or angle shows.
    lines = 4
    i = np.arange(N)
    xlat = (30.0 + 0.01 * np.arange(lines)[:, None] + 1.3e-3 * (i - 983)).astype(np.float32)
    tilt = np.array([20.0, -20.0, 20.0, 0.0], np.float32)
    att = {"roll": [0.1, -0.3, 0.5, 0.2], "pitch": [-0.2, 0.4, 0.05, 0.3],
           "yaw": [0.6, 0.15, -0.25, 0.1]}
    senz, sena = czcs.scan_angles(xlat, tilt, **att)
    for l in range(lines):
        z, a = c_satang(xlat[l], float(tilt[l]), *(att[k][l] for k in ("roll", "pitch", "yaw")),
                        czcs.DEFAULT_PI, czcs.DEFAULT_RADEG)
        same_bits(senz[l], z)
        same_bits(sena[l], a)


def c_gain(slp1, table16):
    g = c_i(-1)
    lib.gain_(byref(c_f(slp1)), np.ascontiguousarray(table16, np.float32).ctypes.data_as(
        ctypes.c_void_p), byref(g))
    return g.value


def test_a_caller_s_gain_table_is_read_by_band_then_gain():
    # table[band, gain]: the band-1 row is the only one read.  Slopes far
    # above it are nearest its gain 1, but near the other bands' values of
    # gains 2 to 4: a table read across (gain fastest) shows.
    table = np.array([[0.05, 0.04, 0.03, 0.02],
                      [0.9, 0.8, 0.7, 0.6],
                      [1.9, 1.8, 1.7, 1.6],
                      [2.9, 2.8, 2.7, 2.6]], np.float32)
    slopes = np.array([0.051, 0.0399, 0.031, 0.0201, 0.8, 1.7, 2.6, 0.0349], np.float32)
    got = czcs.identify_gain(slopes, table)
    c_table = np.ascontiguousarray(table.T).reshape(16)     # band fastest, as in C
    assert got.tolist() == [c_gain(float(s), c_table) for s in slopes] == [1, 2, 3, 4, 1, 1, 1, 3]
    # The built-in table: [band, gain] too (band 1, gain 2 is 0.03598).
    t = czcs.builtin_slope_table()
    assert t[0].tolist() == np.float32([0.04452, 0.03598, 0.02968, 0.02113]).tolist()
    assert czcs.identify_gain(t[0]).tolist() == [1, 2, 3, 4]
    assert czcs.identify_gain(t[0], t).tolist() == [1, 2, 3, 4]


@pytest.mark.parametrize("call, error, message", [
    (lambda: czcs.Calibrator(1).calibrate(np.zeros(5, np.int16), np.zeros(5), np.zeros(5),
                                          gain=2**31), ValueError, r"gain: 2147483648 does not fit"),
    (lambda: czcs.Calibrator(1).calibrate(np.zeros(5, np.int16), np.zeros(5), np.zeros(5),
                                          gain=-2**31 - 1), ValueError, r"does not fit int32"),
    (lambda: czcs.scan_angles(np.full(N, 30.0), threads=-1), ValueError,
     r"threads: expected a non-negative integer"),
    (lambda: czcs.Calibrator(1).calibrate(np.zeros(5, np.int16), np.zeros(5), np.zeros(5),
                                          out=np.empty(5, np.float64)), TypeError,
     r"out: expected dtype float32, got float64"),
    (lambda: czcs.Calibrator(1).calibrate(np.zeros((2, 5), np.int16), np.zeros(5), np.zeros(5),
                                          out=np.empty((5, 2), np.float32).T), ValueError,
     r"out: expected a C-contiguous array"),
])
def test_arguments_out_of_range_are_refused_by_name(call, error, message):
    with pytest.raises(error, match=message):
        call()


@pytest.mark.parametrize("dtype", [np.int16, np.int32, np.uint16, np.int64])
def test_counts_at_the_ends_of_int16_and_masked_fill_values(dtype):
    lo = 0 if np.dtype(dtype).kind == "u" else -32768
    counts = np.array([[lo, 1, 2, 3, 32767], [5, 6, 7, 8, 9]], dtype)
    slp, ofs = [0.04452, 0.02, 0.02, 0.02, 0.5], [0, 0, 0, 0, 1]
    want, _ = czcs.Calibrator(9000).calibrate(counts.astype(np.int16), slp, ofs)
    got, _ = czcs.Calibrator(9000).calibrate(counts, slp, ofs)
    same_bits(got, want)
    # A masked count's fill value is never read, even one that does not fit int16.
    fill = np.iinfo(dtype).max
    m = np.ma.MaskedArray(counts, mask=False)
    m[1, 2] = np.ma.masked
    m.data[1, 2] = fill
    rad, _ = czcs.Calibrator(9000).calibrate(m, slp, ofs)
    expect = want.copy()
    expect[1, 2] = np.nan
    same_bits(rad.data, expect)
    assert rad.mask.tolist() == np.isnan(expect).tolist()
    if np.dtype(dtype).kind == "u" or fill > 32767:
        with pytest.raises(ValueError, match=r"counts: value \d+ at index \(1, 2\) does not fit"):
            czcs.Calibrator(9000).calibrate(m.filled(fill), slp, ofs)


def test_a_masked_element_gives_nan_even_where_its_value_is_not_read():
    # An untilted view reads no attitude, yet a masked attitude masks the
    # element: its data is NaN, not the number computed without it.
    roll = np.ma.MaskedArray([0.0, 0.5, 0.0], mask=[False, True, False])
    for r in czcs.line_of_sight(np.array([10.0, 10.0, 10.0]), tilt=0.0, roll=roll):
        assert np.isnan(r.data[1]) and not np.isnan(r.data[[0, 2]]).any()
        assert r.mask.tolist() == [False, True, False]
    y = czcs.subsatellite_latitude(np.array([30.0, 30.0, 31.0]), tilt=0.0,
                                   yaw=np.ma.MaskedArray([0.0, 0.0, 0.2], mask=[0, 0, 1]),
                                   pitch=np.ma.MaskedArray([0.1, 0.0, 0.0], mask=[1, 0, 0]))
    assert np.isnan(y.data[[0, 2]]).all() and not np.isnan(y.data[1])
    assert y.mask.tolist() == [True, False, True]


def test_pi_is_taken_to_its_last_bit():
    # The near-nadir pixel of an untilted line looks along the scan axis
    # (rpsi = float pi/2 widened) and gets 180 where rpsi < pi, else 0.  A pi
    # one double above float pi/2 must stay above it: rounded to float32,
    # it would equal rpsi.
    half_pi_f = float(np.float32(np.pi / 2))
    pi = float(np.nextafter(half_pi_f, np.inf))
    assert float(np.float32(pi)) == half_pi_f
    xlat = np.full(N, 30.0, np.float32)
    senz, sena = czcs.scan_angles(xlat, 0.0, pi=pi)
    z, a = c_satang(xlat, 0.0, 0.0, 0.0, 0.0, pi, czcs.DEFAULT_RADEG)
    same_bits(senz, z)
    same_bits(sena, a)
    assert sena[983] == 180.0


@pytest.mark.parametrize("value", [32768, -32769])
def test_a_count_just_past_int16_is_refused(value):
    counts = np.array([[1, 2, 3, 4, 5], [6, 7, value, 8, 9]], np.int32)
    with pytest.raises(ValueError, match=rf"counts: value {value} at index \(1, 2\) does not fit "
                                         r"int16 \(-32768 to 32767\)"):
        czcs.Calibrator(9000).calibrate(counts, [0.04452, 0, 0, 0, 1], [0] * 5)
